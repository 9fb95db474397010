#include <gtest/gtest.h>

#include <cstring>

#include "PluginHarness.h"

namespace {

using namespace kernel_params;

TEST(VoxtrelConstruction, HostParametersMirrorTheKernelTable) {
    std::unique_ptr<Voxtrel> plug = Voxtrel::Create();
    ASSERT_NE(plug, nullptr);
    ASSERT_EQ(plug->NParams(), kNumParams);
    const KernelState* k = plug->GetKernel();
    for (int i = 0; i < kNumParams; ++i) {
        const IParam* p = plug->GetParam(i);
        SCOPED_TRACE(kParamInfos[i].name);
        EXPECT_STREQ(p->GetNameForHost(), k->params[i].name);
        EXPECT_EQ(p->GetMin(), k->params[i].minimum);
        EXPECT_EQ(p->GetMax(), k->params[i].maximum);
        EXPECT_EQ(p->GetDefault(), k->params[i].defaultValue);
        EXPECT_EQ(p->GetStep(), 0.00001);
        EXPECT_STREQ(p->GetLabelForHost(), "");
        EXPECT_EQ(p->Value(), k->params[i].defaultValue);
        EXPECT_EQ(GetKernelParameter(k, i), p->Value());
    }
}

TEST(VoxtrelConstruction, ConfigurationGivenToTheFramework) {
    std::unique_ptr<Voxtrel> plug = Voxtrel::Create();
    ASSERT_NE(plug, nullptr);
    EXPECT_STREQ(plug->GetEffectName(), "Voxtrel");
    EXPECT_STREQ(plug->GetProductName(), "");
    EXPECT_STREQ(plug->GetMfrName(), "TulkAudio");
    EXPECT_EQ(plug->GetEffectVersion(false), 0x10200);
    EXPECT_EQ(plug->GetEffectVersion(true), 10200);
    EXPECT_EQ(plug->GetUniqueID(), FourCharCode("Tac4"));
    EXPECT_EQ(plug->GetMfrID(), FourCharCode("Tlka"));
    EXPECT_TRUE(plug->IsInstrument());
    EXPECT_TRUE(plug->DoesMIDI());
    EXPECT_FALSE(plug->DoesStateChunks());
    EXPECT_EQ(plug->GetLatency(), 0);
    EXPECT_EQ(plug->NInChannels(), 2);
    EXPECT_EQ(plug->NOutChannels(), 2);
    EXPECT_EQ(plug->GetSampleRate(), 44100.0);
    EXPECT_EQ(plug->GetKernel()->sampleRate, 44100.0);
}

TEST(VoxtrelConstruction, StartsWithInitPresetClosedGateAndDefaultPanels) {
    std::unique_ptr<Voxtrel> plug = Voxtrel::Create();
    ASSERT_NE(plug, nullptr);

    ASSERT_EQ(plug->NPresets(), 1);
    const IPreset* init = plug->GetPreset(0);
    ASSERT_NE(init, nullptr);
    EXPECT_TRUE(init->mInitialized);
    EXPECT_STREQ(init->mName, "Init");
    ASSERT_EQ(init->mChunk.Size(), size_t(kNumParams * 8 + 4));
    for (int i = 0; i < kNumParams; ++i) {
        double v = 0.0;
        init->mChunk.GetDouble(&v, i * 8);
        EXPECT_EQ(v, kParamInfos[i].defaultValue) << kParamInfos[i].name;
    }

    EXPECT_EQ(plug->GetCurrentPresetNumber(), 0.0f);
    EXPECT_EQ(plug->GetParam(Param::PresetSelector)->Value(), 0.0);
    EXPECT_EQ(plug->GetNoteStackDepth(), 0);
    EXPECT_EQ(plug->GetParam(Param::Voice00_NoteGate)->Value(), 0.0);
    EXPECT_EQ(GetKernelParameter(plug->GetKernel(), Param::Voice00_NoteGate), 0.0);

    ControlHiddenFlagArray expected;
    expected.fill(1);
    expected[kHideBankA] = 0;
    expected[kHideNormalSynthPanel] = 0;
    EXPECT_EQ(plug->GetControlHiddenFlags(), expected);
    EXPECT_STREQ(plug->GetFxSlotTitle(1), "FX Slot 1 : No Effect");
    EXPECT_STREQ(plug->GetFxSlotTitle(2), "FX Slot 2 : No Effect");
    EXPECT_EQ(plug->GetMidiQueue().GetCapacity(), 1024);
}

KernelState* NoKernel(double) { return nullptr; }

// A kernel whose table does not fit the plug-in's parameters.
KernelState* MismatchedKernel(double sampleRate) {
    KernelState* k = CreateKernel(sampleRate);
    if (k != nullptr) k->numParams = 10;
    return k;
}

TEST(VoxtrelConstruction, FailsWholeWhenAPartCannotBeMade) {
    // Nothing half-built comes back; the sanitizers see that what was built is released.
    EXPECT_EQ(Voxtrel::Create({}, &NoKernel), nullptr);
    EXPECT_EQ(Voxtrel::Create({}, &MismatchedKernel), nullptr);
    EXPECT_EQ(Voxtrel::Create({}, nullptr), nullptr);
    IPlugHeadless host(Voxtrel::Create({}, &NoKernel));
    EXPECT_FALSE(host.IsValid());
}

// A reset keeps every value a host can set and starts the voice as a new
// instance's: the gate closed, the last note's number and velocity back at
// their defaults (a velocity kept would spend the next note's key slide or
// accent at once, and the same notes would sound otherwise after a flush).
TEST(VoxtrelReset, At48kKeepsTheHostsValuesStartsTheVoiceAfreshAndReloadsTheKernel) {
    PluginHarness h;
    ASSERT_NE(h.plug, nullptr);
    h.Set(Param::FilterCutoff_C, 0.3);
    h.Set(Param::MainTuning_H, -0.25);
    h.Set(Param::FXSlot1Selector, 4.0);
    h.Set(Param::SceneSelector, 5.0);
    h.Block({On(60, 100)});
    ASSERT_EQ(h.Gate(), 1.0);
    std::vector<double> before(kNumParams);
    for (int i = 0; i < kNumParams; ++i) before[i] = h.Host(i);

    ASSERT_TRUE(h.host.Setup(48000.0, 256));
    EXPECT_EQ(h.plug->GetKernel()->kernelSampleRate, 48000.0);
    EXPECT_EQ(h.plug->GetKernel()->sampleRate, 48000.0);
    for (int i = 0; i < kNumParams; ++i) {
        SCOPED_TRACE(kParamInfos[i].name);
        if (i == Param::Voice00_NoteGate) {
            EXPECT_EQ(h.Host(i), 0.0);
        } else if (i == Param::Voice00_NoteNumber || i == Param::Voice00_NoteVelocity) {
            EXPECT_NE(before[i], kParamInfos[i].defaultValue) << "the note played set it";
            EXPECT_EQ(h.Host(i), kParamInfos[i].defaultValue);
        } else {
            EXPECT_EQ(h.Host(i), before[i]);
        }
        EXPECT_EQ(h.Kernel(i), h.Host(i));
    }
    EXPECT_EQ(h.Depth(), 0);
    EXPECT_FALSE(h.plug->IsKeyHeld(60));
    EXPECT_EQ(h.ShownBank(), 5);
    // The key held across the reset is forgotten: its note-off changes nothing.
    h.Block({Off(60)});
    EXPECT_EQ(h.Gate(), 0.0);
}

TEST(VoxtrelReset, SizesTheMidiQueueToTheHostBlockAndKeepsOnlyMessagesOfTheNextBlock) {
    PluginHarness h;
    ASSERT_NE(h.plug, nullptr);
    // Beyond the block: both stay queued, at 44 and far ahead.
    h.Block({On(60, 100, 300), On(62, 100, 1 << 30)});
    ASSERT_EQ(h.plug->GetMidiQueue().ToDo(), 2);
    ASSERT_TRUE(h.host.Setup(44100.0, 256));
    EXPECT_EQ(h.plug->GetMidiQueue().GetGrowthStep(), 512);
    // The one far ahead can never become due in the host's restarted stream.
    EXPECT_EQ(h.plug->GetMidiQueue().ToDo(), 1);
    EXPECT_EQ(h.plug->GetMidiQueue().Peek().mData1, 60);
    ASSERT_TRUE(h.host.Setup(44100.0, 1024));
    EXPECT_EQ(h.plug->GetMidiQueue().GetGrowthStep(), 1024);
    EXPECT_EQ(h.plug->GetMidiQueue().GetCapacity(), 1024);
}

TEST(VoxtrelReset, RoundsASceneSelectorLeftFractionalAndZeroesThePresetSelector) {
    PluginHarness h;
    ASSERT_NE(h.plug, nullptr);
    // Values written directly (no OnParamChange), as a VST 3 controller's own set does.
    h.plug->GetParam(Param::SceneSelector)->Set(2.995);
    h.plug->GetParam(Param::PresetSelector)->Set(17.0);
    h.host.Setup(44100.0, 256);
    EXPECT_EQ(h.Host(Param::SceneSelector), 3.0);
    EXPECT_EQ(h.Kernel(Param::SceneSelector), 3.0);
    EXPECT_EQ(h.Host(Param::PresetSelector), 0.0);
    EXPECT_EQ(h.Kernel(Param::PresetSelector), 0.0);
}

}  // namespace
