#pragma once
// The editor's layout as data: its size, its 42 images, its two text styles,
// and the 848 controls with their class, place, image, parameter and show/hide
// group, in GuiControlTable order. The graphics layer builds the editor from
// these tables, and the image generator prints the panel labels from them, so
// both always agree on where every control sits.
//
// All values are stored for the full-size editor (2000 x 1060, the VST 3
// build's on a large screen). The VST 2.4 build, and the VST 3 build on a
// smaller screen, show the same editor at exactly half size: every length
// here is even, so `Scaled` halves them without rounding.
//
// Threads: everything here is constant data, built at compile time; any
// thread may read it at any time.

#include <array>
#include <cstdint>

namespace editor_layout {

// ------------------------------------------------------------------ basics

// The two editor sizes. Full is the VST 3 build's on a large screen; Half the
// VST 2.4 build's, and the VST 3 build's on a smaller screen.
enum class Scale : uint8_t { Full, Half };

// A rectangle in editor pixels from the top-left corner; right and bottom are
// exclusive (a point hits when left <= x < right and top <= y < bottom).
struct Rect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;

    constexpr int32_t Width() const { return right - left; }
    constexpr int32_t Height() const { return bottom - top; }
    constexpr bool Contains(int32_t x, int32_t y) const {
        return left <= x && x < right && top <= y && y < bottom;
    }
    constexpr bool operator==(const Rect&) const = default;
};

// A colour with straight (not premultiplied) alpha, each channel 0..255.
struct Argb {
    uint8_t alpha = 0;
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    constexpr bool operator==(const Argb&) const = default;
};

// A full-size length at the given scale (full-size lengths are all even).
constexpr int32_t Scaled(int32_t fullLength, Scale scale) {
    return scale == Scale::Full ? fullLength : fullLength / 2;
}
constexpr Rect Scaled(const Rect& full, Scale scale) {
    return {Scaled(full.left, scale), Scaled(full.top, scale), Scaled(full.right, scale),
            Scaled(full.bottom, scale)};
}

// --------------------------------------------------------------- constants

constexpr int32_t kEditorWidth = 2000;   // pixels, full size
constexpr int32_t kEditorHeight = 1060;  // pixels, full size
constexpr int kEditorFrameRate = 25;     // redraws per second, both sizes

// The folder the four file dialogs start in: the documents folder (which
// never ends in '/') followed by this suffix, as it stands; no start folder
// when there is no documents folder.
constexpr const char* kPresetDialogFolderSuffix = "/TulkAudio/Voxtrel/Presets";

// ------------------------------------------------------------------ images

constexpr int kNumImages = 42;
constexpr int kFirstImageId = 101;  // ids run 101..142
constexpr int kBackgroundImageId = 101;
constexpr int kNoImage = 0;

// One image strip: `frames` equal frames stacked vertically. Sizes are full
// size; the half-size set has the same ids, names and frame counts.
struct ImageInfo {
    int id;
    const char* resourceName;  // ends in "png"
    int frames;
    int32_t width;   // pixels, whole strip, full size
    int32_t height;  // pixels, whole strip, full size

    constexpr int32_t Width(Scale scale) const { return Scaled(width, scale); }
    constexpr int32_t Height(Scale scale) const { return Scaled(height, scale); }
    constexpr int32_t FrameHeight(Scale scale) const { return Scaled(height, scale) / frames; }
};

// The 42 images in id order: kImages[id - kFirstImageId].
extern const std::array<ImageInfo, kNumImages> kImages;

// The image with this id, or null.
const ImageInfo* FindImage(int id);

// The 41 images other than the background, in the order the editor loads them.
extern const std::array<int, kNumImages - 1> kImageLoadOrder;

// -------------------------------------------------------------- text styles

enum class TextStyleId : uint8_t { None, FXTitle, PresetName };

struct TextStyle {
    const char* fontName;  // the wanted face; the graphics layer falls back to a bold sans
    int32_t size;          // font height in pixels, full size
    Argb color;            // drawn blended by its alpha
    bool bold;
    bool centred;  // horizontally in the control's rectangle

    constexpr int32_t Size(Scale scale) const { return Scaled(size, scale); }
};

extern const TextStyle kFXTitleTextStyle;     // the two effect slot titles
extern const TextStyle kPresetNameTextStyle;  // the preset name in the header

// The style of this id, or null for TextStyleId::None.
const TextStyle* FindTextStyle(TextStyleId id);

// ------------------------------------------------------- show/hide groups

// A control belongs to at most one group; each group has one hidden flag,
// numbered in this order (the plug-in's ControlHiddenFlags are named after these).
enum Group : int8_t {
    kGroupNone = -1,
    kGroupChorusPanel = 0,
    kGroupFlangerPanel,
    kGroupTubeDistPanel,
    kGroupSolidDistPanel,  // the transistor distortion
    kGroupFoldbackDistPanel,
    kGroupBitcrusherPanel,
    kGroupDelayPanel,
    kGroupReverbPanel,
    kGroupBankA,  // ... kGroupBankA + 7 is bank H
    kGroupNormalSynthPanel = kGroupBankA + 8,
    kGroupYellowSynthPanel,
    kNumGroups
};

// ---------------------------------------------------------------- controls

constexpr int kNumControls = 848;     // GuiControlTable entries 0..847
constexpr int kNumBanks = 8;          // pattern banks A..H
constexpr int kControlsPerBank = 96;  // the per-bank families

// The framework class each control is made of.
enum class ControlKind : uint8_t {
    Bitmap,        // IBitmapControl: a fixed image, no parameter
    Switch,        // ISwitchControl
    Contact,       // IContactControl: momentary button
    KnobMulti,     // IKnobMultiControl: vertical drag, gearing kKnobGearing
    Text,          // ITextControl
    FileSelector,  // IFileSelectorControl
    Panel,         // IPanelControl: a filled rectangle
    PopupFXSlot1,  // IPopupMenu_FXSlot1Selector
    PopupFXSlot2,  // IPopupMenu_FXSlot2Selector
    PopupPreset,   // IPopupMenu_PresetSelector
};

constexpr double kKnobGearing = 4.0;  // a drag over four knob heights sweeps the range

enum class FileSelectorKind : int8_t { None = -1, Open = 0, Save = 1 };

constexpr int kNoParam = -1;

struct ControlRow {
    ControlKind kind;
    Rect rect;     // full size; an image control's is (x, y, x + frame width, y + frame height)
    int imageId;   // kNoImage for texts, the panel and the pop-ups
    int paramIdx;  // bound parameter (kernel index), or kNoParam
    Group group;   // kGroupNone: never hidden
    FileSelectorKind fileKind;
    const char* fileExtension;  // without the dot; null unless a file selector
    TextStyleId textStyle;
    const char* initialText;  // null unless a text control
    Argb panelColor;          // the panel's fill; zero otherwise

    constexpr Rect RectAt(Scale scale) const { return Scaled(rect, scale); }
};

// The 848 controls in GuiControlTable order (entry i is kControls[i]).
extern const std::array<ControlRow, kNumControls> kControls;

// The order in which the controls are attached, and so drawn (first is
// lowest; the background lies under all of them) and hit (last is first):
// entries 0-3, 5-834, 4, 835-844, 847, 845, 846.
extern const std::array<int16_t, kNumControls> kDrawOrder;

// The entry bound to this parameter, or -1 when the parameter has no control.
int FindControlOfParam(int paramIdx);

// Editor size at a scale.
constexpr int32_t EditorWidth(Scale scale) { return Scaled(kEditorWidth, scale); }
constexpr int32_t EditorHeight(Scale scale) { return Scaled(kEditorHeight, scale); }

// The size for a screen (an editor that chooses when it is shown): full
// where the screen holds the full-size editor with room for a host's window
// frame around it and a desktop panel beside it, half on a smaller screen
// (1920 x 1080 among them).
constexpr int32_t kFullSizeMinScreenWidth = 2048;   // pixels: 2000 and a window's borders
constexpr int32_t kFullSizeMinScreenHeight = 1200;  // pixels: 1060, a title bar, a host's bar, a panel
constexpr Scale ScaleForScreen(int32_t screenWidth, int32_t screenHeight) {
    return screenWidth >= kFullSizeMinScreenWidth && screenHeight >= kFullSizeMinScreenHeight ? Scale::Full
                                                                                              : Scale::Half;
}
// The scale a user names: exactly "full" or "half". Any other text (and
// null) names none, and `*scale` is left as it is.
bool ScaleNamed(const char* name, Scale* scale);

// The entries that other parts of the plug-in address by role.
enum Entry : int16_t {
    kHeaderImage = 0,
    kRackImage = 1,
    kSynthPanelNormalImage = 2,
    kSynthPanelYellowImage = 3,
    kSynthpanelSwitch = 4,
    kChorusPanelImage = 5,
    kFlangerPanelImage = 6,
    kTubeDistPanelImage = 7,
    kTransistorDistPanelImage = 8,
    kFoldbackDistPanelImage = 9,
    kBitcrushDistPanelImage = 10,
    kDelayPanelImage = 11,
    kReverbPanelImage = 12,
    kSceneLoadImage = 830,
    kSceneSaveImage = 831,
    kSceneLoadSelector = 832,
    kSceneSaveSelector = 833,
    kSceneSelectorSwitch = 834,
    kFXSlot1TitleText = 835,
    kFXSlot2TitleText = 836,
    kFXSlot1SelectorPopup = 837,
    kFXSlot2SelectorPopup = 838,
    kPresetLoadImage = 839,
    kPresetSaveImage = 840,
    kPresetLoadSelector = 841,
    kPresetSaveSelector = 842,
    kPresetBackwardButton = 843,
    kPresetForwardButton = 844,
    kPresetNameText = 845,
    kPresetSelectorPopup = 846,
    kPresetNameBox = 847,
};

}  // namespace editor_layout
