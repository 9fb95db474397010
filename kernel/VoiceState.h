#pragma once
// State of the voice stages: drift, glide, LFO, oscillator, high-pass, ladder
// filter and amplifier. Every field is 0 after a reset (ResetKernel clears the
// whole record). The voice's delay lines and DC blockers live in KernelState.
//
// Pitches are on the kernel's pitch scale: p stands for 13.75 * 2^(10p) Hz,
// so 0.1 is one octave.

#include "kernel/Saturator.h"

constexpr int kNumPartials = 5;  // partials of the additive oscillator

struct VoiceState {
    // ---- drift: a sample-and-hold of noise at 0.43 Hz, smoothed over 1 s
    double driftPhase;  // 0 <= phase < 1
    double previousDriftPhase;
    double heldPitchNoise;   // -1..1
    double heldCutoffNoise;  // -1..1
    double smoothedPitchNoise;
    double smoothedCutoffNoise;
    double lastNoise;  // the noise drawn in the previous running sample

    // ---- smoothing, glide, LFO
    double smoothedCutoff;  // FilterCutoff after 10 ms smoothing
    double glidedPitch;     // pitch scale
    double lfoPhase;        // 0 <= phase < 1
    double smoothedTuning;  // MainTuning * 0.1 after 10 ms smoothing (pitch scale)

    // ---- oscillator
    double oscPhase;                     // main phase of the saw path, 0 <= phase < 1
    double partialPhases[kNumPartials];  // partials 1..5 of the additive path, 0 <= phase < 1

    // ---- high-pass, ladder filter
    double dcBlockFilterState;  // integrator of the adjustable one-pole high-pass
    double ladderStates[4];     // integrators of ladder stages 1 (input side) .. 4 (output side)
    SaturatorState ladderSaturator;
};

// Values of the voice stages computed once per render call.
struct VoiceBlock {
    double sampleRate;            // Hz
    double inverseSampleRate;     // s
    double halfSampleRate;        // Hz: partials above it are silent
    double driftDepth;            // pitch scale, 0.00015..0.0005
    double driftPhaseIncrement;   // per sample, 0.43 Hz
    double oneSecondFollow;       // smoother coefficient of a 1 s time constant
    double tenMillisecondFollow;  // smoother coefficient of a 10 ms time constant
    double glideSeconds;          // glide time constant for a full slide, 0.01..0.36 s
    double highPassGain;          // g of the one-pole high-pass (0 when off)
    double polarity;              // -1..1, the amplifier's output sign and gain
    // The oscillator's four comb lines, and its two pulse lines, are alike
    // (DelayLinesAlike) for this call: the oscillator writes each group in
    // the same samples, so they stay alike.
    bool combLinesAlike;
    bool pulseLinesAlike;
};
