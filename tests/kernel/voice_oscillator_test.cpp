// The oscillator's spectrum: the waveform control morphs from the comb-shaped
// saw to a pulse, the waveshaper sets comb amount and pulse width, and high
// notes move to the additive path, whose partials above half the rate are silent.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "KernelTestUtil.h"
#include "kernel/VoiceStages.h"

using namespace kernel_test;

namespace {

// Runs the oscillator stage alone for `frames` samples at a fixed pitch and
// timbre, closing each sample as the render frame does (line heads advance).
std::vector<double> RunOscillator(double rate, double pitch, double waveform, double shaper, int frames) {
    KernelPtr k = MakeKernel(rate);
    BlockValues block{};
    BlockSetup(k.get(), &block);
    SampleSignals s{};
    s.voicePitch = pitch;
    s.modulatedOscWaveform = waveform;
    s.modulatedOscWaveshaper = shaper;
    std::vector<double> out(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i) {
        out[static_cast<size_t>(i)] = Oscillator(k.get(), block.voice, s);
        AdvanceDelayClock(&k->delayClock);
    }
    return out;
}

// Harmonic amplitudes 1..count of a steady tone at `hz`, after a settling time.
std::vector<double> Harmonics(const std::vector<double>& x, double hz, double rate, int count) {
    const std::vector<double> steady = Slice(x, x.size() / 4, x.size());
    std::vector<double> h(static_cast<size_t>(count + 1), 0.0);
    for (int n = 1; n <= count; ++n) h[static_cast<size_t>(n)] = Magnitude(steady, n * hz, rate);
    return h;
}

constexpr double kRate = 44100.0;
constexpr double kPitch110 = 0.3;  // 13.75 Hz * 2^3
constexpr double kHz110 = 110.0;
constexpr int kFrames = 16384;

}  // namespace

TEST(VoiceOscillator, SoundsAtTheVoicePitch) {
    const double pitches[] = {0.0, 0.3, 0.5, 0.65};
    for (double pitch : pitches) {
        const double hz = 13.75 * std::pow(2.0, 10.0 * pitch);
        const std::vector<double> x = RunOscillator(kRate, pitch, 0.0, 0.0, kFrames);
        const double measured = FundamentalHz(Slice(x, 4096, kFrames), kRate, 0.6 * hz, 1.6 * hz);
        EXPECT_NEAR(Cents(measured, hz), 0.0, 2.0) << "pitch " << pitch;
    }
}

// A pulse of width 0.5 (waveshaper 0) has no even harmonics; the bent saw has
// strong ones, and the waveform control crossfades between the two.
TEST(VoiceOscillator, WaveformMorphsFromSawToPulse) {
    const std::vector<double> saw =
        Harmonics(RunOscillator(kRate, kPitch110, 0.0, 0.0, kFrames), kHz110, kRate, 4);
    const std::vector<double> half =
        Harmonics(RunOscillator(kRate, kPitch110, 0.5, 0.0, kFrames), kHz110, kRate, 4);
    const std::vector<double> pulse =
        Harmonics(RunOscillator(kRate, kPitch110, 1.0, 0.0, kFrames), kHz110, kRate, 4);
    EXPECT_GT(saw[2] / saw[1], 0.3);
    EXPECT_LT(pulse[2] / pulse[1], 0.02);
    EXPECT_LT(pulse[4] / pulse[1], 0.02);
    EXPECT_GT(pulse[3] / pulse[1], 0.2);  // odd harmonics stay
    // Halfway, the second harmonic lies between those of the two ends.
    EXPECT_LT(half[2] / half[1], saw[2] / saw[1]);
    EXPECT_GT(half[2] / half[1], 0.1);
}

// The comb's taps sit a third and two thirds of a period back: at waveshaper 1
// every third harmonic is reinforced (gain 1 + 0.66 + 0.4356) and the others
// cut (about 0.49), so harmonic 3 against 1 rises about fourfold.
TEST(VoiceOscillator, WaveshaperCombReinforcesEveryThirdHarmonic) {
    const std::vector<double> plain =
        Harmonics(RunOscillator(kRate, kPitch110, 0.0, 0.0, kFrames), kHz110, kRate, 6);
    const std::vector<double> comb =
        Harmonics(RunOscillator(kRate, kPitch110, 0.0, 1.0, kFrames), kHz110, kRate, 6);
    const double gain3 = (comb[3] / comb[1]) / (plain[3] / plain[1]);
    const double gain6 = (comb[6] / comb[1]) / (plain[6] / plain[1]);
    EXPECT_NEAR(gain3, 2.0956 / 0.4937, 0.4);
    EXPECT_NEAR(gain6, 2.0956 / 0.4937, 0.4);
    EXPECT_NEAR((comb[2] / comb[1]) / (plain[2] / plain[1]), 1.0, 0.1);
}

// The pulse is the saw minus the saw delayed by the pulse width w
// (0.5 - 0.42 * waveshaper periods), times 0.6: harmonic n of the pulse is
// harmonic n of the saw times 1.2 * |sin(pi n w)|.
TEST(VoiceOscillator, WaveshaperSetsThePulseWidth) {
    const std::vector<double> saw =
        Harmonics(RunOscillator(kRate, kPitch110, 0.0, 0.0, kFrames), kHz110, kRate, 3);
    const double shapers[] = {0.0, 0.5, 1.0};
    for (double shaper : shapers) {
        const double w = 0.5 - 0.42 * shaper;
        const std::vector<double> pulse =
            Harmonics(RunOscillator(kRate, kPitch110, 1.0, shaper, kFrames), kHz110, kRate, 3);
        for (int n = 1; n <= 3; ++n) {
            const double expected = 1.2 * std::fabs(std::sin(3.141592653589793 * n * w));
            EXPECT_NEAR(pulse[static_cast<size_t>(n)] / saw[static_cast<size_t>(n)], expected, 0.03)
                << "waveshaper " << shaper << " harmonic " << n;
        }
    }
}

// From pitch 0.85 on only the additive path sounds: five partials weighted
// 1, 1/2, 1/3, 1/4, 1/5 and nothing above. Below 0.7 only the saw path sounds.
TEST(VoiceOscillator, HighNotesUseTheFivePartialsOfTheAdditivePath) {
    const double rate = 192000.0;  // all five partials below half the rate
    const double hz = 13.75 * std::pow(2.0, 8.5);
    const std::vector<double> h = Harmonics(RunOscillator(rate, 0.85, 0.0, 0.0, kFrames), hz, rate, 7);
    const double weights[] = {0.0, 1.0, 0.5, 0.33333333, 0.25, 0.2};
    for (int n = 2; n <= 5; ++n)
        EXPECT_NEAR(h[static_cast<size_t>(n)] / h[1], weights[n], 0.03) << "partial " << n;
    EXPECT_LT(h[6] / h[1], 0.01);
    EXPECT_LT(h[7] / h[1], 0.01);

    const double sawHz = 13.75 * std::pow(2.0, 7.0);
    const std::vector<double> saw = Harmonics(RunOscillator(rate, 0.7, 0.0, 0.0, kFrames), sawHz, rate, 7);
    EXPECT_GT(saw[6] / saw[1], 0.05);
}

// At 44.1 kHz and pitch 0.85 (4978 Hz) partial 5 would sit at 24890 Hz, above
// half the rate: it is silent, so nothing aliases to 19210 Hz, while partial
// 4 (19912 Hz) sounds.
TEST(VoiceOscillator, PartialsAboveHalfTheRateAreSilent) {
    const double hz = 13.75 * std::pow(2.0, 8.5);
    const std::vector<double> x = RunOscillator(kRate, 0.85, 0.0, 0.0, kFrames);
    const std::vector<double> steady = Slice(x, 4096, kFrames);
    const double first = Magnitude(steady, hz, kRate);
    EXPECT_NEAR(Magnitude(steady, 4.0 * hz, kRate) / first, 0.25, 0.03);
    EXPECT_LT(Magnitude(steady, kRate - 5.0 * hz, kRate) / first, 0.01);
}
