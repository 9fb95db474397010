// Clock timing in samples, step counting, pitch targets and the key window.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "StageTestUtil.h"

namespace {

// This records per-sample sequencer output from one run. Step starts and counters are stored in
// step, and signals only when requested.
struct Trace {
    std::vector<int> stepStarts;      // sample indices of the step starts
    std::vector<int> counters;        // step counter after each step start
    std::vector<SampleSignals> signals;
};

// Runs the first three stages for `frames` samples at the current parameters.
Trace RunSequencer(KernelState* k, int frames, bool keepSignals = false) {
    Trace t;
    // One block setup serves every frame of the run, so a parameter change takes effect only on a
    // later call.
    const BlockValues block = SetupBlock(k);
    for (int i = 0; i < frames; ++i) {
        const SampleSignals s = RunSequencerSample(k, block);
        if (s.stepStart) {
            t.stepStarts.push_back(i);
            t.counters.push_back(static_cast<int>(k->sequencer.stepCounter));
        }
        if (keepSignals) t.signals.push_back(s);
    }
    return t;
}

std::vector<int> Intervals(const std::vector<int>& starts) {
    std::vector<int> d;
    for (size_t i = 1; i < starts.size(); ++i) d.push_back(starts[i] - starts[i - 1]);
    return d;
}

// A tempo amount of 0.5 gives 120 BPM, halfway between the 40 and 200 that amounts 0 and 1 give in
// TempoSources.
KernelPtr KernelWithHeldKey(double tempoAmt = 0.5) {
    KernelPtr k = MakeKernel();
    SetParams(k.get(), {{Param::ClockGenTempoAmt, tempoAmt}, {Param::Voice00_NoteGate, 1},
                        {Param::SequencerMode, 1}, {Param::SequencerSteps_A, 16}});
    return k;
}

}  // namespace

TEST(ClockGenerator, StepLengthsInSamples) {
    struct Case { const char* what; double divider, mode, swing; double samplesPerStep; };
    // A sixteenth at 120 BPM is 44100 × 60 / 120 / 4 = 5512.5 samples. Divider 2 doubles it, 1.5
    // scales it unrounded to 8268.75, and triplets make it 4/3 longer, 7350.
    const Case cases[] = {
        {"120 BPM sixteenths", 1, 0, 0, 5512.5},
        {"divider 2", 2, 0, 0, 11025},
        {"divider 1.5 is not rounded", 1.5, 0, 0, 8268.75},
        {"triplets", 1, 1, 0, 7350},
        {"mode 0.999 is not triplets", 1, 0.999, 0, 5512.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KernelPtr k = KernelWithHeldKey();
        SetParams(k.get(), {{Param::ClockGenBeatDivider_A, c.divider}, {Param::ClockGenMode_A, c.mode}});
        // Running 8.5 steps of samples gives nine step starts, the first at sample 1.
        const Trace t = RunSequencer(k.get(), static_cast<int>(c.samplesPerStep * 8.5), true);
        EXPECT_DOUBLE_EQ(t.signals.front().samplesPerStep, c.samplesPerStep);
        ASSERT_EQ(t.stepStarts.size(), 9u);
        EXPECT_EQ(t.stepStarts.front(), 1);  // one sample after the key
        // Whole steps on average, each within one sample of the exact length.
        EXPECT_NEAR((t.stepStarts.back() - t.stepStarts.front()) / 8.0, c.samplesPerStep, 0.5);
        for (int d : Intervals(t.stepStarts)) EXPECT_NEAR(d, c.samplesPerStep, 1.0);
    }
}

TEST(ClockGenerator, TempoSources) {
    struct Case { double amt, ext, host, tempo; };
    // The external switch blends toward the host tempo. With ext 0.5, the internal 120 and host 90
    // average to 105.
    const Case cases[] = {{0, 0, 90, 40}, {1, 0, 90, 200}, {0.5, 1, 90, 90}, {0.5, 0.5, 90, 105}};
    for (const Case& c : cases) {
        KernelPtr k = MakeKernel();
        SetParams(k.get(), {{Param::ClockGenTempoAmt, c.amt}, {Param::ClockGenTempoExtOffOn, c.ext},
                            {Param::HostTempoBpm, c.host}});
        EXPECT_DOUBLE_EQ(SetupBlock(k.get()).clockTempo, c.tempo);
    }
}

TEST(ClockGenerator, SwingDelaysEverySecondPulse) {
    KernelPtr k = KernelWithHeldKey();
    SetKernelParameter(k.get(), Param::ClockGenSwingAmt_A, 1.0);
    const Trace t = RunSequencer(k.get(), 5 * 5513);
    ASSERT_GE(t.stepStarts.size(), 5u);
    // Pulse rises at 0, 5512.5, 11025, ... ; odd pulses start one sample late,
    // even ones 1837 samples late (5512.5 * 0.3333 truncated).
    EXPECT_EQ(t.stepStarts[0], 1);
    EXPECT_NEAR(t.stepStarts[1], 5513 + 1837, 1);
    EXPECT_NEAR(t.stepStarts[2], 11025 + 1, 1);
    EXPECT_NEAR(t.stepStarts[3], 16538 + 1837, 1);

    // Triplet mode ignores the swing amount.
    KernelPtr tri = KernelWithHeldKey();
    SetParams(tri.get(), {{Param::ClockGenSwingAmt_A, 1.0}, {Param::ClockGenMode_A, 1.0}});
    // Every interval stays at the triplet length of 7350, with no long-short alternation.
    for (int d : Intervals(RunSequencer(tri.get(), 7350 * 4).stepStarts)) EXPECT_NEAR(d, 7350, 1);
}

TEST(ClockGenerator, BarPulseRestartsTheStep) {
    KernelPtr k = KernelWithHeldKey();
    // 4 × 5512 + 2000 = 24048 samples falls inside the fifth step, which starts near 22051.
    const int midStep5 = 4 * 5512 + 2000;
    RunSequencer(k.get(), midStep5);
    EXPECT_EQ(k->sequencer.stepCounter, 5);
    // Raising the bar pulse mid-step starts a new step two samples later, and the counter moves
    // from 5 to 6.
    SetKernelParameter(k.get(), Param::HostBarStartPulse, 0.3);
    const Trace t = RunSequencer(k.get(), 10);
    ASSERT_EQ(t.stepStarts.size(), 1u);
    EXPECT_EQ(t.stepStarts[0], 2);  // two samples after the rise
    EXPECT_EQ(t.counters[0], 6);
}

TEST(StepSequencer, StepCountsWrap) {
    struct Case { double steps; std::vector<int> counters; };
    // A step count of 3.5 truncates to 3, and a count of 1 repeats step 1. Running 6.5 steps of
    // samples yields seven step starts.
    const Case cases[] = {{3, {1, 2, 3, 1, 2, 3, 1}}, {3.5, {1, 2, 3, 1, 2, 3, 1}}, {1, {1, 1, 1, 1, 1, 1, 1}},
                          {16, {1, 2, 3, 4, 5, 6, 7}}};
    for (const Case& c : cases) {
        KernelPtr k = KernelWithHeldKey();
        SetKernelParameter(k.get(), Param::SequencerSteps_A, c.steps);
        const Trace t = RunSequencer(k.get(), static_cast<int>(5512.5 * 6.5));
        EXPECT_EQ(t.counters, c.counters) << c.steps;
    }
    // Releasing the key stops the counter and, in a pattern mode, the gate at once.
    KernelPtr k = KernelWithHeldKey();
    SetKernelParameter(k.get(), Param::SeqGateStep01_A, 1.0);
    RunSequencer(k.get(), 100);
    SetKernelParameter(k.get(), Param::Voice00_NoteGate, 0);
    // One sample after release, the gate is already 0 and the counter is back to 0.
    const Trace t = RunSequencer(k.get(), 1, true);
    EXPECT_EQ(t.signals[0].voiceGate, 0.0);
    EXPECT_EQ(k->sequencer.stepCounter, 0);
}

TEST(StepSequencer, PitchTargetsPerMode) {
    const double key69 = 0.5;  // 440 Hz is 32 x 13.75 Hz: five octaves
    struct Case { const char* what; double mode, pitch, octave; double target; };
    // Pitch runs at 0.1 per octave, so a semitone is 0.1/12. A step pitch times 12 gives
    // semitones, rounded half away from zero: 0.54 × 12 = 6.48 becomes 6, and 0.125 × 12 = 1.5
    // becomes 2. The octave amount adds 0.1 per unit without quantising.
    const Case cases[] = {
        {"key play: the key", 0, 0.5, 1, key69},
        {"transpose: 6 semitones", 1, 0.5, 0, key69 + 0.05},
        {"transpose: 0.54 still 6", 1, 0.54, 0, key69 + 0.05},
        {"transpose: 0.125 rounds away to 2", 1, 0.125, 0, key69 + 2 * 0.083333333333333 * 0.1},
        {"transpose: -0.125 rounds away to -2", 1, -0.125, 0, key69 - 2 * 0.083333333333333 * 0.1},
        {"transpose: octave up", 1, 0, 1, key69 + 0.1},
        {"transpose: half octave unquantised", 1, 0, 0.5, key69 + 0.05},
        {"key window: fixed base", 2, 0, 0, 0.40000000008484},
        {"key window: plus offset", 2, 0.5, 0, 0.40000000008484 + 0.05},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KernelPtr k = KernelWithHeldKey();
        // Key window mode uses key 60 so that the key falls inside window 60..67.
        SetParams(k.get(), {{Param::SequencerMode, c.mode}, {Param::Voice00_NoteNumber, c.mode == 2 ? 60 : 69},
                            {Param::SeqPitchStep01_A, c.pitch}, {Param::SeqOctaveStep01_A, c.octave},
                            {Param::SeqGateStep01_A, 1}});
        const Trace t = RunSequencer(k.get(), 10, true);
        EXPECT_NEAR(t.signals.back().pitchTarget, c.target, 1e-9);
        EXPECT_EQ(t.signals.back().voiceGate, 1.0);
    }
    // A fractional note number gives a fractional key pitch in key play mode.
    KernelPtr k = KernelWithHeldKey();
    SetParams(k.get(), {{Param::SequencerMode, 0}, {Param::Voice00_NoteNumber, 69.5}});
    // Half a semitone above key 69 adds 0.5 × 0.1 / 12 = 0.5/120.
    EXPECT_NEAR(RunSequencer(k.get(), 2, true).signals.back().pitchTarget, key69 + 0.5 / 120.0, 1e-6);
}

TEST(StepSequencer, GateAccentAndSlideLengths) {
    KernelPtr k = KernelWithHeldKey();
    SetParams(k.get(), {{Param::SeqGateStep01_A, 1}, {Param::SeqAccentStep01_A, 0.25}, {Param::SeqSlideStep01_A, 0},
                        {Param::SeqGateStep02_A, 0.5}, {Param::SeqSlideStep02_A, 1}, {Param::SequencerSteps_A, 2}});
    const Trace t = RunSequencer(k.get(), 11030, true);
    int gate1 = 0, accent1 = 0, gate2 = 0;
    double gate2Level = 0;
    for (int i = 1; i < 5513; ++i) {
        gate1 += t.signals[i].voiceGate > 0;
        accent1 += t.signals[i].voiceAccent > 0;
    }
    for (int i = 5513; i < 11026; ++i) {
        gate2 += t.signals[i].voiceGate > 0;
        if (t.signals[i].voiceGate > 0) gate2Level = t.signals[i].voiceGate;
    }
    EXPECT_NEAR(gate1, 5512.5 / 2, 1);     // slide 0: half a step
    EXPECT_NEAR(accent1, 5512.5 / 4, 1);   // accent 0.25 of a step
    EXPECT_NEAR(gate2, 5512.5, 1);         // slide 1: the whole step
    EXPECT_EQ(gate2Level, 0.5);            // a fractional gate passes through
    // Step 2's slide reaches the voice half a step late.
    EXPECT_EQ(t.signals[5513 + 1000].voiceSlide, 0.0);
    EXPECT_EQ(t.signals[5513 + 3500].voiceSlide, 1.0);
}

TEST(StepSequencer, VelocityAccentAndSlideInKeyPlay) {
    struct Case { double velocity; bool accent, slide; };
    // Each velocity maps to its own accent and slide pair. Both last under half a step, so they
    // are off again by sample 2900.
    const Case cases[] = {{99, false, false}, {105, false, true}, {115, true, false}, {127, true, true}};
    for (const Case& c : cases) {
        KernelPtr k = KernelWithHeldKey();
        SetParams(k.get(), {{Param::SequencerMode, 0}, {Param::Voice00_NoteVelocity, c.velocity}});
        const Trace t = RunSequencer(k.get(), 3000, true);
        EXPECT_EQ(t.signals[10].voiceAccent, c.accent ? 1.0 : 0.0) << c.velocity;
        EXPECT_EQ(t.signals[10].voiceSlide, c.slide ? 1.0 : 0.0) << c.velocity;
        EXPECT_EQ(t.signals[2900].voiceAccent, 0.0) << c.velocity;  // half a step is 2756 samples
        EXPECT_EQ(t.signals[10].voiceGate, 1.0);
    }
    // The same flag again starts nothing until a velocity clears it.
    KernelPtr k = KernelWithHeldKey();
    SetParams(k.get(), {{Param::SequencerMode, 0}, {Param::Voice00_NoteVelocity, 115}});
    RunSequencer(k.get(), 3000);
    // Velocity 118 carries the same flag as 115, so no new accent starts. The accent returns only
    // after velocity 50 clears the flag.
    SetKernelParameter(k.get(), Param::Voice00_NoteVelocity, 118);
    EXPECT_EQ(RunSequencer(k.get(), 2, true).signals[1].voiceAccent, 0.0);
    SetKernelParameter(k.get(), Param::Voice00_NoteVelocity, 50);
    RunSequencer(k.get(), 1);
    SetKernelParameter(k.get(), Param::Voice00_NoteVelocity, 118);
    EXPECT_EQ(RunSequencer(k.get(), 2, true).signals[1].voiceAccent, 1.0);
}

TEST(PatternSelect, SceneBankOutsideTheKeyWindowMode) {
    // The scene selector is truncated to a bank: 6.99 gives 6.
    const std::pair<double, int> cases[] = {{0, 0}, {3, 3}, {6.99, 6}, {7, 7}};
    for (auto [scene, bank] : cases) {
        KernelPtr k = KernelWithHeldKey();
        SetKernelParameter(k.get(), Param::SceneSelector, scene);
        EXPECT_EQ(RunSequencer(k.get(), 1, true).signals[0].bank, bank) << scene;
    }
    KernelPtr k = KernelWithHeldKey();
    SetParams(k.get(), {{Param::SequencerMode, 1.999}, {Param::SceneSelector, 2}});
    EXPECT_EQ(RunSequencer(k.get(), 1, true).signals[0].bank, 2);  // 1.999 is not the key-window mode
}

TEST(PatternSelect, KeyWindowChoosesAndGatesTheBank) {
    KernelPtr k = KernelWithHeldKey();
    SetParams(k.get(), {{Param::SequencerMode, 2}, {Param::SceneSelector, 5}});
    struct Step { double key, gate, windowSet; int bank, keyGate; };
    // In window set s, keys 60 + 12s through 67 + 12s choose banks A..H by offset, with the set
    // truncated (1.5 becomes 1). A key outside the window keeps the last bank and closes the key
    // gate.
    const Step steps[] = {
        {62, 1, 0, 2, 1},  // key 62 in 60..67: bank C
        {70, 1, 0, 2, 0},  // outside: bank kept, gate closed
        {60, 1, 0, 0, 1},  // bank A
        {67, 1, 0, 7, 1},  // bank H
        {68, 1, 0, 7, 0},  {59, 1, 0, 7, 0},
        {74, 1, 1.5, 2, 1},  // set 1: window 72..79
        {84, 1, 2, 0, 1},    // set 2: window 84..91
        {60, 1, 0.7, 0, 1},  // set 0.7 truncates to 0: window 60..67
    };
    for (const Step& st : steps) {
        SetParams(k.get(), {{Param::Voice00_NoteNumber, st.key}, {Param::Voice00_NoteGate, st.gate},
                            {Param::SequencerKtgSet, st.windowSet}});
        const SampleSignals s = RunSequencerSample(k.get(), SetupBlock(k.get()));
        EXPECT_EQ(s.bank, st.bank) << "key " << st.key;
        EXPECT_EQ(s.keyGate, st.keyGate) << "key " << st.key;
    }
}

TEST(PatternSelect, RearmAndConsecutiveHits) {
    KernelPtr k = KernelWithHeldKey();
    SetParams(k.get(), {{Param::SequencerMode, 2}, {Param::Voice00_NoteNumber, 62}});
    RunSequencerSample(k.get(), SetupBlock(k.get()));
    // Key 62 is offset 2 in window 60..67, so bank C is latched.
    EXPECT_EQ(k->patternSelect.ktgLatchedBank, 2);
    // The same key held through a window change is tested against the new window.
    SetKernelParameter(k.get(), Param::SequencerKtgSet, 1);
    SampleSignals s = RunSequencerSample(k.get(), SetupBlock(k.get()));
    EXPECT_EQ(s.bank, 2);
    EXPECT_EQ(s.keyGate, 0);
    EXPECT_EQ(k->patternSelect.ktgRearm, 1);
    // Back to window 0: re-armed, the held key 62 is taken again without a key change.
    SetKernelParameter(k.get(), Param::SequencerKtgSet, 0);
    s = RunSequencerSample(k.get(), SetupBlock(k.get()));
    EXPECT_EQ(s.bank, 2);
    EXPECT_EQ(s.keyGate, 1);
    EXPECT_EQ(k->patternSelect.ktgRearm, 0);

    // Window hits on two consecutive samples: each latches its bank.
    SetKernelParameter(k.get(), Param::Voice00_NoteNumber, 63);
    // Keys 63 and 65 on back-to-back samples latch banks 3 and 5, one per sample.
    EXPECT_EQ(RunSequencerSample(k.get(), SetupBlock(k.get())).bank, 3);
    SetKernelParameter(k.get(), Param::Voice00_NoteNumber, 65);
    EXPECT_EQ(RunSequencerSample(k.get(), SetupBlock(k.get())).bank, 5);
}
