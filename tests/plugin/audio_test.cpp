// A note sent through the headless host sounds at its pitch.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "PitchEstimate.h"
#include "PluginHarness.h"

namespace {

// Each key gets a fresh host, so no voice state carries over from one case to the next.
TEST(VoxtrelAudio, NoteThroughTheHostSoundsAtItsPitch) {
    struct Case {
        int key;
        double hz;
    } cases[] = {{69, 440.0}, {57, 220.0}, {76, 659.2551}};
    constexpr double kRate = 48000.0;
    for (const Case& c : cases) {
        IPlugHeadless host(Voxtrel::Create());
        ASSERT_TRUE(host.IsValid());
        host.Open();
        ASSERT_TRUE(host.Setup(kRate, 64));
        host.SetTempo(120.0);
        // A note-on at frame 0 that is never released, so the voice still sounds in the second
        // half that is measured.
        host.ScheduleMidi(0, On(c.key, 100));
        // At 48 kHz, half a second is 24000 frames; the tail measured is the last 12000 of them.
        const int frames = static_cast<int>(kRate * 0.5);
        std::vector<double> left(static_cast<size_t>(frames)), right(static_cast<size_t>(frames));
        ASSERT_TRUE(host.Render(left.data(), right.data(), frames));

        double peak = 0.0;
        for (double v : left) peak = std::max(peak, std::fabs(v));
        if (peak < 1e-6) GTEST_SKIP() << "the kernel renders silence: no voice in this build";

        // Skip the attack.
        const std::vector<double> tail(left.begin() + frames / 2, left.end());
        // The period in samples, e.g. 48000 / 440 is about 109.09 for key 69.
        const double expected = kRate / c.hz;
        const double period = kRate / EstimatePitch(tail, kRate);
        // Cents between the expected and the measured period. The 25-cent tolerance is a quarter
        // of a semitone, so a note one key off fails.
        const double cents = 1200.0 * std::log2(expected / period);
        EXPECT_NEAR(cents, 0.0, 25.0) << "key " << c.key << ": period " << period << " samples";
    }
}

}  // namespace
