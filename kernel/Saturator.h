#pragma once
// A waveshaper run at twice the sample rate on a linearly interpolated input.
//
// Each call evaluates the shaping curve at the previous input and at the
// midpoint between the previous and the current input, and returns the mix
//     1/4 * shape(x[n-2]) + 1/2 * shape((x[n-2] + x[n-1]) / 2) + 1/4 * shape(x[n-1])
// so the output lags the input by one and a half samples. With the identity as
// shape it is a plain 1.5-sample delay with a gentle smoothing.
//
// Used by the ladder filter's output stage and by the four distortions of
// effect slot 1; each user owns one SaturatorState per instance.
//
// Usage:
//     SaturatorState state{};                       // all zero = at rest
//     const double y = OversampledSaturator(&state, x, [](double v) { return std::tanh(v); });
//
// The shape is any callable double -> double; it is inlined. It is called
// exactly twice per sample (midpoint first, then previous input).
//
// Robustness: a shape value that is NaN, infinite or at least 2^1023 in
// magnitude counts as 0, and a non-finite input is kept as 0, so no NaN or
// infinity ever enters the state, whatever the shape does with extreme inputs.
// For ordinary inputs and finite shapes the results are exactly those of the
// unguarded scheme. Every kept value is flushed of denormal numbers.
// Allocation-free, lock-free; safe on the audio path.

#include "kernel/MathForms.h"

struct SaturatorState {
    double previousInput;   // p: the input of the previous sample
    double shapedPrevious;  // hB: shape(p) of the previous sample
    double shapedMidpoint;  // hA: shape of the previous sample's midpoint
};

// Back to rest (what a reset or a silent voice does).
inline void ClearSaturator(SaturatorState* state) {
    state->previousInput = 0.0;
    state->shapedPrevious = 0.0;
    state->shapedMidpoint = 0.0;
}

// One sample through the saturator: returns the shaped output and updates
// `state`. `shape` maps a double to a double. Kept values are flushed as the
// math form `Math` does it.
template <typename Math = ExactMath, typename Shape>
inline double OversampledSaturator(SaturatorState* state, double x, Shape&& shape) {
    const double p = state->previousInput;
    const double midpoint = (x - p) * 0.5 + p;
    const double a = GuardFinite(shape(midpoint));
    const double b = GuardFinite(shape(p));
    const double out = ((state->shapedPrevious - b) * 0.5 + b + state->shapedMidpoint) * 0.5;
    state->shapedPrevious = Math::Flush(b);
    state->shapedMidpoint = Math::Flush(a);
    state->previousInput = Math::Flush(GuardFinite(x));
    return out;
}
