#pragma once
// Drives the two effect slots of a real kernel with a test signal in place of
// the voice, the way RenderKernel runs them: slot 1, slot 2, the output sums,
// then the advance of every delay line.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "StageTestUtil.h"
#include "kernel/EffectStages.h"

struct EffectsRig {
    KernelPtr kernel;
    BlockValues block{};

    // Created at 44100 like the plug-in, then reset at `sampleRate`.
    explicit EffectsRig(double sampleRate = 44100.0) : kernel(MakeKernel(44100.0)) {
        if (sampleRate != 44100.0) ResetKernel(k(), sampleRate, 1024);
        NewCall();
    }

    KernelState* k() const { return kernel.get(); }

    // Sets parameters and starts a new render call (the block values follow).
    void Set(const std::vector<std::pair<int32_t, double>>& values) {
        for (const auto& [index, value] : values) SetKernelParameter(k(), index, value);
        NewCall();
    }
    void NewCall() {
        block = BlockValues{};
        BlockSetup(k(), &block);
    }

    // One sample of the slots with `voice` as VoiceSignal; the unclamped sums.
    StereoSample Step(double voice) {
        const StereoSample one = FxSlot1(k(), block, voice);
        const SlotTwoOutput two = FxSlot2(k(), block, one);
        AdvanceDelayClock(&k()->delayClock);
        return {(two.delay.left + two.reverb.left) + two.direct.left,
                (two.delay.right + two.reverb.right) + two.direct.right};
    }

    // Slot 1 alone (slot 2 does not run in these samples).
    StereoSample StepSlotOne(double voice) {
        const StereoSample one = FxSlot1(k(), block, voice);
        AdvanceDelayClock(&k()->delayClock);
        return one;
    }

    // Runs `input` through both slots; left samples then right samples.
    std::vector<StereoSample> Run(const std::vector<double>& input) {
        std::vector<StereoSample> out;
        out.reserve(input.size());
        for (double x : input) out.push_back(Step(x));
        return out;
    }
    std::vector<StereoSample> RunSilence(size_t n) { return Run(std::vector<double>(n, 0.0)); }
};

// An impulse of height 1 followed by n - 1 zeros.
inline std::vector<double> Impulse(size_t n) {
    std::vector<double> v(n, 0.0);
    if (n > 0) v[0] = 1.0;
    return v;
}

// A voice-like test signal: a 110 Hz saw with a slow swell, 0.8 peak.
inline std::vector<double> TestSignal(size_t n, double sampleRate = 44100.0) {
    std::vector<double> v(n);
    double phase = 0.0;
    for (size_t i = 0; i < n; ++i) {
        phase += 110.0 / sampleRate;
        if (phase >= 1.0) phase -= 1.0;
        const double swell = 0.5 + 0.5 * std::sin(static_cast<double>(i) * 2.0 * M_PI * 0.7 / sampleRate);
        v[i] = (2.0 * phase - 1.0) * 0.8 * swell;
    }
    return v;
}

inline bool SameBits(const std::vector<StereoSample>& a, const std::vector<StereoSample>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::memcmp(&a[i], &b[i], sizeof(StereoSample)) != 0) return false;
    }
    return true;
}

// Sum of squares of one side over [begin, end).
inline double Energy(const std::vector<StereoSample>& v, size_t begin, size_t end, bool right = false) {
    double e = 0.0;
    for (size_t i = begin; i < end && i < v.size(); ++i) {
        const double x = right ? v[i].right : v[i].left;
        e += x * x;
    }
    return e;
}
