// Chorus and flanger: the swept delay, its rates, its limits and the sign of
// the feedback.

#include <gtest/gtest.h>

#include <algorithm>

#include "EffectsTestUtil.h"

namespace {

struct Sweep {
    std::vector<double> left;  // delay read on each side, in samples
    std::vector<double> right;
};

// Runs a ramp x[n] = n through the chosen effect with no feedback. The lines
// are first filled with the ramp's earlier values, so every read finds
// history; since linear interpolation is exact on a ramp, each side's output
// x + tap = 2n - d gives the delay d read in that sample.
Sweep MeasureSweep(EffectsRig& rig, int32_t lineL, int32_t lineR, size_t frames) {
    constexpr size_t kHistory = 1000;
    KernelState* k = rig.k();
    for (size_t n = 0; n < kHistory; ++n) {
        WriteDelayLine(&k->lines[lineL], static_cast<double>(n));
        WriteDelayLine(&k->lines[lineR], static_cast<double>(n));
        AdvanceDelayClock(&k->delayClock);
    }
    Sweep sweep;
    for (size_t n = kHistory; n < kHistory + frames; ++n) {
        const double x = static_cast<double>(n);
        const StereoSample out = rig.StepSlotOne(x);
        sweep.left.push_back(2.0 * x - out.left);
        sweep.right.push_back(2.0 * x - out.right);
    }
    return sweep;
}

// Sample positions where the delay crosses `level` rising / falling.
std::vector<double> Crossings(const std::vector<double>& d, double level, bool rising) {
    std::vector<double> at;
    for (size_t i = 1; i < d.size(); ++i) {
        const bool crossed =
            rising ? (d[i - 1] < level && d[i] >= level) : (d[i - 1] > level && d[i] <= level);
        if (crossed) at.push_back(static_cast<double>(i - 1) + (level - d[i - 1]) / (d[i] - d[i - 1]));
    }
    return at;
}

// Mean distance between successive rising crossings of the centre.
double MeanPeriod(const std::vector<double>& d, double centre) {
    const std::vector<double> c = Crossings(d, centre, true);
    if (c.size() < 2) return 0.0;
    return (c.back() - c.front()) / static_cast<double>(c.size() - 1);
}

double SumOver(const std::vector<StereoSample>& v, size_t begin, size_t end) {
    double s = 0.0;
    for (size_t i = begin; i < end; ++i) s += v[i].left;
    return s;
}

}  // namespace

TEST(Chorus, SweepStartsAtTheTopAndRunsAtItsRates) {
    struct Case {
        double rateParam;
        double hz;
    };
    for (const Case c : {Case{1.0, 5.0}, Case{0.5, 2.75}, Case{0.0, 0.5}}) {
        EffectsRig rig;
        rig.Set({{Param::FXSlot1Selector, 2},
                 {Param::FXSlot1ChorusOffOn, 1},
                 {Param::FXSlot1ChorusFeedback, 0},
                 {Param::FXSlot1ChorusRate, c.rateParam},
                 {Param::FXSlot1ChorusBandwidth, 1},   // depth 20
                 {Param::FXSlot1ChorusCenter, 0.5}});  // centre 100.5
        const size_t frames = static_cast<size_t>(44100.0 * 2.2 / c.hz);
        const Sweep s = MeasureSweep(rig, kChorusLineL, kChorusLineR, frames);
        // Both modulators start at the top of the cosine.
        EXPECT_NEAR(s.left[0], 120.5, 1e-9);
        EXPECT_NEAR(s.right[0], 120.5, 1e-9);
        EXPECT_NEAR(*std::max_element(s.left.begin(), s.left.end()), 120.5, 1e-9);
        EXPECT_NEAR(*std::min_element(s.left.begin(), s.left.end()), 80.5, 1e-4);
        // The LFO increments are whole phase steps: a few parts in 10^5 off.
        const double period = 44100.0 / c.hz;  // samples
        EXPECT_NEAR(MeanPeriod(s.left, 100.5), period, period * 3e-5 + 0.5) << c.hz;
        EXPECT_NEAR(MeanPeriod(s.right, 100.5), period / 1.31, period * 3e-5 + 0.5) << c.hz;
    }
}

TEST(Chorus, DelaysBelowOneSampleReadOneSampleBack) {
    EffectsRig rig;
    rig.Set({{Param::FXSlot1Selector, 2},
             {Param::FXSlot1ChorusOffOn, 1},
             {Param::FXSlot1ChorusFeedback, 0},
             {Param::FXSlot1ChorusRate, 1},
             {Param::FXSlot1ChorusBandwidth, 1},
             {Param::FXSlot1ChorusCenter, 0}});
    // Centre 1, depth 20: the requested delay sweeps -19..21.
    const Sweep s = MeasureSweep(rig, kChorusLineL, kChorusLineR, 9000);
    EXPECT_EQ(*std::min_element(s.left.begin(), s.left.end()), 1.0);
    EXPECT_NEAR(*std::max_element(s.left.begin(), s.left.end()), 21.0, 1e-6);
    // The requested delay 1 + 20 l is below 1 for the lower half of each cycle.
    const size_t atOne = std::count(s.left.begin(), s.left.begin() + 8820, 1.0);
    EXPECT_NEAR(static_cast<double>(atOne) / 8820.0, 0.5, 0.01);
}

TEST(Flanger, SweepRunsAtItsRates) {
    EffectsRig rig;
    rig.Set({{Param::FXSlot1Selector, 3},
             {Param::FXSlot1FlangerOffOn, 1},
             {Param::FXSlot1FlangerFeedback, 0},
             {Param::FXSlot1FlangerRate, 1},          // 0.2 Hz
             {Param::FXSlot1FlangerBandwidth, 0.25},  // depth 100.075
             {Param::FXSlot1FlangerCenter, 0.5}});    // centre 205
    const Sweep s = MeasureSweep(rig, kFlangerLineL, kFlangerLineR, 180000);
    EXPECT_NEAR(s.left[0], 305.075, 1e-9);
    EXPECT_NEAR(s.right[0], 305.075, 1e-9);
    // From the top, a cosine falls through its centre after a quarter of a
    // period and rises through it after three quarters.
    const double leftHalf = Crossings(s.left, 205.0, true).at(0) - Crossings(s.left, 205.0, false).at(0);
    const double rightHalf = Crossings(s.right, 205.0, true).at(0) - Crossings(s.right, 205.0, false).at(0);
    EXPECT_NEAR(leftHalf, 44100.0 / 0.2 / 2.0, 5.0);
    EXPECT_NEAR(rightHalf, 44100.0 / 0.2 / 2.0 / 1.31, 5.0);
}

TEST(ModulatedDelays, FeedbackIsNegativeForChorusAndPositiveForFlanger) {
    struct Case {
        int32_t selector;
        std::vector<std::pair<int32_t, double>> params;
        double centre;  // samples
        double echoSign;
    };
    const Case cases[] = {
        {2,
         {{Param::FXSlot1ChorusOffOn, 1},
          {Param::FXSlot1ChorusFeedback, 1},
          {Param::FXSlot1ChorusBandwidth, 0},
          {Param::FXSlot1ChorusCenter, 0.5}},
         100.5,
         -1.0},
        {3,
         {{Param::FXSlot1FlangerOffOn, 1},
          {Param::FXSlot1FlangerFeedback, 1},
          {Param::FXSlot1FlangerBandwidth, 0},
          {Param::FXSlot1FlangerCenter, 0}},
         10.0,
         1.0},
    };
    for (const Case& c : cases) {
        EffectsRig rig;
        SetKernelParameter(rig.k(), Param::FXSlot1Selector, c.selector);
        for (auto [index, value] : c.params) SetKernelParameter(rig.k(), index, value);
        rig.NewCall();
        std::vector<StereoSample> out;
        for (double x : Impulse(400)) out.push_back(rig.StepSlotOne(x));
        // Each pass through the line brings back 0.7 of the last, with the
        // feedback's sign (the depth of 0.1 samples spreads each echo over
        // two samples but keeps its sum).
        const auto window = [&](double at) {
            return SumOver(out, static_cast<size_t>(at) - 3, static_cast<size_t>(at) + 4);
        };
        EXPECT_NEAR(window(c.centre), 1.0, 0.01) << c.selector;
        EXPECT_NEAR(window(2 * c.centre), 0.7 * c.echoSign, 0.01) << c.selector;
        EXPECT_NEAR(window(3 * c.centre), 0.49, 0.01) << c.selector;
    }
}

TEST(Chorus, SwitchedBackOnFindsItsOldLineContent) {
    EffectsRig rig;
    rig.Set({{Param::FXSlot1Selector, 2}, {Param::FXSlot1ChorusOffOn, 1}});
    for (double x : TestSignal(5000)) rig.StepSlotOne(x);
    const CosineOscillator lfo = rig.k()->chorusLfoL;
    rig.Set({{Param::FXSlot1ChorusOffOn, 0}});
    for (int i = 0; i < 50; ++i) {
        const StereoSample s = rig.StepSlotOne(0.25);
        ASSERT_EQ(s.left, 0.25);
        ASSERT_EQ(s.right, 0.25);
    }
    EXPECT_EQ(rig.k()->chorusLfoL.phase, lfo.phase);  // the LFO stood still
    rig.Set({{Param::FXSlot1ChorusOffOn, 1}});
    EXPECT_NE(rig.StepSlotOne(0.0).left, 0.0);
}
