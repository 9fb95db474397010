#pragma once
// The voice's sound path, stage by stage: internal to the kernel (and its tests).
// RenderKernel reaches them through OscillatorFilterVca (kernel/Stages.h).

#include "kernel/Stages.h"

// Saw path and additive path, mixed by pitch: the oscillator signal.
template <typename Math = ExactMath>
double Oscillator(KernelState* k, const VoiceBlock& block, const SampleSignals& s);
// Adjustable one-pole high-pass (0..100 Hz) followed by the fixed DC blocker.
template <typename Math = ExactMath>
double DcBlockFilter(KernelState* k, const VoiceBlock& block, double x);
// Four-pole ladder low-pass with resonance, output saturation and DC blocker.
template <typename Math = ExactMath>
double LadderFilter(KernelState* k, const VoiceBlock& block, const SampleSignals& s, double x);
// Level, accent boost, DC blocker and polarity: the voice signal.
double Vca(KernelState* k, const VoiceBlock& block, const SampleSignals& s, double filterOutput);
