// The plug-in's side of its editor: BuildGui makes the graphics object and the
// 848 controls from the layout data in editor/, SetEditorScale lays them out
// at the other size, and the operations below push titles, values, names and
// hidden flags into them.

#include <cstdlib>
#include <new>
#include <span>

#include "framework/graphics/IGraphics.h"
#include "plugin/Voxtrel.h"
#include "plugin/VoxtrelPopups.h"

using namespace editor_layout;

// The embedded image sets this module links (see plugin/CMakeLists.txt).
#if defined(VOXTREL_EDITOR_IMAGES_FULL) || defined(VOXTREL_EDITOR_IMAGES_HALF)
#include "editor/EditorImages.h"
#endif

namespace {

const IResourceTable* BuildImages(Scale scale) {
#if defined(VOXTREL_EDITOR_IMAGES_FULL)
    if (scale == Scale::Full) return &kEditorImagesFull;
#endif
#if defined(VOXTREL_EDITOR_IMAGES_HALF)
    if (scale == Scale::Half) return &kEditorImagesHalf;
#endif
    (void)scale;
    return nullptr;
}

IRECT ToIRECT(const Rect& r) { return IRECT(r.left, r.top, r.right, r.bottom); }

IText MakeTextStyle(const TextStyle& style, Scale scale) {
    return IText(style.fontName, style.Size(scale),
                 IColor(style.color.alpha, style.color.red, style.color.green, style.color.blue),
                 style.bold ? IText::kStyleBold : IText::kStyleNormal,
                 style.centred ? IText::kAlignCenter : IText::kAlignNear);
}

// What the controls are drawn with at one size: the 41 images (loaded from
// the graphics object's set, in the layout's load order) and the two text
// styles. BuildGui makes the controls with it, SetEditorScale places them.
struct EditorLook {
    std::array<IBitmap, kNumImages> bitmaps{};
    IText fxTitleStyle;
    IText presetNameStyle;

    EditorLook(IGraphics& graphics, Scale scale)
        : fxTitleStyle(MakeTextStyle(kFXTitleTextStyle, scale)),
          presetNameStyle(MakeTextStyle(kPresetNameTextStyle, scale)) {
        for (int id : kImageLoadOrder) {
            const ImageInfo* image = FindImage(id);
            if (image != nullptr)
                bitmaps[static_cast<size_t>(id - kFirstImageId)] =
                    graphics.LoadIBitmap(id, image->resourceName, image->frames);
        }
    }
    IBitmap Bitmap(int id) const {
        return id >= kFirstImageId && id < kFirstImageId + kNumImages
                   ? bitmaps[static_cast<size_t>(id - kFirstImageId)]
                   : IBitmap();
    }
    const IText& Style(TextStyleId id) const {
        return id == TextStyleId::PresetName ? presetNameStyle : fxTitleStyle;
    }
};

// Puts a control of BuildGui's making where the layout places its row at
// `scale`, with that size's image or text style: what its constructor did.
void PlaceControl(IControl* control, const ControlRow& c, Scale scale, const EditorLook& look) {
    if (control == nullptr) return;
    const IRECT r = ToIRECT(c.RectAt(scale));
    switch (c.kind) {
        case ControlKind::Bitmap:
        case ControlKind::Switch:
        case ControlKind::Contact:
        case ControlKind::KnobMulti:
            static_cast<IBitmapControl*>(control)->Place(r.L, r.T, look.Bitmap(c.imageId));
            break;
        case ControlKind::Text:
            control->SetRECT(r);
            static_cast<ITextControl*>(control)->SetTextStyle(look.Style(c.textStyle));
            break;
        case ControlKind::FileSelector:
            control->SetRECT(r);
            static_cast<IFileSelectorControl*>(control)->SetBitmap(look.Bitmap(c.imageId));
            break;
        case ControlKind::Panel:
        case ControlKind::PopupFXSlot1:
        case ControlKind::PopupFXSlot2:
        case ControlKind::PopupPreset:
            control->SetRECT(r);
            break;
    }
}

// A file selector of the plug-in: a file chosen in its dialog is a fresh
// delivery that its command acts on once.
class VoxtrelFileSelector : public IFileSelectorControl {
  public:
    VoxtrelFileSelector(Voxtrel* plug, Voxtrel::FileCommand command, const IRECT& rect, int paramIdx,
                        const IBitmap& bitmap, EFileAction action, const char* dir, const char* extension)
        : IFileSelectorControl(plug, rect, paramIdx, bitmap, action, dir, extension), mCommand(command) {}

  protected:
    void OnFileChosen() override { static_cast<Voxtrel*>(mPlug)->NoteFileChosen(mCommand); }

  private:
    Voxtrel::FileCommand mCommand;
};

// The file selector of each command, in FileCommand order.
constexpr std::array<int, static_cast<size_t>(Voxtrel::FileCommand::Count)> kSelectorOfCommand = {
    kPresetLoadSelector, kPresetSaveSelector, kSceneLoadSelector, kSceneSaveSelector};

Voxtrel::FileCommand FileCommandOfEntry(int entry) {
    for (size_t c = 0; c < kSelectorOfCommand.size(); ++c) {
        if (kSelectorOfCommand[c] == entry) return static_cast<Voxtrel::FileCommand>(c);
    }
    return Voxtrel::FileCommand::Count;
}

int EntryOfFileCommand(Voxtrel::FileCommand command) {
    const auto c = static_cast<size_t>(command);
    return c < kSelectorOfCommand.size() ? kSelectorOfCommand[c] : -1;
}

// The 815 controls that belong to a group, with their group, in table order:
// what every parameter change walks.
struct GroupMember {
    int16_t entry;
    int8_t group;
};
using GroupMemberList = std::array<GroupMember, kNumControls>;

struct GroupMembersOfLayout {
    GroupMemberList members{};
    int count = 0;
    GroupMembersOfLayout() {
        for (int entry = 0; entry < kNumControls; ++entry) {
            const Group group = kControls[static_cast<size_t>(entry)].group;
            if (group != kGroupNone)
                members[static_cast<size_t>(count++)] = {static_cast<int16_t>(entry),
                                                         static_cast<int8_t>(group)};
        }
    }
};

std::span<const GroupMember> GroupMembers() {
    static const GroupMembersOfLayout layout;
    return {layout.members.data(), static_cast<size_t>(layout.count)};
}

}  // namespace

// The layout's control table binds each selector to its command's parameter.
Voxtrel::FileCommand Voxtrel::FileCommandOfParam(int paramIdx) {
    for (size_t c = 0; c < kSelectorOfCommand.size(); ++c) {
        if (kControls[static_cast<size_t>(kSelectorOfCommand[c])].paramIdx == paramIdx)
            return static_cast<FileCommand>(c);
    }
    return FileCommand::Count;
}

const IResourceTable* VoxtrelEditorOptions::Images(Scale at) const {
    const IResourceTable* given = at == Scale::Full ? fullImages : halfImages;
    return given != nullptr ? given : BuildImages(at);
}

VoxtrelEditorOptions VoxtrelEditorOptions::SizedPerView() {
    VoxtrelEditorOptions options;
    options.scale = Scale::Half;
    options.sizePerView = true;
    return options;
}

VoxtrelEditorOptions VoxtrelEditorOptions::BuildDefault() {
#if defined(VOXTREL_EDITOR_SIZE_PER_VIEW)
    return SizedPerView();
#else
    VoxtrelEditorOptions options;
#if defined(VOXTREL_EDITOR_HALF_SIZE)
    options.scale = Scale::Half;
#endif
    return options;
#endif
}

bool Voxtrel::BuildGui() {
    const Scale scale = mEditorOptions.scale;
    std::unique_ptr<IGraphics> graphics(MakeGraphics(this, EditorWidth(scale), EditorHeight(scale),
                                                     kEditorFrameRate, mEditorOptions.Images(scale)));
    if (graphics == nullptr) return false;
    graphics->AttachBackground(kBackgroundImageId, kImages[0].resourceName);

    const std::string documents = GetCommonDocumentsPath();
    const std::string dialogFolder =
        documents.empty() ? std::string() : documents + kPresetDialogFolderSuffix;

    const EditorLook look(*graphics, scale);

    // Every control is made before the first is attached.
    std::array<std::unique_ptr<IControl>, kNumControls> controls;
    for (int entry = 0; entry < kNumControls; ++entry) {
        const ControlRow& c = kControls[static_cast<size_t>(entry)];
        const IRECT r = ToIRECT(c.RectAt(scale));
        const IBitmap bitmap = look.Bitmap(c.imageId);
        IControl* control = nullptr;
        switch (c.kind) {
            case ControlKind::Bitmap:
                control = new (std::nothrow) IBitmapControl(this, r.L, r.T, bitmap);
                break;
            case ControlKind::Switch:
                control = new (std::nothrow) ISwitchControl(this, r.L, r.T, c.paramIdx, bitmap);
                break;
            case ControlKind::Contact:
                control = new (std::nothrow) IContactControl(this, r.L, r.T, c.paramIdx, bitmap);
                break;
            case ControlKind::KnobMulti:
                control = new (std::nothrow)
                    IKnobMultiControl(this, r.L, r.T, c.paramIdx, bitmap, kVertical, kKnobGearing);
                break;
            case ControlKind::Text:
                control = new (std::nothrow) ITextControl(this, r, look.Style(c.textStyle),
                                                          c.initialText != nullptr ? c.initialText : "");
                break;
            case ControlKind::FileSelector:
                control = new (std::nothrow) VoxtrelFileSelector(
                    this, FileCommandOfEntry(entry), r, c.paramIdx, bitmap,
                    c.fileKind == FileSelectorKind::Save ? IFileSelectorControl::kFileSave
                                                         : IFileSelectorControl::kFileOpen,
                    dialogFolder.c_str(), c.fileExtension != nullptr ? c.fileExtension : "");
                break;
            case ControlKind::Panel:
                control = new (std::nothrow) IPanelControl(
                    this, r,
                    IColor(c.panelColor.alpha, c.panelColor.red, c.panelColor.green, c.panelColor.blue));
                break;
            case ControlKind::PopupFXSlot1:
                control = new (std::nothrow) IPopupMenu_FXSlot1Selector(this, r);
                break;
            case ControlKind::PopupFXSlot2:
                control = new (std::nothrow) IPopupMenu_FXSlot2Selector(this, r);
                break;
            case ControlKind::PopupPreset:
                control = new (std::nothrow) IPopupMenu_PresetSelector(this, r);
                break;
        }
        if (control == nullptr) return false;
        controls[static_cast<size_t>(entry)].reset(control);
    }

    for (int16_t entry : kDrawOrder) {
        IControl* control = controls[static_cast<size_t>(entry)].release();
        if (graphics->AttachControl(control) < 0) return false;
        mGuiControlTable[static_cast<size_t>(entry)] = control;
    }
    AttachGraphics(graphics.release());
    mEditorScale = scale;
    return true;
}

// The controls stay the very objects BuildGui made, so every pointer the
// plug-in holds stays good and every state they keep (values, hidden flags,
// texts, remembered paths and folders) goes on as it was; only their places,
// images and styles change, which nothing but the editor's own thread reads.
bool Voxtrel::SetEditorScale(Scale scale) {
    IGraphics* graphics = GetGUI();
    if (graphics == nullptr) return false;
    if (scale == mEditorScale) return true;
    const IResourceTable* images = mEditorOptions.Images(scale);
    if (images == nullptr || !graphics->Resize(EditorWidth(scale), EditorHeight(scale), images)) return false;
    const EditorLook look(*graphics, scale);
    for (int entry = 0; entry < kNumControls; ++entry)
        PlaceControl(mGuiControlTable[static_cast<size_t>(entry)], kControls[static_cast<size_t>(entry)],
                     scale, look);
    mEditorScale = scale;
    return true;
}

Scale Voxtrel::ChooseEditorScale(IScreenSizeQuery screenSize) {
    Scale named = Scale::Full;
    if (ScaleNamed(std::getenv(kEditorSizeVariable), &named)) return named;
    int width = 0, height = 0;
    // With no screen to fit, the size the build was made for.
    if (screenSize == nullptr || !screenSize(&width, &height)) return Scale::Full;
    return ScaleForScreen(width, height);
}

void Voxtrel::OnNewEditorView(IScreenSizeQuery screenSize) {
    if (!mEditorOptions.sizePerView) return;
    SetEditorScale(ChooseEditorScale(screenSize));
}

IControl* Voxtrel::GetGuiControl(int entry) const {
    if (entry < 0 || entry >= kNumGuiControls) return nullptr;
    return mGuiControlTable[static_cast<size_t>(entry)];
}

// Hides or shows every control of the groups by its flag: each group member
// exactly once, and only when a flag moved since the last pass, so a change
// that moves none (most, and nearly all of a sweep) costs one comparison.
void Voxtrel::ApplyControlHiddenFlags() {
    if (mHiddenFlagsApplied && mAppliedHiddenFlags == mControlHiddenFlags) return;
    mAppliedHiddenFlags = mControlHiddenFlags;
    mHiddenFlagsApplied = true;
    for (const GroupMember& m : GroupMembers()) {
        IControl* control = mGuiControlTable[static_cast<size_t>(m.entry)];
        if (control != nullptr) control->Hide(mControlHiddenFlags[static_cast<size_t>(m.group)] != 0);
    }
}

void Voxtrel::ShowFxSlotTitle(int slot, const char* title) {
    if (slot != 1 && slot != 2) return;
    mFxSlotTitles[static_cast<size_t>(slot - 1)] = title;
    auto* text = static_cast<ITextControl*>(GetGuiControl(slot == 1 ? kFXSlot1TitleText : kFXSlot2TitleText));
    if (text != nullptr) text->SetTextFromPlug(title);
}

// Bound controls follow a value the plug-in set itself (normalised 0..1).
void Voxtrel::ShowParamInEditor(int paramIdx, double normalizedValue) {
    if (GetGUI() != nullptr) GetGUI()->SetParameterFromPlug(paramIdx, normalizedValue, true);
}

// The file selectors guard their remembered paths themselves and hand out
// copies, so no PluginLock is needed here.
std::string Voxtrel::GetFileSelectorPath(FileCommand command) const {
    std::string path;
    auto* selector = static_cast<IFileSelectorControl*>(GetGuiControl(EntryOfFileCommand(command)));
    if (selector != nullptr) selector->GetLastSelectedFileForPlug(&path);
    return path;
}

void Voxtrel::SetFileSelectorPath(FileCommand command, const std::string& path) {
    auto* selector = static_cast<IFileSelectorControl*>(GetGuiControl(EntryOfFileCommand(command)));
    if (selector != nullptr) selector->SetLastSelectedFileFromPlug(path.c_str());
}

// The selector itself takes the choice, as from its dialog: its remembered
// path and folder, its value and the parameter's step, and the waiting choice
// end up the same either way.
void Voxtrel::DeliverFileChoice(FileCommand command, const std::string& path) {
    auto* selector = static_cast<IFileSelectorControl*>(GetGuiControl(EntryOfFileCommand(command)));
    if (selector != nullptr) selector->DeliverFile(path);
}

std::string Voxtrel::GetPresetNameText() const {
    auto* text = static_cast<ITextControl*>(GetGuiControl(kPresetNameText));
    return text != nullptr ? text->GetText() : std::string();
}

void Voxtrel::ShowPresetName(const std::string& name) {
    auto* text = static_cast<ITextControl*>(GetGuiControl(kPresetNameText));
    if (text != nullptr) text->SetTextFromPlug(name.c_str());
}
