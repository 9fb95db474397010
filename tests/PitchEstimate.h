#pragma once
// The fundamental of a rendered signal, for tests that check a note sounds at
// its pitch.

#include <algorithm>
#include <cmath>
#include <vector>

// The fundamental of `x` in Hz: the shortest lag whose normalised
// autocorrelation comes within 10% of the best one, refined by a parabola.
// Between 40 Hz and 2 kHz; 0 when nothing periodic is found.
inline double EstimatePitch(const std::vector<double>& x, double sampleRate) {
    const int minLag = static_cast<int>(sampleRate / 2000.0);
    const int maxLag = static_cast<int>(sampleRate / 40.0);
    const int window = static_cast<int>(x.size()) - maxLag - 1;
    if (window <= 0) return 0.0;
    std::vector<double> r(static_cast<size_t>(maxLag + 2), 0.0);
    for (int lag = minLag - 1; lag <= maxLag + 1; ++lag) {
        double xy = 0.0, xx = 0.0, yy = 0.0;
        for (int i = 0; i < window; ++i) {
            xy += x[i] * x[i + lag];
            xx += x[i] * x[i];
            yy += x[i + lag] * x[i + lag];
        }
        r[static_cast<size_t>(lag)] = xx > 0.0 && yy > 0.0 ? xy / std::sqrt(xx * yy) : 0.0;
    }
    const double best = *std::max_element(r.begin() + minLag, r.begin() + maxLag + 1);
    if (best < 0.5) return 0.0;
    for (int lag = minLag; lag <= maxLag; ++lag) {
        if (r[lag] >= 0.9 * best && r[lag] >= r[lag - 1] && r[lag] >= r[lag + 1]) {
            const double a = r[lag - 1], b = r[lag], c = r[lag + 1];
            const double denominator = a - 2.0 * b + c;
            const double shift = denominator != 0.0 ? 0.5 * (a - c) / denominator : 0.0;
            return sampleRate / (lag + shift);
        }
    }
    return 0.0;
}
