#pragma once
// Small helpers for kernel tests: a kernel that cleans up after itself,
// parameters set by name, rendering N samples, and simple signal measures.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "kernel/Kernel.h"

namespace kernel_test {

struct KernelDeleter {
    void operator()(KernelState* k) const { DestroyKernel(k); }
};
using KernelPtr = std::unique_ptr<KernelState, KernelDeleter>;

inline KernelPtr MakeKernel(double sampleRate = 44100.0) {
    KernelPtr k(CreateKernel(sampleRate));
    EXPECT_NE(k, nullptr);
    return k;
}

// Sets a parameter by its name; a misspelt name fails the test.
inline void Set(KernelState* k, const char* name, double value) {
    const int32_t index = kernel_params::FindParamIndex(name);
    ASSERT_GE(index, 0) << "unknown parameter " << name;
    SetKernelParameter(k, index, value);
}

struct Stereo {
    std::vector<double> left;
    std::vector<double> right;
};

// Renders `frames` samples in blocks of `blockSize`.
inline Stereo Render(KernelState* k, int frames, int blockSize = 256) {
    Stereo out;
    out.left.resize(static_cast<size_t>(frames));
    out.right.resize(static_cast<size_t>(frames));
    std::vector<double> silence(static_cast<size_t>(blockSize), 0.0);
    double* in[2] = {silence.data(), silence.data()};
    for (int done = 0; done < frames;) {
        const int n = std::min(blockSize, frames - done);
        double* o[2] = {out.left.data() + done, out.right.data() + done};
        RenderKernel(k, in, o, n);
        done += n;
    }
    return out;
}

// A held key in key-play mode: the voice plays the key directly.
inline void HoldKey(KernelState* k, double note, double velocity = 64.0) {
    Set(k, "Voice00_NoteNumber", note);
    Set(k, "Voice00_NoteVelocity", velocity);
    Set(k, "Voice00_NoteGate", 1.0);
}

inline std::vector<double> Slice(const std::vector<double>& x, size_t begin, size_t end) {
    return std::vector<double>(x.begin() + static_cast<std::ptrdiff_t>(begin),
                               x.begin() + static_cast<std::ptrdiff_t>(end));
}

inline double Rms(const std::vector<double>& x) {
    double sum = 0.0;
    for (double v : x) sum += v * v;
    return x.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(x.size()));
}

inline double Peak(const std::vector<double>& x) {
    double peak = 0.0;
    for (double v : x) peak = std::max(peak, std::fabs(v));
    return peak;
}

// Magnitude of the Hann-windowed signal at `hz` (single-bin DFT), scaled so a
// sine of amplitude A reads about A.
inline double Magnitude(const std::vector<double>& x, double hz, double sampleRate) {
    const double pi = 3.141592653589793;
    const size_t n = x.size();
    double re = 0.0, im = 0.0;
    for (size_t i = 0; i < n; ++i) {
        const double window =
            0.5 - 0.5 * std::cos(2.0 * pi * static_cast<double>(i) / static_cast<double>(n));
        const double angle = 2.0 * pi * hz * static_cast<double>(i) / sampleRate;
        re += x[i] * window * std::cos(angle);
        im -= x[i] * window * std::sin(angle);
    }
    return 4.0 * std::sqrt(re * re + im * im) / static_cast<double>(n);
}

// Fundamental frequency by autocorrelation: the shortest lag in the search
// range whose normalised correlation comes close to the best one, refined by
// a parabola through its neighbours.
inline double FundamentalHz(const std::vector<double>& x, double sampleRate, double minHz, double maxHz) {
    const int n = static_cast<int>(x.size());
    const int minLag = std::max(2, static_cast<int>(sampleRate / maxHz));
    const int maxLag = std::min(n / 2, static_cast<int>(sampleRate / minHz) + 1);
    std::vector<double> r(static_cast<size_t>(maxLag + 2), 0.0);
    double best = 0.0;
    for (int lag = minLag - 1; lag <= maxLag + 1; ++lag) {
        double sum = 0.0, e1 = 0.0, e2 = 0.0;
        for (int i = 0; i + lag < n; ++i) {
            sum += x[i] * x[i + lag];
            e1 += x[i] * x[i];
            e2 += x[i + lag] * x[i + lag];
        }
        r[static_cast<size_t>(lag)] = (e1 > 0.0 && e2 > 0.0) ? sum / std::sqrt(e1 * e2) : 0.0;
        if (lag >= minLag && lag <= maxLag) best = std::max(best, r[static_cast<size_t>(lag)]);
    }
    for (int lag = minLag; lag <= maxLag; ++lag) {
        const double a = r[static_cast<size_t>(lag - 1)], b = r[static_cast<size_t>(lag)],
                     c = r[static_cast<size_t>(lag + 1)];
        if (b >= 0.9 * best && b >= a && b >= c) {
            const double denom = a - 2.0 * b + c;
            const double shift = (denom != 0.0) ? 0.5 * (a - c) / denom : 0.0;
            return sampleRate / (static_cast<double>(lag) + shift);
        }
    }
    return 0.0;
}

// Cents between two frequencies.
inline double Cents(double hz, double referenceHz) { return 1200.0 * std::log2(hz / referenceHz); }

}  // namespace kernel_test
