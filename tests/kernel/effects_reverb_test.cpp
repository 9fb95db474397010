// The reverb of slot 2: its lengths, the decay of its tail by size and
// damping, the allpass chains that carry the input, and the width.

#include <gtest/gtest.h>

#include "EffectsTestUtil.h"

namespace {

using Params = std::vector<std::pair<int32_t, double>>;

// The reverb chosen and heard, wet only.
Params ReverbOnly(const Params& more) {
    Params p = {{Param::FXSlot2Selector, 3}, {Param::FXSlot2ReverbOffOn, 1}, {Param::FXSlot2ReverbDryWet, 1}};
    p.insert(p.end(), more.begin(), more.end());
    return p;
}

std::vector<StereoSample> ImpulseResponse(const Params& params, size_t frames) {
    EffectsRig rig;
    rig.Set(ReverbOnly(params));
    return rig.Run(Impulse(frames));
}

constexpr size_t kHalfSecond = 22050;

}  // namespace

TEST(Reverb, LengthsFollowTheSize) {
    struct Case {
        double size;
        double base;  // B, samples
        double unit;  // allpass unit u
    };
    for (const Case c : {Case{0.0, 6485.29, 3}, Case{0.5, 9727.94, 5}, Case{1.0, 12970.59, 6}}) {
        EffectsRig rig;
        rig.Set(ReverbOnly({{Param::FXSlot2ReverbSize, c.size}, {Param::FXSlot2ReverbWidth, 0}}));
        const ReverbBlock& r = rig.block.effects.reverb;
        EXPECT_NEAR(r.lineDelay[0], c.base, 0.01) << c.size;
        EXPECT_NEAR(r.tapDelay[3], c.base + 5.0, 0.01) << c.size;
        // At width 0 both sides share the stage lengths 159, 562 and 410 units.
        const double units[3] = {159, 562, 410};
        for (int i = 0; i < 3; ++i) {
            EXPECT_DOUBLE_EQ(r.allpassL[i], units[i] * c.unit) << c.size;
            EXPECT_DOUBLE_EQ(r.allpassR[i], units[i] * c.unit) << c.size;
        }
    }
}

TEST(Reverb, TailDecaysAtTheRateTheSizeSets) {
    // Undamped, each pass through a network line loses what the decay time
    // T60 = size * 19.9 + 0.1 s asks: 60 dB in T60, so from one second to the
    // next the tail's energy falls by 0.001^(2 / T60). Measured below 500 Hz:
    // the interpolated reads also soften the highest frequencies a little on
    // every pass.
    constexpr size_t kSecond = 2 * kHalfSecond;
    const auto lowEnergy = [](const std::vector<StereoSample>& v, size_t begin, size_t end) {
        double state = 0.0, e = 0.0;
        for (size_t i = 0; i < end; ++i) {
            state += (v[i].left - state) * 0.07;  // one-pole lowpass near 500 Hz
            if (i >= begin) e += state * state;
        }
        return e;
    };
    for (double size : {0.5, 1.0}) {
        const double t60 = size * 19.9 + 0.1;
        const auto out = ImpulseResponse({{Param::FXSlot2ReverbSize, size}}, 3 * kSecond);
        const double rate =
            std::log(lowEnergy(out, 2 * kSecond, 3 * kSecond) / lowEnergy(out, kSecond, 2 * kSecond));
        EXPECT_NEAR(rate / (2.0 * std::log(0.001) / t60), 1.0, 0.15) << size;
    }
    // The smallest room (T60 0.1 s) is all but gone after half a second.
    const auto small = ImpulseResponse({{Param::FXSlot2ReverbSize, 0}}, 2 * kHalfSecond);
    const auto large = ImpulseResponse({{Param::FXSlot2ReverbSize, 1}}, 2 * kHalfSecond);
    EXPECT_LT(Energy(small, kHalfSecond, 2 * kHalfSecond),
              1e-3 * Energy(large, kHalfSecond, 2 * kHalfSecond));
}

TEST(Reverb, DampingShortensTheTailAndFullDampingSilencesTheNetwork) {
    double tail[3];
    const double damping[3] = {0.0, 0.7, 1.0};
    for (int i = 0; i < 3; ++i) {
        const auto out = ImpulseResponse(
            {{Param::FXSlot2ReverbSize, 1}, {Param::FXSlot2ReverbDamp, damping[i]}}, 4 * kHalfSecond);
        tail[i] = Energy(out, 3 * kHalfSecond, 4 * kHalfSecond);
    }
    EXPECT_LT(tail[1], 0.5 * tail[0]);
    // At full damping every line's lowpass holds its start value 0: only the
    // output allpasses still ring.
    EXPECT_LT(tail[2], 1e-4 * tail[0]);
}

TEST(Reverb, OutputAllpassesCarryTheInput) {
    // Fully wet, the first sample is the impulse through the three allpass
    // stages: 0.75 * 0.625 * 0.625.
    const auto wet = ImpulseResponse({}, 2);
    EXPECT_EQ(wet[0].left, 0.29296875);
    EXPECT_EQ(wet[0].right, 0.29296875);
    // Fully dry, the reverb passes its input as it is.
    EffectsRig rig;
    rig.Set(ReverbOnly({{Param::FXSlot2ReverbDryWet, 0}}));
    const std::vector<double> signal = TestSignal(5000);
    const std::vector<StereoSample> dry = rig.Run(signal);
    for (size_t i = 0; i < signal.size(); ++i) ASSERT_EQ(dry[i].left, signal[i]) << i;
}

TEST(Reverb, WidthSplitsTheSides) {
    const auto narrow = ImpulseResponse({{Param::FXSlot2ReverbWidth, 0}}, kHalfSecond);
    for (const StereoSample& s : narrow) ASSERT_EQ(s.left, s.right);
    const auto wide = ImpulseResponse({{Param::FXSlot2ReverbWidth, 1}}, kHalfSecond);
    double difference = 0.0;
    for (const StereoSample& s : wide) difference += (s.left - s.right) * (s.left - s.right);
    EXPECT_GT(difference, 0.01 * Energy(wide, 0, wide.size()));
}

TEST(Reverb, LongPauseSilencesAllTwelveLines) {
    EffectsRig rig;
    rig.Set(ReverbOnly({{Param::FXSlot2ReverbSize, 1}}));
    rig.Run(TestSignal(5000));
    rig.Set({{Param::FXSlot2ReverbOffOn, 0}});
    rig.RunSilence(70000);  // longer than the longest of its lines (65536)
    for (int32_t id = kReverbAllpassL2; id <= kReverbFdnLine2; ++id) {
        const DelayLine& line = rig.k()->lines[id];
        for (int32_t i = 0; i < line.size; ++i) ASSERT_EQ(line.memory[i], 0.0) << id << " at " << i;
    }
    for (double h : rig.k()->effects.reverbDampStates) EXPECT_EQ(h, 0.0);
    // Switched on again, it starts from silence.
    rig.Set({{Param::FXSlot2ReverbOffOn, 1}});
    EXPECT_EQ(rig.Step(0.0).left, 0.0);
}

TEST(Reverb, ReadsFixedPerCallMatchTheGeneralRead) {
    // Slot 2 clamps its read delays once per call; the samples must be those
    // of the general per-sample read, bit for bit, at any rate.
    for (double rate : {44100.0, 48000.0}) {
        std::vector<StereoSample> runs[2];
        for (int general = 0; general < 2; ++general) {
            EffectsRig rig(rate);
            rig.Set(ReverbOnly({{Param::FXSlot2ReverbSize, 1},
                                {Param::FXSlot2ReverbDamp, 0.3},
                                {Param::FXSlot2ReverbDryWet, 0.5}}));
            ASSERT_TRUE(rig.block.effects.reverb.fixedReads);
            if (general == 1) rig.block.effects.reverb.fixedReads = false;
            runs[general] = rig.Run(TestSignal(20000, rate));
        }
        EXPECT_TRUE(SameBits(runs[0], runs[1])) << rate;
    }
}
