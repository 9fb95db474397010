// The tempo delay of slot 2: echo times from the tempo and the divisions, the
// feedback, the lowpass on what is heard, and the clearing of its lines.

#include <gtest/gtest.h>

#include <algorithm>

#include "EffectsTestUtil.h"

namespace {

using Params = std::vector<std::pair<int32_t, double>>;

// The delay chosen and heard, wet only, no feedback, widest lowpass.
Params EchoOnly(const Params& more) {
    Params p = {{Param::FXSlot2Selector, 2},
                {Param::FXSlot2DelayOffOn, 1},
                {Param::FXSlot2DelayDryWet, 1},
                {Param::FXSlot2DelayFeedback, 0},
                {Param::FXSlot2DelayCutoff, 1}};
    p.insert(p.end(), more.begin(), more.end());
    return p;
}

size_t FirstNonZero(const std::vector<StereoSample>& v, bool right) {
    for (size_t i = 0; i < v.size(); ++i) {
        if ((right ? v[i].right : v[i].left) != 0.0) return i;
    }
    return v.size();
}

double WindowSum(const std::vector<StereoSample>& v, size_t begin, size_t end) {
    double s = 0.0;
    for (size_t i = begin; i < end; ++i) s += v[i].left;
    return s;
}

bool LinesSilent(const KernelState* k, std::initializer_list<int32_t> ids) {
    for (int32_t id : ids) {
        const DelayLine& line = k->lines[id];
        for (int32_t i = 0; i < line.size; ++i) {
            if (line.memory[i] != 0.0) return false;
        }
    }
    return true;
}

constexpr double kWidestLowpass = 0.90675887;  // sin(2 pi 14080 / 44100)

}  // namespace

TEST(TempoDelay, EchoTimeFollowsTempoAndDivisions) {
    struct Case {
        const char* what;
        Params params;
        size_t left;  // sample of the first echo on each side
        size_t right;
        double leftHeight;  // the share of the impulse that the first echo sample reads
    };
    const Case cases[] = {
        {"a quarter at 120 BPM", {{Param::ClockGenTempoAmt, 0.5}}, 22050, 22050, 1.0},
        {"dotted left: three quarters of a beat, between two samples",
         {{Param::ClockGenTempoAmt, 0.5}, {Param::FXSlot2DelayTimeDivL, 1}},
         16537,
         22050,
         0.5},
        {"dotted right",
         {{Param::ClockGenTempoAmt, 0.5}, {Param::FXSlot2DelayTimeDivR, 1}},
         22050,
         16537,
         1.0},
        {"a division just below 1 is not dotted",
         {{Param::ClockGenTempoAmt, 0.5}, {Param::FXSlot2DelayTimeDivL, 0.999}},
         22050,
         22050,
         1.0},
        {"slowest own tempo, 40 BPM", {{Param::ClockGenTempoAmt, 0}}, 66150, 66150, 1.0},
        {"host tempo 60", {{Param::ClockGenTempoExtOffOn, 1}, {Param::HostTempoBpm, 60}}, 44100, 44100, 1.0},
        {"tempo 0 reads one sample back",
         {{Param::ClockGenTempoExtOffOn, 1}, {Param::HostTempoBpm, 0}},
         1,
         1,
         1.0},
        {"a beat beyond the line reads its maximum",
         {{Param::ClockGenTempoExtOffOn, 1}, {Param::HostTempoBpm, 5}},
         500000,
         500000,
         1.0},
    };
    for (const Case& c : cases) {
        EffectsRig rig;
        rig.Set(EchoOnly(c.params));
        const std::vector<StereoSample> out = rig.Run(Impulse(std::max(c.left, c.right) + 10));
        EXPECT_EQ(FirstNonZero(out, false), c.left) << c.what;
        EXPECT_EQ(FirstNonZero(out, true), c.right) << c.what;
        EXPECT_NEAR(out[c.left].left, c.leftHeight * kWidestLowpass, 1e-7) << c.what;
    }
}

TEST(TempoDelay, FeedbackRepeatsAndLowpass) {
    // Each echo is the previous one times the feedback; the lowpass shapes
    // every echo alike (its gain at 0 Hz is 1, so each echo keeps its sum).
    for (double feedback : {0.0, 0.5, 1.0}) {
        EffectsRig rig;
        rig.Set(EchoOnly({{Param::FXSlot2DelayFeedback, feedback}, {Param::FXSlot2DelayCutoff, 0.5}}));
        const std::vector<StereoSample> out = rig.Run(Impulse(22050 * 5));
        double expected = 1.0;
        for (size_t echo = 1; echo < 5; ++echo) {
            EXPECT_NEAR(WindowSum(out, 22050 * echo, 22050 * (echo + 1)), expected, 1e-9)
                << feedback << " echo " << echo;
            expected *= feedback;
        }
    }
    // The one-pole lowpass: c, then c(1 - c), ... with c = sin(2 pi fc / sr).
    struct Case {
        double cutoff;
        double c;
    };
    for (const Case k : {Case{0.0, 0.0019590418}, Case{0.5, 0.062648324}, Case{1.0, 0.90675887}}) {
        EffectsRig rig;
        rig.Set(EchoOnly({{Param::FXSlot2DelayCutoff, k.cutoff}}));
        const std::vector<StereoSample> out = rig.Run(Impulse(22053));
        const double c = out[22050].left;
        EXPECT_NEAR(c, k.c, 1e-7 * k.c) << k.cutoff;
        EXPECT_NEAR(out[22051].left, c * (1.0 - c), 1e-15) << k.cutoff;
        EXPECT_NEAR(out[22052].left, c * (1.0 - c) * (1.0 - c), 1e-15) << k.cutoff;
    }
}

TEST(TempoDelay, DryWetMixesInputAndEcho) {
    EffectsRig rig;
    rig.Set(EchoOnly({{Param::FXSlot2DelayDryWet, 0.25}}));
    const std::vector<StereoSample> out = rig.Run(Impulse(22051));
    EXPECT_EQ(out[0].left, 0.75);
    EXPECT_NEAR(out[22050].left, 0.25 * kWidestLowpass, 1e-7);
}

TEST(TempoDelay, PauseKeepsOrClearsTheEchoes) {
    // While off, the delay writes silence at its heads: a short pause keeps
    // the older echoes, a pause as long as the line clears it completely.
    struct Case {
        size_t pause;
        bool echoSurvives;
    };
    for (const Case c : {Case{100, true}, Case{600000, false}}) {
        EffectsRig rig;
        rig.Set(EchoOnly({{Param::ClockGenTempoExtOffOn, 1}, {Param::HostTempoBpm, 88.2}}));  // echo at 30000
        rig.Run(Impulse(1));
        rig.Set({{Param::FXSlot2DelayOffOn, 0}});
        rig.RunSilence(c.pause);
        EXPECT_EQ(LinesSilent(rig.k(), {kEchoLineL, kEchoLineR}), !c.echoSurvives) << c.pause;
        rig.Set({{Param::FXSlot2DelayOffOn, 1}});
        const std::vector<StereoSample> out = rig.RunSilence(30000);
        const bool heard = FirstNonZero(out, false) < out.size();
        EXPECT_EQ(heard, c.echoSurvives) << c.pause;
    }
}

TEST(TempoDelay, ReadsFixedPerCallMatchTheGeneralRead) {
    // The echo delays are clamped once per call; the samples must be those of
    // the general per-sample read, bit for bit (a dotted side reads between
    // two samples).
    std::vector<StereoSample> runs[2];
    for (int general = 0; general < 2; ++general) {
        EffectsRig rig;
        rig.Set(EchoOnly({{Param::FXSlot2DelayTimeDivL, 1},
                          {Param::FXSlot2DelayFeedback, 0.7},
                          {Param::ClockGenTempoAmt, 1},
                          {Param::FXSlot2DelayDryWet, 0.5}}));
        ASSERT_TRUE(rig.block.effects.echo.fixedReads);
        if (general == 1) rig.block.effects.echo.fixedReads = false;
        runs[general] = rig.Run(TestSignal(40000));
    }
    EXPECT_TRUE(SameBits(runs[0], runs[1]));
}
