#pragma once
// The effects of both slots, one by one: their per-call set-up and their
// per-sample steps. Internal to the kernel (and its tests); FxSlot1 and
// FxSlot2 (Effects.cpp) route the signal through them and form the sums.

#include <cmath>

#include "kernel/Stages.h"

// ---------------------------------------------------------------- set-up

void SetupModulatedDelays(const KernelState* k, EffectsBlock* e);
void SetupDistortions(const KernelState* k, EffectsBlock* e);
void SetupEcho(const KernelState* k, const BlockValues& block, EffectsBlock* e);
void SetupReverb(const KernelState* k, EffectsBlock* e);

// ---------------------------------------------------------------- chorus, flanger

// One running sample of a chorus or flanger on input x: both taps are read
// before either line is written, so the shortest delay read is one sample.
// Returns (x + left tap, x + right tap).
StereoSample ModulatedDelayStep(const ModulatedDelayBlock& b, CosineOscillator* lfoL, CosineOscillator* lfoR,
                                const CosineTable* table, DelayLine* lineL, DelayLine* lineR, double x);

// ---------------------------------------------------------------- distortions

// The four fixed curves. Each maps one (twice-rate) sample to its shaped value.

// Tube: r = (e^(Lb) - e^((5-L)b)) / (e^(-Lb) + e^(Lb)) with b = a * pre-gain,
// clamped to [-1, 1]. Asymmetric: the positive half rises to 1, the negative
// half dips and returns towards 0.
template <typename Math = ExactMath>
inline double TubeCurve(const TubeBlock& d, double a) {
    const double b = a * d.preGain;
    const double lb = d.curve * b;
    double r = 0.0;
    if constexpr (Math::kExact) {
        const double rising = Math::Exp(lb);
        r = (rising - Math::Exp((5.0 - d.curve) * b)) / (Math::Exp(-lb) + rising);
    } else {
        // The same ratio multiplied through by e^(Lb): two exponentials.
        const double rising = Math::Exp(lb + lb);
        r = (rising - Math::Exp(5.0 * b)) / (1.0 + rising);
    }
    if (!std::isfinite(r)) {
        // Some exponential overflowed (|b| beyond about 709 / L). The same
        // ratio divided through by its dominant term has only non-positive
        // exponents, so it stays finite and tends to the curve's limits
        // (1 for large b, 0 for large negative b).
        if (b > 0.0) {
            r = (1.0 - Math::Exp((5.0 - 2.0 * d.curve) * b)) / (Math::Exp(-2.0 * lb) + 1.0);
        } else {
            const double falling = Math::Exp(2.0 * lb);
            r = (falling - Math::Exp(5.0 * b)) / (1.0 + falling);
        }
    }
    return ClampTo(r, -1.0, 1.0) * d.postGain;
}

// Transistor: tanh(a * pre-gain * L) / tanh(L), scaled by the level.
template <typename Math = ExactMath>
inline double TransistorCurve(const TransistorBlock& d, double a) {
    double r = Math::Tanh(a * d.preGain * d.drive) / d.tanhDrive;
    r = d.level * r;
    return ClampTo(r, -1.0, 1.0) * d.postGain;
}

// Foldback: one fold at the threshold t on either side; a value beyond three
// times the threshold folds past the opposite threshold and is only clamped.
inline double FoldbackCurve(const FoldbackBlock& d, double a) {
    const double b = a * d.preGain;
    const double t = d.threshold;
    double f = b;
    if (b > 0.0 && b > t) f = t - (b - t);
    if (b < 0.0 && b < -t) f = -t - (b + t);
    return ClampTo(f, -1.0, 1.0) * d.postGain;
}

// Bitcrusher: quantises [-1, 1] to steps of 2 / n, rounding down.
inline double BitcrushCurve(const BitcrushBlock& d, double a) {
    const double b = ClampTo(a * d.preGain, -1.0, 1.0);
    const double q = static_cast<double>(TruncateToInt((b * 0.5 + 0.5) * d.levels)) / d.levels;
    return ClampTo((q - 0.5) * 2.0, -1.0, 1.0) * d.postGain;
}

// One sample of a distortion on input x: the curve (or, while the distortion
// is off, the identity) through its twice-rate saturator, then its DC blocker.
// Runs in every sample whatever the route, so the blocker's residue dies away.
// Every history of a distortion is 0.
inline bool IsResting(const SaturatorState& saturator, const DcBlocker& dc) {
    return saturator.previousInput == 0.0 && saturator.shapedPrevious == 0.0 &&
           saturator.shapedMidpoint == 0.0 && dc.x1 == 0.0 && dc.y1 == 0.0;
}

// `restsAtZero` says the shaper in use maps 0 to 0. `atRest` carries whether
// the histories are known to be all 0 from one sample to the next, so a
// distortion at rest is not checked again field by field.
template <typename Math, typename Curve>
inline double DistortionStep(SaturatorState* saturator, DcBlocker* dc, bool* atRest, bool on,
                             bool restsAtZero, double x, Curve&& curve) {
    // At rest (silent input, every history 0) such a step yields 0 and
    // changes nothing, so it is skipped.
    if (restsAtZero && x == 0.0 && (*atRest || IsResting(*saturator, *dc))) {
        *atRest = true;
        return 0.0;
    }
    const double y = on ? OversampledSaturator<Math>(saturator, x, curve)
                        : OversampledSaturator<Math>(saturator, x, [](double v) { return v; });
    const double z = ProcessDcBlocker(dc, y);
    // The kept output is flushed too: a residue decaying by 0.9997 per sample
    // would otherwise end up stuck at the smallest subnormal number for good
    // (0.9997 times it rounds back to it), slowing every later sample.
    dc->y1 = Math::Flush(z);
    *atRest = IsResting(*saturator, *dc);
    return Math::Flush(z);
}

// ---------------------------------------------------------------- slot 2

// One running sample of the tempo delay on the pair `in`: reads both echo
// lines, filters what is heard, feeds the unfiltered taps back. `now` is the
// kernel's delay clock.
StereoSample EchoStep(const EchoBlock& b, EffectsState* fx, uint32_t now, DelayLine* lineL, DelayLine* lineR,
                      StereoSample in);

// One running sample of the reverb on the pair `in`.
StereoSample ReverbStep(KernelState* k, const ReverbBlock& b, StereoSample in);
