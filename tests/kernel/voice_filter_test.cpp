// The voice after the oscillator: the ladder filter (solver, DC gain,
// self-oscillation, cutoff), the high-pass, the amplifier's accent and
// polarity, and what a closed voice keeps.

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "KernelTestUtil.h"
#include "kernel/VoiceStages.h"

using namespace kernel_test;

namespace {

constexpr double kRate = 44100.0;

// The ladder stage alone, at a fixed resonance and cutoff sum.
struct LadderRig {
    KernelPtr kernel = MakeKernel(kRate);
    BlockValues block{};
    SampleSignals signals{};

    LadderRig(double resonance, double cutoffSum) { Setup(resonance, cutoffSum); }
    // From rest, with new settings (reuses the kernel: creating one is slow under the sanitizers).
    void Setup(double resonance, double cutoffSum) {
        ResetKernel(kernel.get(), kRate, kKernelVectorSize);
        Set(kernel.get(), "FilterResonance_A", resonance);
        BlockSetup(kernel.get(), &block);
        signals = SampleSignals{};
        signals.cutoffBase = cutoffSum;  // the other cutoff terms stay 0
    }
    double Step(double x) { return LadderFilter(kernel.get(), block.voice, signals, x); }
};

// The four stage equations y = s + g * (coupling), solved as a tridiagonal
// system for a given ladder input u.
std::vector<double> SolveStages(const double s[4], double g, double u) {
    // Rows: diagonal 1 + 2g; first row: y1 - 2g(u - y1 + y2) form.
    double lower[4] = {0.0, -g, -g, -g};
    double diag[4] = {1.0 + 2.0 * g, 1.0 + 2.0 * g, 1.0 + 2.0 * g, 1.0 + 2.0 * g};
    double upper[4] = {-2.0 * g, -g, -g, 0.0};
    double rhs[4] = {s[0] + 2.0 * g * u, s[1], s[2], s[3]};
    for (int i = 1; i < 4; ++i) {
        const double m = lower[i] / diag[i - 1];
        diag[i] -= m * upper[i - 1];
        rhs[i] -= m * rhs[i - 1];
    }
    std::vector<double> y(4);
    y[3] = rhs[3] / diag[3];
    for (int i = 2; i >= 0; --i)
        y[static_cast<size_t>(i)] = (rhs[i] - upper[i] * y[static_cast<size_t>(i + 1)]) / diag[i];
    return y;
}

}  // namespace

// The closed-form solution matches a direct solve of the stage equations,
// with the ladder input saturated after the linearly predicted feedback.
TEST(LadderFilter, SolvesItsFourStageEquations) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> unit(0.0, 1.0), signal(-1.0, 1.0);
    LadderRig rig(0.0, 0.0);
    for (int trial = 0; trial < 200; ++trial) {
        const double resonance = unit(rng), c = unit(rng), x = signal(rng);
        rig.Setup(resonance, c);
        double s[4];
        for (double& v : s) v = signal(rng);
        for (int i = 0; i < 4; ++i) rig.kernel->voice.ladderStates[i] = s[i];
        rig.Step(x);

        const double fc = 13.75 * std::pow(2.0, 10.0 * (c * 0.9966 + 0.0541));
        const double g = fc / kRate * 3.1415926535898;
        const double r = resonance * 0.82;
        const double k = 20.0 * std::min(1.0, 0.1 * c * c * c * r + r);
        const double zero[4] = {0.0, 0.0, 0.0, 0.0};
        const double inputGain = SolveStages(zero, g, 1.0)[3];
        const double stateResponse = SolveStages(s, g, 0.0)[3];
        const double predicted = (x * inputGain + stateResponse) / (1.0 + inputGain * k);
        const double u = std::tanh(x - predicted * k);
        const std::vector<double> y = SolveStages(s, g, u);
        for (int i = 0; i < 4; ++i) {
            // Trapezoidal update: the new state is 2y - s.
            EXPECT_NEAR(rig.kernel->voice.ladderStates[i], 2.0 * y[static_cast<size_t>(i)] - s[i], 1e-12)
                << "trial " << trial << " stage " << i + 1;
        }
    }
}

// Without feedback a constant input of 1 settles the output stage at tanh(1)
// (the ladder's gain at 0 Hz is 1) and stages 3, 2, 1 at two, three and four
// times that, as the couplings ask; the DC blocker after it takes the output to 0.
TEST(LadderFilter, PassesDcAtUnityGainBeforeTheDcBlocker) {
    LadderRig rig(0.0, 0.5);
    double y = 0.0;
    for (int i = 0; i < 44100; ++i) y = rig.Step(1.0);
    const double expected[4] = {4.0, 3.0, 2.0, 1.0};
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(rig.kernel->voice.ladderStates[i], expected[i] * std::tanh(1.0), 1e-9);
    EXPECT_LT(std::fabs(y), 0.01);
}

// Kicked once, the filter rings on for good when its feedback passes the
// oscillation threshold (maximum resonance and a high cutoff), and dies away
// below it. The ringing frequency follows the cutoff.
TEST(LadderFilter, SelfOscillatesAtHighResonance) {
    struct Case {
        double resonance;
        double cutoffSum;
        bool rings;
    };
    const Case cases[] = {{1.0, 0.8, true},  {1.0, 0.9, true},  {1.0, 1.0, true},
                          {1.0, 0.5, false}, {0.9, 0.9, false}, {0.0, 0.9, false}};
    const int n = 2 * 44100;
    double previousHz = 0.0;
    for (const Case& c : cases) {
        LadderRig rig(c.resonance, c.cutoffSum);
        std::vector<double> y(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) y[static_cast<size_t>(i)] = rig.Step(i == 0 ? 0.5 : 0.0);
        const double early = Rms(Slice(y, 4410, 8820));
        const double late = Rms(Slice(y, n - 4410, n));
        if (c.rings) {
            EXPECT_GT(late, 0.05) << "resonance " << c.resonance << " cutoff " << c.cutoffSum;
            EXPECT_NEAR(late / early, 1.0, 0.05) << "resonance " << c.resonance << " cutoff " << c.cutoffSum;
            const double hz = FundamentalHz(Slice(y, n - 4096, n), kRate, 1000.0, 20000.0);
            EXPECT_GT(hz, previousHz) << "cutoff " << c.cutoffSum;
            previousHz = hz;
        } else {
            EXPECT_LT(late, 1e-6) << "resonance " << c.resonance << " cutoff " << c.cutoffSum;
        }
        for (double state : rig.kernel->voice.ladderStates) EXPECT_TRUE(std::isfinite(state));
    }
}

namespace {

// Renders a held key in key-play mode with extra settings; returns the left channel.
std::vector<double> RenderHeldKey(double note, std::initializer_list<std::pair<const char*, double>> settings,
                                  int frames) {
    SeedNoiseGenerator();
    KernelPtr k = MakeKernel(kRate);
    for (const auto& [name, value] : settings) Set(k.get(), name, value);
    HoldKey(k.get(), note);
    return Render(k.get(), frames).left;
}

// Share of the signal's harmonic amplitude above harmonic `split`, over the first `count` harmonics.
double HighShare(const std::vector<double>& x, double hz, int split, int count) {
    double low = 0.0, high = 0.0;
    for (int n = 1; n <= count; ++n) (n <= split ? low : high) += Magnitude(x, n * hz, kRate);
    return high / (low + high);
}

}  // namespace

TEST(VoiceFilter, CutoffMovesTheSpectrum) {
    const double cutoffs[] = {0.1, 0.4, 0.7, 1.0};
    double previous = -1.0;
    for (double cutoff : cutoffs) {
        const std::vector<double> x = RenderHeldKey(45, {{"FilterCutoff_A", cutoff}}, 16384);
        const double share = HighShare(Slice(x, 4096, 16384), 110.0, 3, 30);
        EXPECT_GT(share, previous + 0.05) << "cutoff " << cutoff;
        previous = share;
    }
}

// The adjustable high-pass: off at 0 (only the fixed DC blocker acts), a
// one-pole at 100 Hz at 1.
TEST(VoiceFilter, HighPassCutsBelowItsCutoff) {
    struct Case {
        double cutoff;
        double hz;
        double gain;
    };
    const Case cases[] = {{0.0, 27.5, 1.0},
                          {1.0, 27.5, 27.5 / std::hypot(27.5, 100.0)},
                          {1.0, 100.0, std::sqrt(0.5)},
                          {1.0, 1000.0, 1000.0 / std::hypot(1000.0, 100.0)},
                          {0.5, 50.0, std::sqrt(0.5)}};
    for (const Case& c : cases) {
        KernelPtr k = MakeKernel(kRate);
        Set(k.get(), "DcBlockFilterCutoff", c.cutoff);
        BlockValues block{};
        BlockSetup(k.get(), &block);
        std::vector<double> y(44100);
        for (size_t i = 0; i < y.size(); ++i) {
            const double x = std::sin(2.0 * 3.141592653589793 * c.hz * static_cast<double>(i) / kRate);
            y[i] = DcBlockFilter(k.get(), block.voice, x);
        }
        EXPECT_NEAR(Magnitude(Slice(y, 22050, 44100), c.hz, kRate), c.gain, 0.01)
            << "cutoff " << c.cutoff << " at " << c.hz << " Hz";
    }
}

// An accented step raises the amplifier gain and the cutoff (the filter
// envelope's part above 0.3137 is added to both).
TEST(VoiceAmp, AccentRaisesLevelAndCutoff) {
    auto renderStep = [](double accent) {
        SeedNoiseGenerator();
        KernelPtr k = MakeKernel(kRate);
        KernelState* kp = k.get();
        Set(kp, "SequencerMode", 1.0);
        Set(kp, "ClockGenTempoAmt", 0.0);
        Set(kp, "SequencerSteps_A", 1.0);
        Set(kp, "SeqGateStep01_A", 1.0);
        Set(kp, "SeqAccentStep01_A", accent);
        Set(kp, "FilterAmpAccentAmt_A", 1.0);
        Set(kp, "FilterCutoff_A", 0.3);
        HoldKey(kp, 45);
        return Slice(Render(kp, 4096).left, 256, 4096);
    };
    const std::vector<double> plain = renderStep(0.0);
    const std::vector<double> accented = renderStep(0.5);
    EXPECT_GT(Rms(accented), 1.3 * Rms(plain));
    EXPECT_GT(HighShare(accented, 110.0, 3, 30), HighShare(plain, 110.0, 3, 30) + 0.05);
}

// VCAPolarityInversion: 0 (the default) inverts, 1 leaves the voice as
// computed, 0.5 silences it.
TEST(VoiceAmp, PolaritySwitchInvertsTheVoice) {
    const std::vector<double> inverted = RenderHeldKey(45, {{"VCAPolarityInversion", 0.0}}, 4096);
    const std::vector<double> upright = RenderHeldKey(45, {{"VCAPolarityInversion", 1.0}}, 4096);
    const std::vector<double> silent = RenderHeldKey(45, {{"VCAPolarityInversion", 0.5}}, 4096);
    ASSERT_GT(Rms(upright), 0.01);
    for (size_t i = 0; i < upright.size(); ++i) {
        ASSERT_EQ(inverted[i], -upright[i]) << i;
        ASSERT_EQ(std::fabs(silent[i]), 0.0) << i;
    }
}

// A closed voice clears only the ladder's saturator; everything else stands
// still and goes on where it stood when the next note comes.
TEST(Voice, ClosedVoiceKeepsItsStateButClearsTheSaturator) {
    SeedNoiseGenerator();
    KernelPtr k = MakeKernel(kRate);
    KernelState* kp = k.get();
    HoldKey(kp, 57);
    Render(kp, 4410);
    Set(kp, "Voice00_NoteGate", 0.0);
    Render(kp, 4410);  // release ends well within this
    const VoiceState stopped = kp->voice;
    const double partial = kp->voice.partialPhases[2];
    Render(kp, 4410);
    EXPECT_EQ(kp->voice.lfoPhase, stopped.lfoPhase);
    EXPECT_EQ(kp->voice.driftPhase, stopped.driftPhase);
    EXPECT_EQ(kp->voice.oscPhase, stopped.oscPhase);
    EXPECT_EQ(kp->voice.partialPhases[2], partial);
    EXPECT_EQ(kp->voice.ladderStates[3], stopped.ladderStates[3]);
    EXPECT_EQ(kp->voice.ladderSaturator.previousInput, 0.0);
    EXPECT_EQ(kp->voice.ladderSaturator.shapedPrevious, 0.0);
    EXPECT_EQ(kp->voice.ladderSaturator.shapedMidpoint, 0.0);
    const uint32_t noiseBefore = kp->noise.value;
    Render(kp, 64);
    EXPECT_EQ(kp->noise.value, noiseBefore);  // a silent voice draws no noise

    Set(kp, "Voice00_NoteGate", 1.0);
    Render(kp, 1);
    EXPECT_NE(kp->voice.lfoPhase, stopped.lfoPhase);
    EXPECT_NEAR(kp->voice.lfoPhase, stopped.lfoPhase, 1e-3);  // continued, not restarted
}
