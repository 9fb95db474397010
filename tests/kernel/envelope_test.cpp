// Envelope shapes, edges and the accent boost.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "StageTestUtil.h"

namespace {

constexpr double kSr = 44100.0;

// Runs the two envelopes and the accent boost for one sample.
SampleSignals RunEnvelopes(KernelState* k, const BlockValues& b, double gate, double accent = 0.0) {
    SampleSignals s{};
    s.voiceGate = gate;
    s.voiceAccent = accent;
    VCAEnvelope(k, b, &s);
    FilterEnvelope(k, b, &s);
    AccentBoost(k, b, &s);
    return s;
}

std::vector<SampleSignals> RunFor(KernelState* k, int frames, double gate, double accent = 0.0) {
    const BlockValues b = SetupBlock(k);
    std::vector<SampleSignals> out;
    for (int i = 0; i < frames; ++i) out.push_back(RunEnvelopes(k, b, gate, accent));
    return out;
}

// Samples until the filter level first falls below `level`.
int SamplesUntilFilterBelow(const std::vector<SampleSignals>& s, double level) {
    for (size_t i = 10; i < s.size(); ++i)
        if (s[i].filterLevel < level) return static_cast<int>(i);
    return -1;
}

}  // namespace

TEST(VCAEnvelope, AttackDecayAndFloor) {
    struct Case { double smooth; double attackSamples; };
    for (const Case& c : {Case{0.0, 4.41}, Case{1.0, 44.1}}) {
        KernelPtr k = MakeKernel();
        SetKernelParameter(k.get(), Param::VCASmooth, c.smooth);
        const std::vector<SampleSignals> s = RunFor(k.get(), static_cast<int>(5.1 * kSr), 1.0);
        const int attackEnd = static_cast<int>(std::ceil(c.attackSamples));
        // Rising through the attack, scaled by the main volume 0.8.
        EXPECT_GT(s[1].vcaLevel, s[0].vcaLevel);
        EXPECT_NEAR(s[attackEnd - 1].vcaLevel, 0.8, 0.02) << c.smooth;
        EXPECT_EQ(k->vcaEnvelope.stage, kEnvFloor);
        // Exponential decay over 4.899951 s: at one second e^(-4.95/4.899951).
        const double atOneSecond = (std::exp(-4.95 / 4.899951) * 0.99999 + 1e-5) * 0.8;
        EXPECT_NEAR(s[static_cast<int>(kSr) + attackEnd].vcaLevel, atOneSecond, 2e-3);
        EXPECT_NEAR(s[static_cast<int>(4.8 * kSr)].vcaLevel, 0.8 * 0.0078, 1e-3);
        EXPECT_NEAR(s.back().vcaLevel, 0.8e-5, 1e-9);  // the floor
    }
}

TEST(FilterEnvelope, DecayTimes) {
    struct Case { const char* what; double decay, decayMin, accent; double seconds; };
    const Case cases[] = {
        {"defaults", 0.5, 0.5, 0, 10 * 0.428 * 0.428},
        {"shortest", 0, 0, 0, 10 * 0.156 * 0.156},
        {"longest", 1, 0.5, 0, 3.6},
        {"accent ignores the decay", 1, 0.5, 1, 10 * 0.256 * 0.256},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KernelPtr k = MakeKernel();
        SetParams(k.get(), {{Param::EnvFilterDecay_A, c.decay}, {Param::EnvFilterDecayMin, c.decayMin}});
        const std::vector<SampleSignals> s = RunFor(k.get(), static_cast<int>(1 * kSr), 1.0, c.accent);
        // The decay curve e^(-4.95 t) is at half level at t = ln 2 / 4.95 of the decay time.
        const double halfLife = c.seconds * std::log(2.0) / 4.95;
        EXPECT_NEAR(SamplesUntilFilterBelow(s, 0.5) / kSr, halfLife, 0.002);
    }
}

TEST(Envelopes, OnlyWholeGateStepsAreEdges) {
    KernelPtr k = MakeKernel();
    RunFor(k.get(), 10, 0.5);  // 0 -> 0.5: no edge
    EXPECT_EQ(k->vcaEnvelope.stage, kEnvIdle);
    RunFor(k.get(), 10, 1.0);  // 0.5 -> 1: no edge either
    EXPECT_EQ(k->vcaEnvelope.stage, kEnvIdle);
    RunFor(k.get(), 1, 0.0);
    RunFor(k.get(), 1, 1.0);  // 0 -> 1
    EXPECT_EQ(k->vcaEnvelope.stage, kEnvAttack);
    RunFor(k.get(), 100, 1.0);
    RunFor(k.get(), 1, 0.5);  // 1 -> 0.5 releases nothing
    EXPECT_NE(k->vcaEnvelope.stage, kEnvRelease);
    RunFor(k.get(), 1, 1.0);
    RunFor(k.get(), 1, 0.0);
    EXPECT_EQ(k->vcaEnvelope.stage, kEnvRelease);
    // The release runs three release times, then idles at 0.
    RunFor(k.get(), 200, 0.0);
    EXPECT_EQ(k->vcaEnvelope.stage, kEnvIdle);
    EXPECT_EQ(k->vcaEnvelope.level, 0.0);
}

TEST(Envelopes, AttackFromFullLevelGoesStraightToDecay) {
    struct Case { const char* what; double level, previousAttackStart; };
    const Case cases[] = {{"starts above 1", 1.005, 0.0}, {"no positive attack time", 0.5, 1.2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KernelPtr k = MakeKernel();
        for (EnvelopeState* e : {&k->vcaEnvelope, &k->filterEnvelope}) {
            e->stage = kEnvRelease;
            e->level = c.level;
            e->attackStartLevel = c.previousAttackStart;
            e->previousGate = 0.0;
        }
        RunFor(k.get(), 1, 1.0);
        EXPECT_EQ(k->vcaEnvelope.stage, kEnvDecay);
        EXPECT_EQ(k->filterEnvelope.stage, kEnvDecay);
        EXPECT_NEAR(k->vcaEnvelope.level, 1.0, 1e-3);
        EXPECT_GT(k->vcaEnvelope.time, 0.0);
    }
}

TEST(Envelopes, VolumeSlewFallsInAMillisecondAndRisesAtOnce) {
    KernelPtr k = MakeKernel();
    RunFor(k.get(), 2000, 1.0);
    const double before = k->vcaEnvelope.level;
    SetKernelParameter(k.get(), Param::MainVolume, 0.4);
    const std::vector<SampleSignals> down = RunFor(k.get(), 441, 1.0);
    EXPECT_GT(down[0].vcaLevel, 0.75 * before);  // no jump down
    EXPECT_NEAR(down[44].vcaLevel, 0.4 * before + 0.4 * before * std::exp(-1.0), 0.01);
    SetKernelParameter(k.get(), Param::MainVolume, 0.8);
    const double up = RunFor(k.get(), 1, 1.0)[0].vcaLevel;
    EXPECT_NEAR(up, 0.8 * k->vcaEnvelope.level, 1e-12);
}

TEST(AccentBoost, RaisesCutoffAndLevelWithAResonanceLag) {
    for (double resonance : {0.0, 1.0}) {
        KernelPtr k = MakeKernel();
        SetParams(k.get(), {{Param::FilterResonance_A, resonance}, {Param::FilterAmpAccentAmt_A, 1.0}});
        const std::vector<SampleSignals> s = RunFor(k.get(), 200, 1.0, 1.0);
        const SampleSignals& last = s.back();
        const double x = last.filterLevel - 0.3137;
        ASSERT_GT(x, 0.5);
        EXPECT_NEAR(last.accentLevelBoost, 1.3 * x, 1e-12);
        if (resonance == 0.0) {
            EXPECT_NEAR(last.accentCutoffBoost, 1.1 * x, 1e-12);
        } else {
            EXPECT_LT(last.accentCutoffBoost, 0.2 * x);  // the larger share lags by 0.1 s
        }
    }
    // Without accent nothing is added; the envelope depth is 0.1 even at amount 0.
    KernelPtr k = MakeKernel();
    const SampleSignals s = RunFor(k.get(), 1, 0.0)[0];
    EXPECT_EQ(s.accentLevelBoost, 0.0);
    EXPECT_NEAR(s.filterEnvMod, -0.3137 * 0.1, 1e-12);
}

TEST(Envelopes, NextNoteAfterASilentReleaseIsARisingEdge) {
    // At volume 0 the voice stops on the very sample its gate falls, so the
    // envelopes never see that edge; the next note must still start them.
    KernelPtr k = MakeKernel();
    SetParams(k.get(), {{Param::MainVolume, 0.0}, {Param::Voice00_NoteGate, 1}});
    RenderFrames(k.get(), 500, 64);
    SetKernelParameter(k.get(), Param::Voice00_NoteGate, 0);
    RenderFrames(k.get(), 500, 64);
    SetParams(k.get(), {{Param::MainVolume, 0.8}, {Param::Voice00_NoteGate, 1}});
    RenderFrames(k.get(), 1, 1);
    EXPECT_EQ(k->vcaEnvelope.stage, kEnvAttack);
    EXPECT_EQ(k->filterEnvelope.stage, kEnvAttack);
}
