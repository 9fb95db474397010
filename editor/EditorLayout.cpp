// The editor's control table, built at compile time from a compact
// description: one bank's layout (the eight banks share their places), the
// effect panels, the global controls and the header row.

#include "editor/EditorLayout.h"

#include <cstddef>
#include <string_view>

#include "kernel/ParamIndex.h"

namespace editor_layout {

namespace {

// A local alias so the table code below can size its per-parameter arrays.
constexpr int kNumParams = kernel_params::kNumParams;

// Builds one ImageInfo; the fields follow the struct's order: id, resource name, frame count,
// strip width, strip height.
constexpr ImageInfo Image(int id, const char* name, int frames, int32_t width, int32_t height) {
    return {id, name, frames, width, height};
}

}  // namespace

// Sizes of the whole strips, full size.
constexpr std::array<ImageInfo, kNumImages> kImagesData = {{
    Image(101, "resources/img/ta_background_0001.png", 1, 2000, 2000),
    Image(102, "resources/img/ta_button_0009_a_lightred.png", 2, 72, 56),
    Image(103, "resources/img/ta_button_0009_a_white.png", 2, 72, 56),
    Image(104, "resources/img/ta_button_0011.png", 2, 64, 48),
    Image(105, "resources/img/ta_button_0022_red.png", 2, 30, 60),
    Image(106, "resources/img/ta_button_0029_noframe.png", 25, 80, 1000),
    Image(107, "resources/img/ta_button_0031_noframe.png", 16, 80, 1280),
    Image(108, "resources/img/ta_button_0032_noframe.png", 3, 80, 240),
    Image(109, "resources/img/ta_button_0033_white.png", 2, 80, 80),
    Image(110, "resources/img/ta_button_0034_white.png", 3, 280, 330),
    Image(111, "resources/img/ta_button_0035_noframe.png", 8, 80, 640),
    Image(112, "resources/img/ta_button_0036_noframe.png", 16, 80, 1280),
    Image(113, "resources/img/ta_button_0037_a.png", 3, 72, 84),
    Image(114, "resources/img/ta_button_0039.png", 1, 80, 60),
    Image(115, "resources/img/ta_button_0040.png", 2, 100, 200),
    Image(116, "resources/img/ta_button_preset_backward_0001.png", 1, 40, 50),
    Image(117, "resources/img/ta_button_preset_forward_0001.png", 1, 40, 50),
    Image(118, "resources/img/ta_button_preset_load_0001.png", 1, 80, 50),
    Image(119, "resources/img/ta_button_preset_save_0001.png", 1, 80, 50),
    Image(120, "resources/img/ta_knob_0018_blue.png", 99, 80, 7920),
    Image(121, "resources/img/ta_knob_0018_green.png", 99, 80, 7920),
    Image(122, "resources/img/ta_knob_0018_grey.png", 99, 80, 7920),
    Image(123, "resources/img/ta_knob_0018_orange.png", 99, 80, 7920),
    Image(124, "resources/img/ta_knob_0018_purple.png", 99, 80, 7920),
    Image(125, "resources/img/ta_knob_0018_red.png", 99, 80, 7920),
    Image(126, "resources/img/ta_knob_0018_violet.png", 99, 80, 7920),
    Image(127, "resources/img/ta_knob_0024_lightgrey.png", 99, 80, 7920),
    Image(128, "resources/img/ta_knob_0025_lightgrey.png", 99, 80, 7920),
    Image(129, "resources/img/ta_knob_0026_lightgrey.png", 99, 40, 3960),
    Image(130, "resources/img/ta_panel_rack_0003.png", 1, 1920, 900),
    Image(131, "resources/img/ta_panel_header_0001.png", 1, 2000, 60),
    Image(132, "resources/img/ta_panel_velmi_0001.png", 1, 900, 180),
    Image(133, "resources/img/ta_panel_dorvak_0001.png", 1, 900, 180),
    Image(134, "resources/img/ta_panel_ruvane_0001.png", 1, 900, 180),
    Image(135, "resources/img/ta_panel_tessor_0001.png", 1, 900, 180),
    Image(136, "resources/img/ta_panel_sunnik_0001.png", 1, 900, 180),
    Image(137, "resources/img/ta_panel_gasken_0001.png", 1, 900, 180),
    Image(138, "resources/img/ta_panel_pradix_0001.png", 1, 900, 180),
    Image(139, "resources/img/ta_panel_marbet_0001.png", 1, 900, 180),
    Image(140, "resources/img/ta_panel_voxtrelsynth_0001.png", 1, 1800, 600),
    Image(141, "resources/img/ta_panel_voxtrelsynth_0001_yellow.png", 1, 1800, 600),
    Image(142, "resources/img/ta_button_0041.png", 2, 120, 160),
}};
// Copies the constexpr table into the object the header declares. The constexpr copy stays usable
// by ImageRectAt while the table is being built at compile time.
const std::array<ImageInfo, kNumImages> kImages = kImagesData;

// The 41 ids other than the background 101, each listed once. The header, rack and panel images
// come first, then the preset buttons, the switches and the knobs.
const std::array<int, kNumImages - 1> kImageLoadOrder = {
    131, 130, 140, 141, 132, 133, 136, 139, 134, 135, 137, 138, 118, 119, 116, 117, 102, 103, 104, 105, 106,
    107, 108, 109, 110, 111, 112, 113, 114, 115, 142, 120, 121, 122, 125, 126, 123, 124, 127, 128, 129,
};

const ImageInfo* FindImage(int id) {
    // Accepts ids 101..142 only. For example, id 120 maps to index 19.
    if (id < kFirstImageId || id >= kFirstImageId + kNumImages) return nullptr;
    return &kImages[static_cast<std::size_t>(id - kFirstImageId)];
}

// The fields are font, size in full-size pixels, colour as {alpha, red, green, blue}, bold,
// centred; the effect title colour is drawn at alpha 175.
const TextStyle kFXTitleTextStyle = {"Comic Sans MS", 32, {175, 24, 24, 24}, true, true};
const TextStyle kPresetNameTextStyle = {"Arial", 40, {255, 100, 100, 100}, true, true};

// Every text control in this table names one of the two styles; None and any unlisted value give
// null.
const TextStyle* FindTextStyle(TextStyleId id) {
    switch (id) {
        case TextStyleId::FXTitle:
            return &kFXTitleTextStyle;
        case TextStyleId::PresetName:
            return &kPresetNameTextStyle;
        case TextStyleId::None:
            break;
    }
    return nullptr;
}

namespace {

// ------------------------------------------------ the compact description

// A control bound to one parameter (or, for a per-bank family, to the bank A
// member; the member of bank k is paramIdx + k and sits at the same place).
struct BoundDef {
    // The parameter's kernel index; for a family, the bank A member.
    int paramIdx;
    ControlKind kind;
    int imageId;
    int32_t x, y;
    // For a family this is only the base; BuildControls gives bank k the group kGroupBankA + k.
    Group group;  // for a family: kGroupBankA (the bank is added per member)
    // True when the definition stands for eight controls, one per bank, all at the same place.
    bool family;
};

// A single control in no group, so it is never hidden.
constexpr BoundDef Global(int param, ControlKind kind, int image, int32_t x, int32_t y) {
    return {param, kind, image, x, y, kGroupNone, false};
}
// Eight controls, one per bank. The bank members are consecutive parameter indices starting at
// `param`, and each is shown only with its own bank.
constexpr BoundDef Family(int param, ControlKind kind, int image, int32_t x, int32_t y) {
    return {param, kind, image, x, y, kGroupBankA, true};
}

// Short names that keep the definition rows below on one line each.
constexpr auto S = ControlKind::Switch;
constexpr auto K = ControlKind::KnobMulti;

// There are 14 global definitions and 16 families, so 14 + 16 * 8 = 142 controls. With the 5 * 16
// step controls, each bank has 16 + 80 = 96, which is kControlsPerBank.
constexpr BoundDef kBoundDefs[] = {
    // Global controls, never hidden.
    Global(Param::ACSCmpDriftAmt, S, 115, 1048, 314),
    Global(Param::ClockGenTempoAmt, K, 127, 1308, 210),
    Global(Param::ClockGenTempoExtOffOn, S, 105, 1334, 346),
    Global(Param::DcBlockFilterCutoff, K, 129, 928, 340),
    Global(Param::EnvFilterDecayMin, K, 129, 828, 340),
    Global(Param::MainVolume, K, 128, 1008, 210),
    Global(Param::MidiChannelInput, S, 112, 1608, 332),
    Global(Param::OscSlideTime, K, 129, 728, 340),
    Global(Param::SequencerKtgSet, S, 110, 1408, 210),
    Global(Param::SequencerMode, S, 108, 1408, 332),
    Global(Param::VCAPolarityInversion, S, 105, 1132, 126),
    Global(Param::VCASmooth, S, 105, 932, 126),
    Global(Param::SynthpanelSwitch, S, 142, 1860, 200),
    Global(Param::SceneSelector, S, 111, 1708, 332),

    // The 16 bank settings of each pattern bank.
    Family(Param::OscWaveform_A, K, 127, 208, 210),
    Family(Param::MainTuning_A, K, 128, 408, 210),
    Family(Param::FilterCutoff_A, K, 128, 508, 210),
    Family(Param::FilterResonance_A, K, 128, 608, 210),
    Family(Param::FilterEnvModAmt_A, K, 128, 708, 210),
    Family(Param::EnvFilterDecay_A, K, 128, 808, 210),
    Family(Param::FilterAmpAccentAmt_A, K, 128, 908, 210),
    Family(Param::OscWaveformModAmt_A, K, 129, 328, 230),
    Family(Param::OscWaveshaper_A, K, 129, 228, 340),
    Family(Param::OscWaveshaperModAmt_A, K, 129, 328, 340),
    Family(Param::FilterCutoffModAmt_A, K, 129, 528, 340),
    Family(Param::ModLFORate_A, K, 129, 628, 340),
    Family(Param::ClockGenSwingAmt_A, K, 129, 1228, 340),
    Family(Param::ClockGenMode_A, S, 109, 1108, 230),
    Family(Param::ClockGenBeatDivider_A, S, 109, 1208, 230),
    Family(Param::SequencerSteps_A, S, 107, 1508, 332),
};

// The effect panels: each is an on/off switch and a row of knobs. The switch
// of slot 1 sits at (170, 788), that of slot 2 at (1070, 788); every knob on
// the row y = 824. The six slot 1 panels share their places, as do the two of
// slot 2.
constexpr int32_t kFxSwitchY = 788, kFxKnobY = 824;
// Every effect panel's on/off switch uses the same two-frame image.
constexpr int kFxSwitchImage = 104;
// The delay panel has five knobs, the most of any panel.
constexpr int kMaxEffectKnobs = 5;
struct EffectPanelDef {
    Group group;
    int switchParam;
    int32_t switchX;
    int knobImage;
    // Unlisted elements are zero, so a row of three or four ends there. For the same reason, a
    // parameter with index 0 could not be listed as a knob.
    std::array<int, kMaxEffectKnobs> knobs;  // left to right; 0 ends a shorter row
    std::array<int32_t, kMaxEffectKnobs> knobX;
};
// Four knobs are spread over the slot 1 panel. The fifth x stays 0 and is never read, because the
// fifth knob is 0.
constexpr std::array<int32_t, kMaxEffectKnobs> kFx1FourKnobs = {240, 420, 600, 780};
// The three distortion knobs of slot 1 sit to the right, 120 pixels apart.
constexpr std::array<int32_t, kMaxEffectKnobs> kFx1ThreeKnobs = {556, 676, 796};
constexpr int32_t kFx1SwitchX = 170, kFx2SwitchX = 1070;
// Builds one panel definition; the fields follow the struct's order.
constexpr EffectPanelDef Panel(Group group, int switchParam, int32_t switchX, int knobImage,
                               std::array<int, kMaxEffectKnobs> knobs,
                               std::array<int32_t, kMaxEffectKnobs> knobX) {
    return {group, switchParam, switchX, knobImage, knobs, knobX};
}
// Each panel's switch and knobs take the panel's group, so hiding the group hides the whole panel.
// Panels in the same slot overlap, and only one panel per slot is meant to show.
constexpr EffectPanelDef kEffectPanels[] = {
    Panel(kGroupChorusPanel, Param::FXSlot1ChorusOffOn, kFx1SwitchX, 121,
          {Param::FXSlot1ChorusBandwidth, Param::FXSlot1ChorusCenter, Param::FXSlot1ChorusFeedback,
           Param::FXSlot1ChorusRate},
          kFx1FourKnobs),
    Panel(kGroupFlangerPanel, Param::FXSlot1FlangerOffOn, kFx1SwitchX, 126,
          {Param::FXSlot1FlangerBandwidth, Param::FXSlot1FlangerCenter, Param::FXSlot1FlangerFeedback,
           Param::FXSlot1FlangerRate},
          kFx1FourKnobs),
    Panel(kGroupTubeDistPanel, Param::FXSlot1TubeDistOffOn, kFx1SwitchX, 125,
          {Param::FXSlot1TubeDistPreGain, Param::FXSlot1TubeDistLoad, Param::FXSlot1TubeDistPostGain},
          kFx1ThreeKnobs),
    Panel(kGroupSolidDistPanel, Param::FXSlot1TransistorDistOffOn, kFx1SwitchX, 123,
          {Param::FXSlot1TransistorDistPreGain, Param::FXSlot1TransistorDistLoad,
           Param::FXSlot1TransistorDistPostGain},
          kFx1ThreeKnobs),
    Panel(kGroupFoldbackDistPanel, Param::FXSlot1FoldbackDistOffOn, kFx1SwitchX, 124,
          {Param::FXSlot1FoldbackDistPreGain, Param::FXSlot1FoldbackDistThreshold,
           Param::FXSlot1FoldbackDistPostGain},
          kFx1ThreeKnobs),
    Panel(kGroupBitcrusherPanel, Param::FXSlot1BitcrushDistOffOn, kFx1SwitchX, 121,
          {Param::FXSlot1BitcrushDistPreGain, Param::FXSlot1BitcrushDistBitDepth,
           Param::FXSlot1BitcrushDistPostGain},
          kFx1ThreeKnobs),
    Panel(kGroupDelayPanel, Param::FXSlot2DelayOffOn, kFx2SwitchX, 122,
          {Param::FXSlot2DelayTimeDivL, Param::FXSlot2DelayTimeDivR, Param::FXSlot2DelayFeedback,
           Param::FXSlot2DelayCutoff, Param::FXSlot2DelayDryWet},
          {1110, 1260, 1410, 1560, 1710}),
    Panel(kGroupReverbPanel, Param::FXSlot2ReverbOffOn, kFx2SwitchX, 120,
          {Param::FXSlot2ReverbSize, Param::FXSlot2ReverbWidth, Param::FXSlot2ReverbDamp,
           Param::FXSlot2ReverbDryWet},
          {1140, 1320, 1500, 1680}),
};

// The five step rows of a bank: step s (1..16) of a row lies in column
// x + kStepPitch * (s - 1). The pitch knobs are 8 pixels wider than the
// switches, so the two column origins differ by 4 and both centre alike.
struct StepRowDef {
    // Within a step the eight bank members are consecutive. For example, step 3 of bank C is
    // step01Param + 8 * 2 + 2 = step01Param + 18.
    int step01Param;  // bank A member of step 1; step s adds 8 (s - 1)
    ControlKind kind;
    int imageId;
    int32_t x, y;  // step 1
};
// Sixteen steps span 1500 pixels from the first column to the last. For example, step 16's switch
// sits at x = 212 + 1500 = 1712.
constexpr int32_t kStepPitch = 100;  // pixels between step columns
// The pitch knob image 106 is 80 pixels wide and the switch image 103 is 72, so the knob column
// starts (80 - 72) / 2 = 4 pixels further left.
constexpr int32_t kStepSwitchX = 212, kStepKnobX = 208;
// The rows are accent, slide, octave, pitch and gate, from top to bottom; only pitch is a knob.
constexpr StepRowDef kStepRows[] = {
    {Param::SeqAccentStep01_A, S, 103, kStepSwitchX, 450},
    {Param::SeqSlideStep01_A, S, 103, kStepSwitchX, 488},
    {Param::SeqOctaveStep01_A, S, 113, kStepSwitchX, 526},
    {Param::SeqPitchStep01_A, K, 106, kStepKnobX, 578},
    {Param::SeqGateStep01_A, S, 102, kStepSwitchX, 626},
};

// Parameters placed outside the run of entries 13..829: the header and scene
// commands (170..177) and the synth panel switch (829); and the parameters
// that have no control at all.
constexpr bool HasEntryInParamRun(int p) {
    // The exclusions are checked before the final bound, because some of them lie below VCASmooth
    // and would otherwise pass it.
    if (p == Param::FXSlot1Selector || p == Param::FXSlot2Selector) return false;
    if (p >= Param::HostBarStartPulse && p <= Param::HostTransportIsRunning) return false;
    if (p >= Param::PresetBackward && p <= Param::SceneSelector) return false;
    if (p == Param::SequencerPitchAutoQ || p == Param::SynthpanelSwitch) return false;
    // Parameters above VCASmooth have no entry in the run.
    return p <= Param::VCASmooth;
}

// Returns a row with every field empty: no image, no parameter, no group, no file kind, no text
// style, null strings and a zero colour. The helpers below overwrite only what their kind uses.
constexpr ControlRow Blank() {
    return {ControlKind::Bitmap,    {},      kNoImage,          kNoParam, kGroupNone,
            FileSelectorKind::None, nullptr, TextStyleId::None, nullptr,  {}};
}

// The rectangle covers one frame of the strip. For example, image 120 has 7920 / 99 = 80 pixels
// per frame, so a knob at (x, y) covers x..x+80 and y..y+80; image 106's frames are 1000 / 25 = 40
// pixels high.
constexpr Rect ImageRectAt(int imageId, int32_t x, int32_t y) {
    const ImageInfo& image = kImagesData[static_cast<std::size_t>(imageId - kFirstImageId)];
    return {x, y, x + image.width, y + image.height / image.frames};
}

// Used for bound controls and, through `fixed`, for plain images with kNoParam.
constexpr ControlRow ImageControl(ControlKind kind, int imageId, int32_t x, int32_t y, int param,
                                  Group group) {
    ControlRow c = Blank();
    c.kind = kind;
    c.imageId = imageId;
    c.rect = ImageRectAt(imageId, x, y);
    c.paramIdx = param;
    c.group = group;
    return c;
}

// The rectangle is given directly, not taken from the image, so the selector can share the
// rectangle of the image drawn under it.
constexpr ControlRow FileSelector(int imageId, Rect rect, int param, FileSelectorKind kind,
                                  const char* extension) {
    ControlRow c = Blank();
    c.kind = ControlKind::FileSelector;
    c.imageId = imageId;
    c.rect = rect;
    c.paramIdx = param;
    c.fileKind = kind;
    c.fileExtension = extension;
    return c;
}

// A text control has no image and no parameter; the style and initial text come from the caller.
constexpr ControlRow TextControl(Rect rect, TextStyleId style, const char* text) {
    ControlRow c = Blank();
    c.kind = ControlKind::Text;
    c.rect = rect;
    c.textStyle = style;
    c.initialText = text;
    return c;
}

// Used for the pop-ups and the name box, which cover a rectangle without an image or a parameter.
constexpr ControlRow RectControl(ControlKind kind, Rect rect) {
    ControlRow c = Blank();
    c.kind = kind;
    c.rect = rect;
    return c;
}

// Both extensions are stored without the dot, as ControlRow's fileExtension is documented.
constexpr const char* kPresetExtension = "voxtrelpreset";
constexpr const char* kSceneExtension = "voxtrelscene";

// Works in two passes. The first places every bound control in `byParam`, indexed by its
// parameter. The second lays out the table: fixed entries 0..12, the parameter run in ascending
// index, then the scene and preset entries. Any throw makes the constant evaluation fail, so a
// broken description stops the build.
constexpr std::array<ControlRow, kNumControls> BuildControls() {
    // Every parameter's control, found from the description.
    std::array<ControlRow, kNumParams> byParam{};
    // Records which parameters received a control. A second `place` for the same parameter
    // overwrites the first row in `byParam`.
    std::array<bool, kNumParams> placed{};
    auto place = [&](int param, ControlKind kind, int image, int32_t x, int32_t y, Group group) {
        byParam[static_cast<std::size_t>(param)] = ImageControl(kind, image, x, y, param, group);
        placed[static_cast<std::size_t>(param)] = true;
    };
    for (const BoundDef& d : kBoundDefs) {
        if (!d.family) {
            place(d.paramIdx, d.kind, d.imageId, d.x, d.y, d.group);
            continue;
        }
        // Bank k's member is param + k and joins group kGroupBankA + k.
        for (int k = 0; k < kNumBanks; ++k)
            place(d.paramIdx + k, d.kind, d.imageId, d.x, d.y, static_cast<Group>(kGroupBankA + k));
    }
    for (const EffectPanelDef& fx : kEffectPanels) {
        place(fx.switchParam, S, kFxSwitchImage, fx.switchX, kFxSwitchY, fx.group);
        // Stops after five knobs or at the first 0, whichever comes first.
        for (int i = 0; i < kMaxEffectKnobs && fx.knobs[static_cast<std::size_t>(i)] != 0; ++i)
            place(fx.knobs[static_cast<std::size_t>(i)], K, fx.knobImage,
                  fx.knobX[static_cast<std::size_t>(i)], kFxKnobY, fx.group);
    }
    // Places 5 rows * 16 steps * 8 banks = 640 controls. The bank members of one step share a
    // place and differ only in parameter and group.
    for (const StepRowDef& row : kStepRows)
        for (int s = 0; s < kernel_params::kNumSteps; ++s)
            for (int k = 0; k < kNumBanks; ++k)
                place(row.step01Param + kNumBanks * s + k, row.kind, row.imageId, row.x + kStepPitch * s,
                      row.y, static_cast<Group>(kGroupBankA + k));

    // Every entry is overwritten below.
    std::array<ControlRow, kNumControls> t{};
    // A plain image with no parameter; the group decides when it is hidden.
    auto fixed = [](int image, int32_t x, int32_t y, Group group) {
        return ImageControl(ControlKind::Bitmap, image, x, y, kNoParam, group);
    };
    // Entries 0..12: the fixed images and the synth panel switch.
    t[kHeaderImage] = fixed(131, 0, 0, kGroupNone);
    t[kRackImage] = fixed(130, 40, 80, kGroupNone);
    // The normal and yellow synth panels lie at the same place; their two groups decide which one
    // shows.
    t[kSynthPanelNormalImage] = fixed(140, 100, 110, kGroupNormalSynthPanel);
    t[kSynthPanelYellowImage] = fixed(141, 100, 110, kGroupYellowSynthPanel);
    // The synth panel switch takes entry 4, outside the parameter run, which is why
    // HasEntryInParamRun excludes it.
    t[kSynthpanelSwitch] = byParam[Param::SynthpanelSwitch];
    // The effect panel images lie behind the controls of their groups: slot 1 panels at x 100 and
    // slot 2 panels at x 1000.
    t[kChorusPanelImage] = fixed(132, 100, 770, kGroupChorusPanel);
    t[kFlangerPanelImage] = fixed(135, 100, 770, kGroupFlangerPanel);
    t[kTubeDistPanelImage] = fixed(138, 100, 770, kGroupTubeDistPanel);
    t[kTransistorDistPanelImage] = fixed(139, 100, 770, kGroupSolidDistPanel);
    t[kFoldbackDistPanelImage] = fixed(136, 100, 770, kGroupFoldbackDistPanel);
    t[kBitcrushDistPanelImage] = fixed(133, 100, 770, kGroupBitcrusherPanel);
    t[kDelayPanelImage] = fixed(134, 1000, 770, kGroupDelayPanel);
    t[kReverbPanelImage] = fixed(137, 1000, 770, kGroupReverbPanel);

    // Entries 13..829: the parameters in ascending index, each that has its
    // control in this run.
    int entry = kReverbPanelImage + 1;
    // The run fills entries from 13 onward. Its 817 parameters are 142 bound, 640 step and 37
    // effect controls, less the two placed outside the run.
    for (int p = 0; p < kNumParams; ++p) {
        if (!HasEntryInParamRun(p)) continue;
        // A parameter that belongs to the run but was never placed would leave a blank row, so the
        // build fails instead.
        if (!placed[static_cast<std::size_t>(p)]) throw "a parameter of the run has no control";
        t[static_cast<std::size_t>(entry++)] = byParam[static_cast<std::size_t>(p)];
    }
    // The run must end exactly at entry 830, where the scene controls begin. Too many or too few
    // parameters both fail.
    if (entry != kSceneLoadImage) throw "the parameter run must end before the scene controls";

    // Entries 830..847: scene and preset buttons, selectors, titles, pop-ups.
    constexpr Rect kSceneLoadRect = {1708, 174, 1788, 234};
    constexpr Rect kSceneSaveRect = {1708, 234, 1788, 294};
    constexpr Rect kFx1TitleRect = {108, 720, 428, 760};
    constexpr Rect kFx2TitleRect = {1008, 720, 1328, 760};
    constexpr Rect kPresetLoadRect = {480, 0, 560, 50};
    constexpr Rect kPresetSaveRect = {1440, 0, 1520, 50};
    constexpr Rect kPresetNameBoxRect = {600, 0, 1400, 50};
    constexpr Rect kPresetNameTextRect = {600, 6, 1400, 50};  // text sits 6 pixels lower than its box
    // Image 114 is drawn as a plain image under each scene file selector, which uses the same
    // rectangle.
    t[kSceneLoadImage] = fixed(114, kSceneLoadRect.left, kSceneLoadRect.top, kGroupNone);
    t[kSceneSaveImage] = fixed(114, kSceneSaveRect.left, kSceneSaveRect.top, kGroupNone);
    t[kSceneLoadSelector] =
        FileSelector(114, kSceneLoadRect, Param::SceneLoad, FileSelectorKind::Open, kSceneExtension);
    t[kSceneSaveSelector] =
        FileSelector(114, kSceneSaveRect, Param::SceneSave, FileSelectorKind::Save, kSceneExtension);
    // The scene selector takes entry 834, outside the run, like the synth panel switch.
    t[kSceneSelectorSwitch] = byParam[Param::SceneSelector];
    // The titles start empty.
    t[kFXSlot1TitleText] = TextControl(kFx1TitleRect, TextStyleId::FXTitle, "");
    t[kFXSlot2TitleText] = TextControl(kFx2TitleRect, TextStyleId::FXTitle, "");
    // Each slot's pop-up covers its title's rectangle.
    t[kFXSlot1SelectorPopup] = RectControl(ControlKind::PopupFXSlot1, kFx1TitleRect);
    t[kFXSlot2SelectorPopup] = RectControl(ControlKind::PopupFXSlot2, kFx2TitleRect);
    t[kPresetLoadImage] = fixed(118, kPresetLoadRect.left, kPresetLoadRect.top, kGroupNone);
    t[kPresetSaveImage] = fixed(119, kPresetSaveRect.left, kPresetSaveRect.top, kGroupNone);
    t[kPresetLoadSelector] =
        FileSelector(118, kPresetLoadRect, Param::PresetLoad, FileSelectorKind::Open, kPresetExtension);
    t[kPresetSaveSelector] =
        FileSelector(119, kPresetSaveRect, Param::PresetSave, FileSelectorKind::Save, kPresetExtension);
    // Image 116 is 40 pixels wide, so the backward button covers 560..600. That closes the gap
    // between the load button (480..560) and the name box (600..1400).
    t[kPresetBackwardButton] =
        ImageControl(ControlKind::Contact, 116, 560, 0, Param::PresetBackward, kGroupNone);
    // Image 117 at 1400 covers 1400..1440, meeting the save button at 1440.
    t[kPresetForwardButton] =
        ImageControl(ControlKind::Contact, 117, 1400, 0, Param::PresetForward, kGroupNone);
    t[kPresetNameText] = TextControl(kPresetNameTextRect, TextStyleId::PresetName, "< Presets Library >");
    t[kPresetSelectorPopup] = RectControl(ControlKind::PopupPreset, kPresetNameBoxRect);
    // The only Panel control; its fill is black at alpha 140.
    t[kPresetNameBox] = RectControl(ControlKind::Panel, kPresetNameBoxRect);
    t[kPresetNameBox].panelColor = {140, 0, 0, 0};
    return t;
}

// Each `add` appends an inclusive range of entries.
constexpr std::array<int16_t, kNumControls> BuildDrawOrder() {
    std::array<int16_t, kNumControls> order{};
    std::size_t n = 0;
    auto add = [&](int first, int last) {
        for (int e = first; e <= last; ++e) order[n++] = static_cast<int16_t>(e);
    };
    add(0, 3);
    // Entries 5..834 come before entry 4, so the synth panel switch is drawn after the synth
    // panels at entries 2 and 3 and is hit first.
    add(5, kSceneSelectorSwitch);  // the switch sits on top of the synth panels
    add(kSynthpanelSwitch, kSynthpanelSwitch);
    add(kFXSlot1TitleText, kPresetForwardButton);
    add(kPresetNameBox, kPresetNameBox);  // the box lies under the name and its pop-up
    add(kPresetNameText, kPresetSelectorPopup);
    // The ranges hold 4 + 830 + 1 + 10 + 1 + 2 = 848 entries.
    if (n != kNumControls) throw "the draw order must hold every control once";
    return order;
}

// Maps each parameter to its single entry, or -1 when it has none; a parameter bound in two
// entries fails the build.
constexpr std::array<int16_t, kNumParams> BuildControlOfParam(const std::array<ControlRow, kNumControls>& t) {
    std::array<int16_t, kNumParams> of{};
    for (auto& e : of) e = -1;
    for (int i = 0; i < kNumControls; ++i) {
        const int p = t[static_cast<std::size_t>(i)].paramIdx;
        if (p == kNoParam) continue;
        if (of[static_cast<std::size_t>(p)] != -1) throw "a parameter is bound twice";
        of[static_cast<std::size_t>(p)] = static_cast<int16_t>(i);
    }
    return of;
}

// All three tables are built during compilation, so any throw in the builders is a compile error.
constexpr std::array<ControlRow, kNumControls> kControlsData = BuildControls();
constexpr std::array<int16_t, kNumParams> kControlOfParam = BuildControlOfParam(kControlsData);
constexpr std::array<int16_t, kNumControls> kDrawOrderData = BuildDrawOrder();

}  // namespace

// Copies the constexpr tables into the objects the header declares.
const std::array<ControlRow, kNumControls> kControls = kControlsData;
const std::array<int16_t, kNumControls> kDrawOrder = kDrawOrderData;

// The comparison is exact and case-sensitive, so "Full" names no scale. On a false return,
// `*scale` is not written.
bool ScaleNamed(const char* name, Scale* scale) {
    if (name == nullptr || scale == nullptr) return false;
    const std::string_view text(name);
    if (text == "full") {
        *scale = Scale::Full;
    } else if (text == "half") {
        *scale = Scale::Half;
    } else {
        return false;
    }
    return true;
}

int FindControlOfParam(int paramIdx) {
    // Indices outside 0..kNumParams-1 give -1, the same answer as a parameter without a control.
    if (paramIdx < 0 || paramIdx >= kNumParams) return -1;
    return kControlOfParam[static_cast<std::size_t>(paramIdx)];
}

}  // namespace editor_layout
