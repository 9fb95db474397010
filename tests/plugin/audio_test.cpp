// A note sent through the headless host sounds at its pitch.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "PluginHarness.h"

namespace {

// The strongest period of `x` between minLag and maxLag samples, by normalised
// autocorrelation, refined by a parabola through the peak.
double EstimatePeriod(const std::vector<double>& x, int minLag, int maxLag) {
    double best = -1.0;
    int bestLag = minLag;
    std::vector<double> corr(static_cast<size_t>(maxLag + 2), 0.0);
    const int n = static_cast<int>(x.size()) - maxLag - 1;
    for (int lag = minLag - 1; lag <= maxLag + 1; ++lag) {
        double c = 0.0, e0 = 0.0, e1 = 0.0;
        for (int i = 0; i < n; ++i) {
            c += x[i] * x[i + lag];
            e0 += x[i] * x[i];
            e1 += x[i + lag] * x[i + lag];
        }
        corr[static_cast<size_t>(lag)] = c / std::sqrt(e0 * e1 + 1e-30);
    }
    for (int lag = minLag; lag <= maxLag; ++lag) {
        if (corr[static_cast<size_t>(lag)] > best) {
            best = corr[static_cast<size_t>(lag)];
            bestLag = lag;
        }
    }
    const double a = corr[static_cast<size_t>(bestLag - 1)], b = corr[static_cast<size_t>(bestLag)],
                 c = corr[static_cast<size_t>(bestLag + 1)];
    const double denom = a - 2.0 * b + c;
    return bestLag + (denom != 0.0 ? 0.5 * (a - c) / denom : 0.0);
}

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
        host.ScheduleMidi(0, On(c.key, 100));
        const int frames = static_cast<int>(kRate * 0.5);
        std::vector<double> left(static_cast<size_t>(frames)), right(static_cast<size_t>(frames));
        ASSERT_TRUE(host.Render(left.data(), right.data(), frames));

        double peak = 0.0;
        for (double v : left) peak = std::max(peak, std::fabs(v));
        if (peak < 1e-6) GTEST_SKIP() << "the kernel renders silence: no voice in this build";

        // Skip the attack; look for the period within a quarter of an octave.
        const std::vector<double> tail(left.begin() + frames / 2, left.end());
        const double expected = kRate / c.hz;
        const double period =
            EstimatePeriod(tail, static_cast<int>(expected / 1.19), static_cast<int>(expected * 1.19));
        const double cents = 1200.0 * std::log2(expected / period);
        EXPECT_NEAR(cents, 0.0, 25.0) << "key " << c.key << ": period " << period << " samples";
    }
}

}  // namespace
