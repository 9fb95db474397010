// The editor layout data: counts, bindings, groups, places and the half-size
// layout, checked against the parameter set and against each other.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "editor/EditorLayout.h"
#include "kernel/ParamIndex.h"
#include "plugin/Voxtrel.h"

using namespace editor_layout;

namespace {

// The group order must be the plug-in's hidden-flag order.
constexpr bool Same(Group group, ControlHiddenFlag flag) {
    // Compares the enumerators' underlying numbers, so a group value can index the plug-in's
    // hidden flags directly; the static_asserts below stop the build if any pair stops matching.
    return static_cast<int>(group) == static_cast<int>(flag);
}
static_assert(Same(kGroupChorusPanel, kHideChorusPanel) && Same(kGroupBitcrusherPanel, kHideBitcrusherPanel));
static_assert(Same(kGroupDelayPanel, kHideDelayPanel) && Same(kGroupReverbPanel, kHideReverbPanel));
static_assert(Same(kGroupBankA, kHideBankA) && Same(kGroupNormalSynthPanel, kHideNormalSynthPanel));
static_assert(Same(kGroupYellowSynthPanel, kHideYellowSynthPanel) &&
              Same(kNumGroups, kNumControlHiddenFlags));
// The layout table and the plug-in must agree on how many GUI controls there are.
static_assert(kNumControls == Voxtrel::kNumGuiControls);

// Parameter name for failure messages; the index is not range-checked.
std::string ParamName(int index) { return kernel_params::kParamInfos[index].name; }

// Kinds drawn from an image strip. ImageControlsCoverOneFrame expects exactly these kinds, plus
// file selectors, to name an image.
bool IsImageControl(ControlKind kind) {
    return kind == ControlKind::Bitmap || kind == ControlKind::Switch || kind == ControlKind::Contact ||
           kind == ControlKind::KnobMulti;
}

// The entry drawn on top at (x, y) with only the given groups shown, or -1.
int HitAt(int32_t x, int32_t y, const std::vector<Group>& shown, Scale scale = Scale::Full) {
    // Walks the draw order backwards, so the last-drawn control that is visible and contains the
    // point wins. Entries in kGroupNone always count as shown.
    for (auto it = kDrawOrder.rbegin(); it != kDrawOrder.rend(); ++it) {
        const ControlRow& c = kControls[static_cast<size_t>(*it)];
        const bool hidden =
            c.group != kGroupNone && std::find(shown.begin(), shown.end(), c.group) == shown.end();
        if (!hidden && c.RectAt(scale).Contains(x, y)) return *it;
    }
    return -1;
}

}  // namespace

TEST(EditorLayout, ImageTableHasTheFortyTwoStripsInIdOrder) {
    // Putting the load order into a set proves it holds no duplicates when the sizes match, and it
    // gives the smallest and largest id.
    std::set<int> loaded(kImageLoadOrder.begin(), kImageLoadOrder.end());
    EXPECT_EQ(loaded.size(), kImageLoadOrder.size());
    EXPECT_EQ(*loaded.begin(), 102);
    EXPECT_EQ(*loaded.rbegin(), 142);
    for (int i = 0; i < kNumImages; ++i) {
        const ImageInfo& image = kImages[static_cast<size_t>(i)];
        SCOPED_TRACE(image.resourceName);
        EXPECT_EQ(image.id, kFirstImageId + i);
        EXPECT_EQ(FindImage(image.id), &image);
        const std::string name = image.resourceName;
        EXPECT_EQ(name.substr(name.size() - 4), ".png");
        // The half-size strips keep their frames whole.
        EXPECT_EQ(image.width % 2, 0);
        // Height divisible by 2 * frames keeps every half-scale frame whole; for example 10 frames
        // at height 400 give half frames of 20 against full frames of 40.
        EXPECT_EQ(image.height % (2 * image.frames), 0);
        EXPECT_EQ(image.FrameHeight(Scale::Half) * 2, image.FrameHeight(Scale::Full));
    }
    // Ids just below and above the table are not found.
    EXPECT_EQ(FindImage(100), nullptr);
    EXPECT_EQ(FindImage(143), nullptr);
    EXPECT_EQ(FindImage(129)->FrameHeight(Scale::Half), 20);
    EXPECT_EQ(FindImage(101)->Width(Scale::Half), 1000);
}

TEST(EditorLayout, CountsByClass) {
    // Each row gives a kind, how many table entries have it, and whether every such entry is bound
    // to a parameter. The listed counts add up to 848.
    struct Row {
        ControlKind kind;
        int count;
        bool bound;
    };
    const Row rows[] = {
        {ControlKind::Switch, 553, true},      {ControlKind::KnobMulti, 266, true},
        {ControlKind::Bitmap, 16, false},      {ControlKind::FileSelector, 4, true},
        {ControlKind::Contact, 2, true},       {ControlKind::Text, 3, false},
        {ControlKind::Panel, 1, false},        {ControlKind::PopupFXSlot1, 1, false},
        {ControlKind::PopupFXSlot2, 1, false}, {ControlKind::PopupPreset, 1, false},
    };
    for (const Row& row : rows) {
        int count = 0;
        for (const ControlRow& c : kControls) {
            if (c.kind != row.kind) continue;
            ++count;
            // Binding is checked entry by entry, so one stray bound or unbound entry fails even
            // when the count is right.
            EXPECT_EQ(c.paramIdx != kNoParam, row.bound) << static_cast<int>(row.kind);
        }
        EXPECT_EQ(count, row.count) << static_cast<int>(row.kind);
    }
}

TEST(EditorLayout, EveryParameterHasOneControlButTheEleven) {
    // These eleven parameters have no control. Every other parameter must map through
    // FindControlOfParam back to an entry bound to it.
    const std::set<int> without = {55, 75, 116, 117, 118, 174, 820, 832, 833, 834, 835};
    std::multiset<int> bound;
    for (const ControlRow& c : kControls)
        if (c.paramIdx != kNoParam) bound.insert(c.paramIdx);
    // The multiset counts every binding, duplicates included; the set of the same values having
    // the same size proves that no parameter is bound twice.
    EXPECT_EQ(bound.size(), 825u);
    EXPECT_EQ(std::set<int>(bound.begin(), bound.end()).size(), 825u);
    for (int p = 0; p < kernel_params::kNumParams; ++p) {
        const int entry = FindControlOfParam(p);
        if (without.count(p)) {
            EXPECT_EQ(entry, -1) << ParamName(p);
            continue;
        }
        ASSERT_GE(entry, 0) << ParamName(p);
        EXPECT_EQ(kControls[static_cast<size_t>(entry)].paramIdx, p);
    }
    // Indices just outside the parameter range find no control.
    EXPECT_EQ(FindControlOfParam(-1), -1);
    EXPECT_EQ(FindControlOfParam(kernel_params::kNumParams), -1);
}

TEST(EditorLayout, TableOrderFollowsTheParameters) {
    EXPECT_EQ(kControls[13].paramIdx, Param::ACSCmpDriftAmt);
    EXPECT_EQ(kControls[14].paramIdx, Param::ClockGenBeatDivider_A);
    EXPECT_EQ(kControls[21].paramIdx, Param::ClockGenBeatDivider_H);
    EXPECT_EQ(kControls[829].paramIdx, Param::VCASmooth);
    EXPECT_EQ(kControls[kSynthpanelSwitch].paramIdx, Param::SynthpanelSwitch);
    EXPECT_EQ(kControls[kSceneSelectorSwitch].paramIdx, Param::SceneSelector);
    EXPECT_EQ(kControls[kPresetBackwardButton].paramIdx, Param::PresetBackward);
    EXPECT_EQ(kControls[kPresetForwardButton].paramIdx, Param::PresetForward);
    EXPECT_EQ(kControls[kPresetLoadSelector].paramIdx, Param::PresetLoad);
    EXPECT_EQ(kControls[kPresetSaveSelector].paramIdx, Param::PresetSave);
    EXPECT_EQ(kControls[kSceneLoadSelector].paramIdx, Param::SceneLoad);
    EXPECT_EQ(kControls[kSceneSaveSelector].paramIdx, Param::SceneSave);
    // Entries 13 to 829 must bind strictly increasing parameter indices. previous starts at -1, so
    // the first entry only needs a non-negative index.
    int previous = -1;
    for (int e = 13; e <= 829; ++e) {
        const int p = kControls[static_cast<size_t>(e)].paramIdx;
        EXPECT_GT(p, previous) << e;
        previous = p;
        // The step rows keep entry and parameter index equal.
        if (p >= Param::SeqAccentStep01_A && p <= Param::SeqSlideStep16_H) {
            EXPECT_EQ(e, p);
        }
    }
}

// Counts the entries in each group, and the switches and knobs among them; entries outside every
// group are counted apart.
TEST(EditorLayout, GroupMembership) {
    std::vector<int> count(kNumGroups, 0);
    int never = 0;
    std::vector<int> switches(kNumGroups, 0), knobs(kNumGroups, 0);
    for (const ControlRow& c : kControls) {
        if (c.group == kGroupNone) {
            ++never;
            continue;
        }
        ASSERT_LT(c.group, kNumGroups);
        ++count[static_cast<size_t>(c.group)];
        switches[static_cast<size_t>(c.group)] += c.kind == ControlKind::Switch;
        knobs[static_cast<size_t>(c.group)] += c.kind == ControlKind::KnobMulti;
    }
    // Indexed by group value, so the list's order is the Group enum order.
    const std::vector<int> expected = {6, 6, 5, 5, 5, 5, 7, 6, 96, 96, 96, 96, 96, 96, 96, 96, 1, 1};
    EXPECT_EQ(count, expected);
    EXPECT_EQ(never, 33);
    // Each bank group must hold 67 switches and 29 knobs.
    for (int k = 0; k < kNumBanks; ++k) {
        EXPECT_EQ(switches[static_cast<size_t>(kGroupBankA + k)], 67);
        EXPECT_EQ(knobs[static_cast<size_t>(kGroupBankA + k)], 29);
    }
}

// An entry lies in a bank group exactly when its parameter is a family member, and its name ends
// in the letter of its bank.
TEST(EditorLayout, BankMembersShareTheirFamilyPlace) {
    for (int e = 0; e < kNumControls; ++e) {
        const ControlRow& c = kControls[static_cast<size_t>(e)];
        const bool perBank = c.paramIdx != kNoParam && kernel_params::IsFamilyMember(c.paramIdx);
        const bool inBank = c.group >= kGroupBankA && c.group < kGroupBankA + kNumBanks;
        ASSERT_EQ(perBank, inBank) << e;
        if (!inBank) continue;
        // k is the bank's offset from bank A; for example bank C gives k = 2, and the name must
        // end in 'A' + 2, that is 'C'.
        const int k = c.group - kGroupBankA;
        const std::string name = ParamName(c.paramIdx);
        EXPECT_EQ(name.back(), 'A' + k) << name;
        // Bank k's entry is bank A's + k, at the same place with the same image.
        const ControlRow& bankA = kControls[static_cast<size_t>(e - k)];
        EXPECT_EQ(bankA.paramIdx, c.paramIdx - k);
        EXPECT_EQ(bankA.rect, c.rect) << name;
        EXPECT_EQ(bankA.imageId, c.imageId) << name;
        EXPECT_EQ(bankA.kind, c.kind) << name;
    }
}

// At both scales, an entry with an image has exactly one frame's width and height, and every entry
// lies within the editor's bounds.
TEST(EditorLayout, ImageControlsCoverOneFrame) {
    for (const Scale scale : {Scale::Full, Scale::Half}) {
        for (int e = 0; e < kNumControls; ++e) {
            const ControlRow& c = kControls[static_cast<size_t>(e)];
            const ImageInfo* image = FindImage(c.imageId);
            // An image must exist exactly when the kind is drawn from a strip or is a file
            // selector.
            ASSERT_EQ(image != nullptr, IsImageControl(c.kind) || c.kind == ControlKind::FileSelector) << e;
            const Rect r = c.RectAt(scale);
            if (image) {
                EXPECT_EQ(r.Width(), image->Width(scale)) << e;
                EXPECT_EQ(r.Height(), image->FrameHeight(scale)) << e;
            }
            // Every control lies inside the editor.
            EXPECT_GE(r.left, 0);
            EXPECT_GE(r.top, 0);
            EXPECT_LE(r.right, EditorWidth(scale)) << e;
            EXPECT_LE(r.bottom, EditorHeight(scale)) << e;
        }
    }
}

// The half-size editor is 1000 by 530, and every rect is exactly half its full-size rect.
TEST(EditorLayout, HalfLayoutIsExactlyHalf) {
    EXPECT_EQ(EditorWidth(Scale::Half), 1000);
    EXPECT_EQ(EditorHeight(Scale::Half), 530);
    for (const ControlRow& c : kControls) {
        const Rect full = c.RectAt(Scale::Full), half = c.RectAt(Scale::Half);
        // Since full equals 2 * half with no rounding, every full-size coordinate must be even.
        EXPECT_EQ(full.left, 2 * half.left);
        EXPECT_EQ(full.top, 2 * half.top);
        EXPECT_EQ(full.right, 2 * half.right);
        EXPECT_EQ(full.bottom, 2 * half.bottom);
    }
    EXPECT_EQ(kControls[kFXSlot1TitleText].RectAt(Scale::Half), (Rect{54, 360, 214, 380}));
    EXPECT_EQ(kControls[kPresetSelectorPopup].RectAt(Scale::Half), (Rect{300, 0, 700, 25}));
    const Rect scene = kControls[kSceneSelectorSwitch].RectAt(Scale::Half);
    EXPECT_EQ(scene.left, 854);
    EXPECT_EQ(scene.top, 166);
    // Step s's bank-A gate parameter lies 8 * (s - 1) indices past step 01, and its half-scale
    // left edge is 106 + 50 * (s - 1); for example step 16 gives 856.
    for (int s = 1; s <= 16; ++s) {
        const int entry = FindControlOfParam(Param::SeqGateStep01_A + 8 * (s - 1));
        EXPECT_EQ(kControls[static_cast<size_t>(entry)].RectAt(Scale::Half).left, 106 + 50 * (s - 1));
    }
    // Text sizes halve too: the preset name style's full size is 40, so its half size is 20.
    EXPECT_EQ(kFXTitleTextStyle.Size(Scale::Half), 16);
    EXPECT_EQ(kPresetNameTextStyle.Size(Scale::Half), 20);
}

TEST(EditorLayout, SpotPlaces) {
    // Reads the stored full-scale rect. The -1 from FindControlOfParam is not checked, so only
    // parameters that have a control can be passed.
    auto rectOf = [](int param) { return kControls[static_cast<size_t>(FindControlOfParam(param))].rect; };
    EXPECT_EQ(rectOf(Param::SeqAccentStep16_A), (Rect{1712, 450, 1784, 478}));
    EXPECT_EQ(rectOf(Param::SeqGateStep16_H), (Rect{1712, 626, 1784, 654}));
    EXPECT_EQ(rectOf(Param::SeqPitchStep16_A), (Rect{1708, 578, 1788, 618}));
    EXPECT_EQ(rectOf(Param::SequencerKtgSet), (Rect{1408, 210, 1688, 320}));
    EXPECT_EQ(rectOf(Param::SynthpanelSwitch), (Rect{1860, 200, 1980, 280}));
    EXPECT_EQ(rectOf(Param::FXSlot2DelayDryWet), (Rect{1710, 824, 1790, 904}));
    EXPECT_EQ(rectOf(Param::FXSlot1BitcrushDistOffOn), (Rect{170, 788, 234, 812}));
    EXPECT_EQ(kControls[kRackImage].rect, (Rect{40, 80, 1960, 980}));
    EXPECT_EQ(kControls[kReverbPanelImage].rect, (Rect{1000, 770, 1900, 950}));
    EXPECT_EQ(kControls[kPresetNameText].rect, (Rect{600, 6, 1400, 50}));
    EXPECT_EQ(kControls[kPresetNameBox].rect, (Rect{600, 0, 1400, 50}));
    EXPECT_EQ(kControls[kPresetNameBox].panelColor, (Argb{140, 0, 0, 0}));
    // Each pop-up has the same rect as the text or image it covers; DrawOrderAndHits checks that
    // the pop-up is the one hit there.
    EXPECT_EQ(kControls[kFXSlot2SelectorPopup].rect, kControls[kFXSlot2TitleText].rect);
    EXPECT_EQ(kControls[kSceneSaveSelector].rect, kControls[kSceneSaveImage].rect);
}

TEST(EditorLayout, FilesTextsAndStyles) {
    struct Row {
        int entry;
        FileSelectorKind kind;
        const char* extension;
    };
    // Each of the four file selectors must open or save as listed and use its listed extension.
    for (const Row& row : {Row{kSceneLoadSelector, FileSelectorKind::Open, "voxtrelscene"},
                           Row{kSceneSaveSelector, FileSelectorKind::Save, "voxtrelscene"},
                           Row{kPresetLoadSelector, FileSelectorKind::Open, "voxtrelpreset"},
                           Row{kPresetSaveSelector, FileSelectorKind::Save, "voxtrelpreset"}}) {
        const ControlRow& c = kControls[static_cast<size_t>(row.entry)];
        EXPECT_EQ(c.fileKind, row.kind);
        EXPECT_STREQ(c.fileExtension, row.extension);
    }
    EXPECT_STREQ(kControls[kPresetNameText].initialText, "< Presets Library >");
    EXPECT_STREQ(kControls[kFXSlot1TitleText].initialText, "");
    EXPECT_EQ(FindTextStyle(kControls[kFXSlot2TitleText].textStyle), &kFXTitleTextStyle);
    EXPECT_EQ(FindTextStyle(kControls[kPresetNameText].textStyle), &kPresetNameTextStyle);
    EXPECT_EQ(FindTextStyle(TextStyleId::None), nullptr);
    EXPECT_STREQ(kFXTitleTextStyle.fontName, "Comic Sans MS");
    EXPECT_EQ(kFXTitleTextStyle.color, (Argb{175, 24, 24, 24}));
    EXPECT_STREQ(kPresetNameTextStyle.fontName, "Arial");
    EXPECT_EQ(kPresetNameTextStyle.size, 40);
    // Only the suffix's length is checked, not its text.
    EXPECT_EQ(std::string(kPresetDialogFolderSuffix).size(), 26u);
}

TEST(EditorLayout, DrawOrderAndHits) {
    // The draw order must hold kNumControls distinct entries, so each control is drawn once.
    std::set<int> all(kDrawOrder.begin(), kDrawOrder.end());
    EXPECT_EQ(all.size(), static_cast<size_t>(kNumControls));
    // With the background at framework index 0, draw position n has index n + 1.
    EXPECT_EQ(kDrawOrder[834], kSynthpanelSwitch);
    // The name box, its text and the preset pop-up are drawn one after another, so the pop-up ends
    // on top.
    EXPECT_EQ(kDrawOrder[845], kPresetNameBox);
    EXPECT_EQ(kDrawOrder[846], kPresetNameText);
    EXPECT_EQ(kDrawOrder[847], kPresetSelectorPopup);
    EXPECT_EQ(kDrawOrder[4], 5);

    // With bank C shown, a click on the second accent step reaches bank C's.
    const std::vector<Group> bankC = {static_cast<Group>(kGroupBankA + 2), kGroupNormalSynthPanel};
    EXPECT_EQ(HitAt(312, 450, bankC), FindControlOfParam(Param::SeqAccentStep02_C));
    // (156, 225) at half scale is the same spot as (312, 450) at full scale.
    EXPECT_EQ(HitAt(156, 225, bankC, Scale::Half), FindControlOfParam(Param::SeqAccentStep02_C));
    // Pop-ups lie over their texts, and the synth panel switch over the panel.
    EXPECT_EQ(HitAt(700, 10, bankC), kPresetSelectorPopup);
    EXPECT_EQ(HitAt(200, 740, bankC), kFXSlot1SelectorPopup);
    EXPECT_EQ(HitAt(1870, 250, bankC), kSynthpanelSwitch);
    EXPECT_EQ(HitAt(1720, 200, bankC), kSceneLoadSelector);
    // Hidden effect panels are never hit: the panel area shows the rack.
    EXPECT_EQ(HitAt(300, 860, bankC), kRackImage);
    // With the chorus panel shown, the same point reaches slot 1's chorus bandwidth control
    // instead of the rack.
    EXPECT_EQ(HitAt(300, 860, {kGroupChorusPanel}), FindControlOfParam(Param::FXSlot1ChorusBandwidth));
}
