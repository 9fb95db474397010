/*
 * Checks how single parameter changes reach the plug-in's derived state. Effect selectors must
 * show exactly one panel and set a slot title. Counts and the bank are stored back as whole
 * numbers in both host and kernel. Preset steps and selector values move the current preset number
 * and return the selector to 0. Preset steps and a sequencer-mode change clear the note state. A
 * seeded random sweep checks that the kernel always mirrors the host and that no panel group shows
 * two panels, and non-finite or out-of-range input must leave the saved state unchanged.
 */
#include <gtest/gtest.h>

#include <limits>
#include <random>

#include "PluginHarness.h"

namespace {

using namespace kernel_params;

// A flag of 0 means shown. For flags {1, 0, 1, 0}, the scan sets shown to 1 at i = 1 and then to
// -2 at i = 3; once -2, it stays -2.
int ShownPanel(const ControlHiddenFlagArray& f, int first, int count) {
    int shown = -1;
    for (int i = 0; i < count; ++i) {
        if (f[first + i] == 0) shown = shown == -1 ? i : -2;
    }
    return shown;  // -1 none, -2 more than one
}

// The cases show the shown panel as the selector minus 2: 3 gives 1 and 7 gives 5 for slot 1, and
// 2 gives delay and 3 gives reverb for slot 2. Slot 1's value 1 shows no panel.
TEST(OnParamChange, EffectSelectorsRoundByTheirOwnRules) {
    struct Case {
        int param;
        double value;
        int shownSlot1;  // panel index 0..5 or -1
        int shownSlot2;  // 0 delay, 1 reverb, -1 none
        const char* title;
    } cases[] = {
        {Param::FXSlot1Selector, 2.995, 1, -1, "FX Slot 1 : Flanger"},  // + 0.01 then truncation: 3
        {Param::FXSlot1Selector, 1.0, -1, -1, "FX Slot 1 : No Effect"},
        {Param::FXSlot1Selector, 5.0, 3, -1, "FX Slot 1 : Solid Dist"},
        {Param::FXSlot1Selector, 7.0, 5, -1, "FX Slot 1 : Bitcrusher"},
        {Param::FXSlot2Selector, 2.995, -1, 0, "FX Slot 2 : Delay"},  // plain truncation: 2
        {Param::FXSlot2Selector, 3.0, -1, 1, "FX Slot 2 : Reverb"},
    };
    for (const Case& c : cases) {
        PluginHarness h;
        ASSERT_NE(h.plug, nullptr);
        h.Set(c.param, c.value);
        const auto& f = h.plug->GetControlHiddenFlags();
        // Picks the slot number for GetFxSlotTitle from which selector the case sets.
        const int slot = c.param == Param::FXSlot1Selector ? 1 : 2;
        EXPECT_EQ(ShownPanel(f, kHideChorusPanel, 6), c.shownSlot1) << c.value;
        EXPECT_EQ(ShownPanel(f, kHideDelayPanel, 2), c.shownSlot2) << c.value;
        EXPECT_STREQ(h.plug->GetFxSlotTitle(slot), c.title);
        EXPECT_EQ(h.Host(c.param), c.value) << "the selector value itself is not rounded";
    }
}

// 1.5 stores 1 while 6.995 stores 7, so this is not nearest rounding: values 0.005 or less below a
// whole number go up, and a half goes down.
TEST(OnParamChange, CountsAndBankAreStoredBackAsWholeNumbers) {
    struct Case {
        int param;
        double value;
        double stored;
    } cases[] = {
        {Param::SceneSelector, 6.995, 7.0},      {Param::SceneSelector, 3.4, 3.0},
        {Param::MidiChannelInput, 3.4, 3.0},     {Param::MidiChannelInput, 15.995, 16.0},
        {Param::SequencerSteps_C, 15.999, 16.0}, {Param::SequencerSteps_A, 1.5, 1.0},
        {Param::SequencerSteps_H, 7.99, 8.0},
    };
    for (const Case& c : cases) {
        PluginHarness h;
        ASSERT_NE(h.plug, nullptr);
        h.Set(c.param, c.value);
        EXPECT_EQ(h.Host(c.param), c.stored) << kParamInfos[c.param].name << " " << c.value;
        EXPECT_EQ(h.Kernel(c.param), c.stored) << kParamInfos[c.param].name << " " << c.value;
        // Only the bank has a shown counterpart, which must match the stored whole number.
        if (c.param == Param::SceneSelector) {
            EXPECT_EQ(h.ShownBank(), static_cast<int>(c.stored));
        }
    }
}

TEST(OnParamChange, SynthPanelSwitchActsOnlyAtExactlyZeroOrOne) {
    PluginHarness h;
    ASSERT_NE(h.plug, nullptr);
    const auto& f = h.plug->GetControlHiddenFlags();
    h.Set(Param::SynthpanelSwitch, 1.0);
    EXPECT_EQ(f[kHideNormalSynthPanel], 1);
    EXPECT_EQ(f[kHideYellowSynthPanel], 0);
    // 0.5 moves neither flag, so the panels stay as 1.0 left them.
    h.Set(Param::SynthpanelSwitch, 0.5);
    EXPECT_EQ(f[kHideNormalSynthPanel], 1);
    EXPECT_EQ(f[kHideYellowSynthPanel], 0);
    h.Set(Param::SynthpanelSwitch, 0.0);
    EXPECT_EQ(f[kHideNormalSynthPanel], 0);
    EXPECT_EQ(f[kHideYellowSynthPanel], 1);
}

TEST(OnParamChange, PresetStepsMoveTheCurrentNumberAndReturnTheSelectorToZero) {
    PluginHarness h;
    ASSERT_NE(h.plug, nullptr);
    // A held key makes the clearing done by a preset step visible in the gate and depth.
    h.Block({On(60, 100)});
    h.Set(Param::PresetBackward, 0.5);  // not a press
    EXPECT_EQ(h.plug->GetCurrentPresetNumber(), 0.0f);
    EXPECT_EQ(h.Gate(), 1.0);

    // From 0, a forward press gives 1, and the selector parameter reads back 0 in both host and
    // kernel.
    h.Set(Param::PresetForward, 1.0);
    EXPECT_EQ(h.plug->GetCurrentPresetNumber(), 1.0f);
    EXPECT_EQ(h.Host(Param::PresetSelector), 0.0);
    EXPECT_EQ(h.Kernel(Param::PresetSelector), 0.0);
    EXPECT_EQ(h.Gate(), 0.0) << "a preset step clears the note state";
    EXPECT_EQ(h.Depth(), 0);

    // A press is the change to 1: a 1 the button already holds steps nothing.
    h.Set(Param::PresetForward, 1.0);
    EXPECT_EQ(h.plug->GetCurrentPresetNumber(), 1.0f);
    // Releasing to 0 lets the next 1 count as a press.
    h.Set(Param::PresetForward, 0.0);

    // Each call sets 1 then 0, so every call is a fresh change to 1.
    const auto press = [&](int button) {
        h.Set(button, 1.0);
        h.Set(button, 0.0);
    };
    // Two backward presses from 1 reach 0 and then -1.
    press(Param::PresetBackward);
    press(Param::PresetBackward);
    EXPECT_EQ(h.plug->GetCurrentPresetNumber(), -1.0f);
    press(Param::PresetBackward);  // the range floor
    EXPECT_EQ(h.plug->GetCurrentPresetNumber(), -1.0f);

    // A selector value sets the number directly and is then reset to 0 as a one-shot; the next
    // forward press continues from it, giving 235.
    h.Set(Param::PresetSelector, 234.0);
    EXPECT_EQ(h.plug->GetCurrentPresetNumber(), 234.0f);
    EXPECT_EQ(h.Host(Param::PresetSelector), 0.0);
    press(Param::PresetForward);
    EXPECT_EQ(h.plug->GetCurrentPresetNumber(), 235.0f);
}

TEST(OnParamChange, FileCommandsActOncePerDeliveredChoiceAndNeverInASweep) {
    PluginHarness h;
    ASSERT_NE(h.plug, nullptr);
    using FC = Voxtrel::FileCommand;
    h.host.Open();  // a sweep delivers nothing
    for (FC c : {FC::PresetLoad, FC::PresetSave, FC::SceneLoad, FC::SceneSave}) {
        EXPECT_FALSE(h.plug->IsFileChoiceWaiting(c));
    }
    // This marks a SceneSave choice as waiting. The SceneLoad change leaves it, and only the
    // SceneSave change consumes it.
    h.plug->NoteFileChosen(FC::SceneSave);
    h.Set(Param::SceneLoad, 1.0);  // another command's choice stays
    EXPECT_TRUE(h.plug->IsFileChoiceWaiting(FC::SceneSave));
    h.Set(Param::SceneSave, 1.0);
    EXPECT_FALSE(h.plug->IsFileChoiceWaiting(FC::SceneSave));
}

TEST(OnParamChange, SequencerModeChangeClearsTheNoteState) {
    PluginHarness h;
    ASSERT_NE(h.plug, nullptr);
    // A held note and a pressed pedal give the mode change something to clear.
    h.Block({On(60, 100), Cc(64, 127)});
    h.Set(Param::SequencerMode, 0.0);  // even without a change of value
    EXPECT_EQ(h.Gate(), 0.0);
    EXPECT_EQ(h.Depth(), 0);
    EXPECT_EQ(h.plug->GetSustainPedal(), 0);
}

TEST(OnParamChange, InitParamsReappliesPanelsTitlesAndBank) {
    PluginHarness h;
    ASSERT_NE(h.plug, nullptr);
    // Written directly, as a pop-up selector or a controller's own set does.
    h.plug->GetParam(Param::FXSlot1Selector)->Set(3.0);
    h.plug->GetParam(Param::FXSlot2Selector)->Set(3.0);
    h.plug->GetParam(Param::SceneSelector)->Set(6.0);
    // The reapplied state must follow the directly written values: slot 1's 3 shows panel 1, slot
    // 2's 3 shows reverb, and bank 6 is shown.
    h.Set(Param::zInitParams, 0.7);
    const auto& f = h.plug->GetControlHiddenFlags();
    EXPECT_EQ(ShownPanel(f, kHideChorusPanel, 6), 1);
    EXPECT_EQ(ShownPanel(f, kHideDelayPanel, 2), 1);
    EXPECT_EQ(h.ShownBank(), 6);
    EXPECT_STREQ(h.plug->GetFxSlotTitle(1), "FX Slot 1 : Flanger");
    EXPECT_STREQ(h.plug->GetFxSlotTitle(2), "FX Slot 2 : Reverb");
}

TEST(OnParamChange, EveryChangeReachesTheKernelAndKeepsThePanelsConsistent) {
    PluginHarness h;
    ASSERT_NE(h.plug, nullptr);
    // A fixed seed makes each run repeat the same 3000 changes. Values from -0.2 to 1.2 reach past
    // both ends of the normalized range.
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> pick(0, kNumParams - 1);
    std::uniform_real_distribution<double> unit(-0.2, 1.2);
    for (int n = 0; n < 3000; ++n) {
        const int idx = pick(rng);
        h.host.QueueParamChange(idx, unit(rng));
        // Each change is applied in its own 16-frame block, so the checks below see it alone.
        ASSERT_TRUE(h.host.ProcessBlock(16));
        EXPECT_EQ(h.Kernel(idx), h.Host(idx)) << kParamInfos[idx].name;
        const auto& f = h.plug->GetControlHiddenFlags();
        ASSERT_GE(h.ShownBank(), 0);
        ASSERT_NE(ShownPanel(f, kHideChorusPanel, 6), -2);
        ASSERT_NE(ShownPanel(f, kHideDelayPanel, 2), -2);
        // The synth panel switch is checked as a group of two flags starting at
        // kHideNormalSynthPanel.
        ASSERT_NE(ShownPanel(f, kHideNormalSynthPanel, 2), -2);
    }
}

// Each non-finite value goes in three ways: a direct host set that must return false, a queued
// change processed in a block, and an editor set. Afterwards the saved bytes and the kernel must
// be as they were.
TEST(OnParamChange, NonFiniteHostValuesAreIgnored) {
    PluginHarness h;
    ASSERT_NE(h.plug, nullptr);
    const std::vector<uint8_t> before = h.host.SaveState();
    for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                       -std::numeric_limits<double>::infinity()}) {
        EXPECT_FALSE(h.host.SetParameterValue(Param::FilterCutoff_A, bad));
        h.host.QueueParamChange(Param::SceneSelector, bad);
        h.Block({});
        h.plug->SetParameterFromGUI(Param::MainVolume, bad);
    }
    EXPECT_EQ(h.host.SaveState(), before);
    EXPECT_EQ(h.Kernel(Param::FilterCutoff_A), h.Host(Param::FilterCutoff_A));
}

TEST(OnParamChange, IndexOutsideTheParametersIsIgnored) {
    PluginHarness h;
    ASSERT_NE(h.plug, nullptr);
    const std::vector<uint8_t> before = h.host.SaveState();
    // -1 and kNumParams lie just outside the valid indices 0 to kNumParams - 1.
    h.plug->OnParamChange(-1);
    h.plug->OnParamChange(kNumParams);
    EXPECT_EQ(h.host.SaveState(), before);
}

}  // namespace
