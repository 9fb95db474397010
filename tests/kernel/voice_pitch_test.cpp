// Pitch of the voice, measured from the rendered signal: key play, the
// pattern's step pitches in transpose mode, tuning, and the glide.

#include <gtest/gtest.h>

#include <cmath>

#include "KernelTestUtil.h"
#include "kernel/Stages.h"

using namespace kernel_test;

namespace {

constexpr double kRate = 44100.0;
// The drift moves the pitch by a few cents at most, and only after 1.16 s.
constexpr double kCentsTolerance = 3.0;

}  // namespace

TEST(VoicePitch, HeldKeySoundsAtItsFrequencyInKeyPlayMode) {
    struct Case {
        double note;
        double hz;
    };
    const Case cases[] = {{69, 440.0}, {57, 220.0}, {45, 110.0}, {81, 880.0}, {60, 261.6256}};
    for (const Case& c : cases) {
        SeedNoiseGenerator();
        KernelPtr k = MakeKernel(kRate);
        HoldKey(k.get(), c.note);
        const Stereo out = Render(k.get(), 8192);
        const double hz = FundamentalHz(Slice(out.left, 2048, 8192), kRate, 0.6 * c.hz, 1.6 * c.hz);
        EXPECT_NEAR(Cents(hz, c.hz), 0.0, kCentsTolerance)
            << "note " << c.note << " sounded at " << hz << " Hz";
        EXPECT_GT(Rms(out.left), 0.01) << "note " << c.note;
    }
}

TEST(VoicePitch, TuningShiftsThePitchByUpToAnOctave) {
    struct Case {
        double tuning;
        double cents;
    };
    const Case cases[] = {{1.0, 1200.0}, {-1.0, -1200.0}, {0.5, 600.0}, {1.0 / 12.0, 100.0}};
    for (const Case& c : cases) {
        SeedNoiseGenerator();
        KernelPtr k = MakeKernel(kRate);
        Set(k.get(), "MainTuning_A", c.tuning);
        HoldKey(k.get(), 57);
        const Stereo out = Render(k.get(), 8192);
        const double expectedHz = 220.0 * std::pow(2.0, c.cents / 1200.0);
        const double hz =
            FundamentalHz(Slice(out.left, 2048, 8192), kRate, 0.6 * expectedHz, 1.6 * expectedHz);
        EXPECT_NEAR(Cents(hz, 220.0), c.cents, kCentsTolerance) << "tuning " << c.tuning;
    }
}

// In transpose mode the held key transposes the pattern: each step sounds at
// the key plus its semitones (step pitch * 12, rounded) and octaves.
TEST(VoicePitch, TransposeModePlaysKeyPlusStepPitchAndOctave) {
    struct Case {
        double key;
        double stepPitch;
        double stepOctave;
        double cents;
    };
    const Case cases[] = {
        {69, 0.0, 0.0, 0.0},           {69, 0.0, 1.0, 1200.0}, {69, 0.0, -1.0, -1200.0},
        {69, 7.0 / 12.0, 0.0, 700.0},  {69, 0.26, 0.0, 300.0},  // 3.12 semitones round to 3
        {57, -5.0 / 12.0, 1.0, 700.0}, {57, 1.0, -1.0, 0.0},
    };
    for (const Case& c : cases) {
        SeedNoiseGenerator();
        KernelPtr k = MakeKernel(kRate);
        KernelState* kp = k.get();
        Set(kp, "SequencerMode", 1.0);
        Set(kp, "ClockGenTempoAmt", 0.0);       // 40 BPM
        Set(kp, "ClockGenBeatDivider_A", 2.0);  // one step lasts 33075 samples
        Set(kp, "SequencerSteps_A", 1.0);
        Set(kp, "SeqGateStep01_A", 1.0);
        Set(kp, "SeqPitchStep01_A", c.stepPitch);
        Set(kp, "SeqOctaveStep01_A", c.stepOctave);
        HoldKey(kp, c.key);
        const Stereo out = Render(kp, 12288);  // inside the first gate (half a step)
        const double keyHz = 440.0 * std::pow(2.0, (c.key - 69.0) / 12.0);
        const double expectedHz = keyHz * std::pow(2.0, c.cents / 1200.0);
        const double hz =
            FundamentalHz(Slice(out.left, 4096, 12288), kRate, 0.6 * expectedHz, 1.6 * expectedHz);
        EXPECT_NEAR(Cents(hz, keyHz), c.cents, kCentsTolerance)
            << "key " << c.key << " step pitch " << c.stepPitch << " octave " << c.stepOctave;
    }
}

// The step pitch moves with the step: a two-step pattern plays both pitches in turn.
TEST(VoicePitch, TransposeModeStepsThroughThePattern) {
    SeedNoiseGenerator();
    KernelPtr k = MakeKernel(kRate);
    KernelState* kp = k.get();
    Set(kp, "SequencerMode", 1.0);
    Set(kp, "ClockGenTempoAmt", 0.0);
    Set(kp, "ClockGenBeatDivider_A", 2.0);
    Set(kp, "SequencerSteps_A", 2.0);
    Set(kp, "SeqGateStep01_A", 1.0);
    Set(kp, "SeqGateStep02_A", 1.0);
    Set(kp, "SeqPitchStep02_A", 4.0 / 12.0);
    HoldKey(kp, 57);
    const int step = 33075;
    const Stereo out = Render(kp, 2 * step);
    const double first = FundamentalHz(Slice(out.left, 4096, 14336), kRate, 150.0, 400.0);
    const double second = FundamentalHz(Slice(out.left, step + 4096, step + 14336), kRate, 150.0, 400.0);
    EXPECT_NEAR(Cents(first, 220.0), 0.0, kCentsTolerance);
    EXPECT_NEAR(Cents(second, 220.0), 400.0, kCentsTolerance);
}

// The glide is a one-pole follower with a time constant of
// (OscSlideTime^3 * 0.35 + 0.01) s times the slide: after one time constant
// 1 - 1/e of the way is done; without a slide the pitch jumps.
TEST(VoiceGlide, ReachesItsTargetWithTheSlideTimeConstant) {
    struct Case {
        double slideTime;
        double slide;
        double seconds;  // time constant
    };
    const Case cases[] = {{1.0, 1.0, 0.36}, {0.5, 1.0, 0.05375}, {0.0, 1.0, 0.01}, {1.0, 0.5, 0.18}};
    for (const Case& c : cases) {
        KernelPtr k = MakeKernel(kRate);
        KernelState* kp = k.get();
        Set(kp, "OscSlideTime", c.slideTime);
        BlockValues block{};
        BlockSetup(kp, &block);
        kp->voice.glidedPitch = 0.4;
        SampleSignals s{};
        s.pitchTarget = 0.5;
        s.voiceSlide = c.slide;
        const int samples = static_cast<int>(std::lround(c.seconds * kRate));
        for (int i = 0; i < samples; ++i) GlideLfoPitch(kp, block, &s);
        const double done = (kp->voice.glidedPitch - 0.4) / 0.1;
        EXPECT_NEAR(done, 1.0 - std::exp(-1.0), 0.002)
            << "slide time " << c.slideTime << " slide " << c.slide;
        for (int i = 0; i < 6 * samples; ++i) GlideLfoPitch(kp, block, &s);
        EXPECT_NEAR(kp->voice.glidedPitch, 0.5, 0.1 * 0.003);
    }
}

TEST(VoiceGlide, WithoutSlideThePitchJumpsAtOnce) {
    KernelPtr k = MakeKernel(kRate);
    KernelState* kp = k.get();
    Set(kp, "OscSlideTime", 1.0);
    BlockValues block{};
    BlockSetup(kp, &block);
    kp->voice.glidedPitch = 0.4;
    SampleSignals s{};
    s.pitchTarget = 0.5;
    s.voiceSlide = 0.0;
    GlideLfoPitch(kp, block, &s);
    EXPECT_DOUBLE_EQ(kp->voice.glidedPitch, 0.5);
}

TEST(VoicePitch, StaysWithinThirteenHzAndTwentyKilohertz) {
    KernelPtr k = MakeKernel(kRate);
    KernelState* kp = k.get();
    Set(kp, "MainTuning_A", 1.0);
    BlockValues block{};
    BlockSetup(kp, &block);
    kp->voice.smoothedTuning = 0.1;
    SampleSignals s{};
    const double targets[] = {-5.0, -0.2, 0.3, 0.99, 1.2, 40.0};
    for (double target : targets) {
        s.pitchTarget = target;
        kp->voice.glidedPitch = target;
        GlideLfoPitch(kp, block, &s);
        EXPECT_GE(s.voicePitch, 0.0) << target;
        EXPECT_LE(s.voicePitch, 1.050636) << target;
    }
}

// The drift samples the noise at 0.43 Hz, first after 1.1628 s of running
// time: pitch takes the draw of that sample, cutoff the draw before it; both
// are smoothed over 1 s and scaled by 0.00015 (amount 0) to 0.0005 (amount 1).
TEST(VoiceDrift, SamplesNoiseAtPointFourThreeHertzAndScalesByTheAmount) {
    const double amounts[] = {0.0, 1.0};
    for (double amount : amounts) {
        SeedNoiseGenerator();
        KernelPtr k = MakeKernel(kRate);
        KernelState* kp = k.get();
        Set(kp, "ACSCmpDriftAmt", amount);
        BlockValues block{};
        BlockSetup(kp, &block);
        const double depth = 0.00015 + 0.00035 * amount;

        uint32_t state = 2;  // the generator's sequence, drawn alongside
        double previousDraw = 0.0, draw = 0.0;
        const int firstSampling = static_cast<int>(std::ceil(0.5 * kRate / 0.43));  // 1-based sample
        SampleSignals s{};
        for (int n = 1; n <= firstSampling + 2000; ++n) {
            previousDraw = draw;
            state = state * 1664525u + 1013904223u;
            draw = static_cast<double>(state & 0x7FFFFFu) * std::ldexp(1.0, -22) - 1.0;
            DriftAndCutoff(kp, block, &s);
            if (n < firstSampling) {
                ASSERT_EQ(s.pitchDrift, 0.0) << n;
                ASSERT_EQ(s.cutoffDrift, 0.0) << n;
            } else if (n == firstSampling) {
                EXPECT_EQ(kp->voice.heldPitchNoise, draw);
                EXPECT_EQ(kp->voice.heldCutoffNoise, previousDraw);
            }
        }
        EXPECT_NE(s.pitchDrift, 0.0);
        EXPECT_DOUBLE_EQ(s.pitchDrift, kp->voice.smoothedPitchNoise * depth) << "amount " << amount;
        EXPECT_DOUBLE_EQ(s.cutoffDrift, kp->voice.smoothedCutoffNoise * depth) << "amount " << amount;
    }
}
