// Routing through the two effect slots: what reaches which effect, which
// settings leave the dry path untouched, and the selector boundaries.

#include <gtest/gtest.h>

#include <cstring>

#include "EffectsTestUtil.h"

namespace {

using Params = std::vector<std::pair<int32_t, double>>;

constexpr size_t kFrames = 24000;  // past one echo at 120 BPM

std::vector<StereoSample> RunWith(const Params& params, size_t frames = kFrames) {
    EffectsRig rig;
    for (const auto& [index, value] : params) SetKernelParameter(rig.k(), index, value);
    rig.NewCall();
    return rig.Run(TestSignal(frames));
}

// Every effect of both slots switched on at its defaults.
Params AllSwitchesOn() {
    return {{Param::FXSlot1ChorusOffOn, 1},       {Param::FXSlot1FlangerOffOn, 1},
            {Param::FXSlot1TubeDistOffOn, 1},     {Param::FXSlot1TransistorDistOffOn, 1},
            {Param::FXSlot1FoldbackDistOffOn, 1}, {Param::FXSlot1BitcrushDistOffOn, 1},
            {Param::FXSlot2DelayOffOn, 1},        {Param::FXSlot2ReverbOffOn, 1}};
}

Params With(Params base, const Params& more) {
    base.insert(base.end(), more.begin(), more.end());
    return base;
}

}  // namespace

TEST(EffectRouting, DryPathIsBitIdenticalWhenNothingActs) {
    const std::vector<StereoSample> dry = RunWith({});
    // The dry path carries the voice unchanged to both sides.
    const std::vector<double> signal = TestSignal(kFrames);
    for (size_t i = 0; i < kFrames; ++i) {
        ASSERT_EQ(dry[i].left, signal[i]) << i;
        ASSERT_EQ(dry[i].right, signal[i]) << i;
    }

    struct Case {
        const char* what;
        Params params;
    };
    const Case cases[] = {
        {"every effect on, none chosen", AllSwitchesOn()},
        {"chorus chosen, switched off", {{Param::FXSlot1Selector, 2}}},
        {"flanger chosen, switched off", {{Param::FXSlot1Selector, 3}}},
        {"chorus on, flanger chosen and off", {{Param::FXSlot1Selector, 3}, {Param::FXSlot1ChorusOffOn, 1}}},
        {"delay chosen, switched off", {{Param::FXSlot2Selector, 2}, {Param::FXSlot2ReverbOffOn, 1}}},
        {"reverb chosen, switched off", {{Param::FXSlot2Selector, 3}, {Param::FXSlot2DelayOffOn, 1}}},
        {"delay running but held back", {{Param::FXSlot2Selector, 2}, {Param::FXSlot2DelayOffOn, 0.5}}},
        {"delay running, switch just below 1",
         {{Param::FXSlot2Selector, 2}, {Param::FXSlot2DelayOffOn, 0.999}}},
        {"reverb running but held back", {{Param::FXSlot2Selector, 3}, {Param::FXSlot2ReverbOffOn, 0.5}}},
    };
    for (const Case& c : cases) EXPECT_TRUE(SameBits(RunWith(c.params), dry)) << c.what;
}

TEST(EffectRouting, EachChosenEffectChangesTheSignal) {
    const std::vector<StereoSample> dry = RunWith({});
    for (double slotOne : {2.0, 3.0, 4.0, 5.0, 6.0, 7.0}) {
        EXPECT_FALSE(SameBits(RunWith(With(AllSwitchesOn(), {{Param::FXSlot1Selector, slotOne}})), dry))
            << slotOne;
    }
    for (double slotTwo : {2.0, 3.0}) {
        EXPECT_FALSE(SameBits(RunWith(With(AllSwitchesOn(), {{Param::FXSlot2Selector, slotTwo}})), dry))
            << slotTwo;
    }
}

TEST(EffectRouting, SelectorBoundaries) {
    // Slot 1 adds 0.01 before truncating; slot 2 truncates as it is.
    struct Case {
        int32_t selector;
        double value;
        double sameAs;  // the whole-number setting it must sound like
    };
    const Case cases[] = {
        {Param::FXSlot1Selector, 1.98, 1},  {Param::FXSlot1Selector, 1.99, 2},
        {Param::FXSlot1Selector, 2.5, 2},   {Param::FXSlot1Selector, 6.98, 6},
        {Param::FXSlot1Selector, 6.995, 7}, {Param::FXSlot2Selector, 1.999, 1},
        {Param::FXSlot2Selector, 2.0, 2},   {Param::FXSlot2Selector, 2.999, 2},
        {Param::FXSlot2Selector, 3.0, 3},
    };
    for (const Case& c : cases) {
        const auto got = RunWith(With(AllSwitchesOn(), {{c.selector, c.value}}));
        const auto want = RunWith(With(AllSwitchesOn(), {{c.selector, c.sameAs}}));
        EXPECT_TRUE(SameBits(got, want)) << c.selector << " at " << c.value;
    }
    EffectsRig rig;
    rig.Set({{Param::FXSlot1Selector, 1.99}, {Param::FXSlot2Selector, 2.999}});
    EXPECT_EQ(rig.block.effects.route, 2);
    EXPECT_EQ(rig.block.effects.path, 2);
}

TEST(EffectRouting, SwitchValuesActDifferentlyPerSlot) {
    // Any slot-1 switch value but 0 acts; slot 2 is heard only at exactly 1.
    const std::vector<StereoSample> dry = RunWith({});
    const auto chorusHalf = RunWith({{Param::FXSlot1Selector, 2}, {Param::FXSlot1ChorusOffOn, 0.5}});
    const auto chorusFull = RunWith({{Param::FXSlot1Selector, 2}, {Param::FXSlot1ChorusOffOn, 1}});
    EXPECT_TRUE(SameBits(chorusHalf, chorusFull));
    EXPECT_FALSE(SameBits(chorusHalf, dry));
}

TEST(EffectRouting, HeldBackDelayFillsItsLinesAndIsHeardAtOnceAtOne) {
    // 120 BPM, a beat is 22050 samples: an impulse, held back for 10000
    // samples, then heard: its echo arrives on time.
    EffectsRig rig;
    rig.Set({{Param::FXSlot2Selector, 2},
             {Param::FXSlot2DelayOffOn, 0.5},
             {Param::FXSlot2DelayDryWet, 1},
             {Param::FXSlot2DelayCutoff, 1}});
    std::vector<StereoSample> held = rig.Run(Impulse(10000));
    EXPECT_EQ(held[0].left, 1.0);  // dry, exactly
    for (size_t i = 1; i < held.size(); ++i) ASSERT_EQ(held[i].left, 0.0) << i;
    rig.Set({{Param::FXSlot2DelayOffOn, 1}});
    std::vector<StereoSample> heard = rig.RunSilence(13000);
    EXPECT_EQ(heard[12049].left, 0.0);
    EXPECT_GT(heard[12050].left, 0.5);  // sample 22050 of the run
}

TEST(EffectRouting, DistortionResidueStaysInTheSumAfterASwitch) {
    EffectsRig rig;
    rig.Set({{Param::FXSlot1Selector, 4}, {Param::FXSlot1TubeDistOffOn, 1}, {Param::FXSlot1ChorusOffOn, 1}});
    rig.Run(std::vector<double>(2000, 0.5));
    // Chorus chosen, voice silent: what is left is the tube's DC-blocker
    // residue, dying away by 0.9997 per sample.
    rig.Set({{Param::FXSlot1Selector, 2}});
    const std::vector<StereoSample> after = rig.RunSilence(3000);
    EXPECT_NE(after[2500].left, 0.0);
    EXPECT_NEAR(after[2500].left / after[2499].left, 0.9997, 1e-12);
    EXPECT_EQ(after[2500].left, after[2500].right);
}

TEST(EffectRouting, NonFiniteVoiceCountsAsSilence) {
    EffectsRig rig;
    rig.Set(With(AllSwitchesOn(), {{Param::FXSlot1Selector, 2}, {Param::FXSlot2Selector, 3}}));
    rig.Run(TestSignal(2000));
    for (double bad : {std::nan(""), double(INFINITY), -double(INFINITY), 0x1p1023}) rig.Step(bad);
    for (const StereoSample& s : rig.Run(TestSignal(20000))) {
        ASSERT_TRUE(std::isfinite(s.left) && std::isfinite(s.right));
    }
}
