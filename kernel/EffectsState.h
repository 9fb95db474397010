#pragma once
// State and per-call values of the two effect slots.
//
// Slot 1 holds chorus, flanger and four distortions; slot 2 the tempo delay
// and the reverb. Their delay lines, LFOs and DC blockers live in KernelState
// itself; what is here is the rest. Every state field is 0 after a reset.

#include <cstdint>

#include "kernel/Saturator.h"

struct EffectsState {
    // The four distortions' twice-rate shapers (their DC blockers are the
    // kernel's kDcTubeDist .. kDcBitcrushDist).
    SaturatorState tubeSaturator;
    SaturatorState transistorSaturator;
    SaturatorState foldbackSaturator;
    SaturatorState bitcrushSaturator;
    // Every history of the four distortions was 0 after the last sample that
    // ran them (false after a reset: the first sample finds out).
    bool distortionsResting;
    // Per distortion (tube, transistor, foldback, bitcrusher): known to hold
    // only zeros in all its histories (false after a reset: not known yet).
    bool tubeAtRest;
    bool transistorAtRest;
    bool foldbackAtRest;
    bool bitcrushAtRest;

    // Tempo delay: one-pole lowpass state of the wet signal, per side.
    double echoLowpassL;
    double echoLowpassR;

    // Reverb: damping lowpass state of each of the four network lines.
    double reverbDampStates[4];

    // While an effect of slot 2 does not run it writes silence at its lines'
    // heads, one slot per sample. These count the samples of silence still
    // needed before every slot of its lines holds 0; at 0 the lines are known
    // silent and further zero writes are skipped (they would change nothing
    // that a read can see). 0 after a reset, which clears the lines.
    int32_t echoSamplesToSilence;
    int32_t reverbSamplesToSilence;
};

// ---- values of one render call

// Chorus or flanger: two cosine-modulated delay taps with feedback.
struct ModulatedDelayBlock {
    bool runs;            // switched on and chosen in slot 1
    uint32_t incrementL;  // LFO phase step per sample, left
    uint32_t incrementR;  // right: 1.31 times the left rate
    double depth;         // samples, the sweep's half width
    double centre;        // samples
    double feedback;      // signed: negative for the chorus, positive for the flanger
};

struct TubeBlock {
    bool on;           // shaping; else the identity
    bool restsAtZero;  // its shaper maps 0 to 0, so a silent step can be skipped
    double preGain;    // 1..5
    double curve;      // L, 4..9
    double postGain;   // 0..1
};

struct TransistorBlock {
    bool on;
    bool restsAtZero;
    double preGain;    // 1..5
    double drive;      // L, 1.154..9
    double tanhDrive;  // tanh(L), the curve's normalisation
    double level;      // 0.7..0.9
    double postGain;   // 0..1
};

struct FoldbackBlock {
    bool on;
    bool restsAtZero;
    double preGain;    // 1..5
    double threshold;  // t, 0..1
    double postGain;   // 0..1
};

struct BitcrushBlock {
    bool on;
    bool restsAtZero;
    double preGain;   // 1..5
    double levels;    // n, 2..65536 (generally not an integer)
    double postGain;  // 0..1
};

struct EchoBlock {
    bool runs;              // switched on (any value but 0) and chosen
    bool wetPasses;         // switch exactly 1: the wet pair is heard
    double delayL;          // samples
    double delayR;          // samples
    bool fixedReads;        // both delays are fixed for the call (FixDelay)
    double lowpass;         // one-pole coefficient c, 0.00001..0.99999
    double mix;             // dry/wet, 0..1
    double feedback;        // 0..1
    int32_t silenceLength;  // samples of zero writes that silence both lines
};

struct ReverbBlock {
    bool runs;
    bool wetPasses;
    double lineDelay[4];       // samples, L1..L4
    double lineGain[4];        // g^Lk: decay over one pass of each line
    double tapDelay[4];        // samples, e1..e4
    double tapGain[4];         // g^ek
    double inputAllpassDelay;  // samples
    double allpassL[3];        // samples, output allpass stages 1..3, left
    double allpassR[3];        // right
    bool fixedReads;           // every delay above is fixed for the call (FixDelay)
    double damping;            // 0..1, the damping lowpass coefficient
    double wetGain;            // 0..1
    double dryGain;            // 0..1
    int32_t silenceLength;     // samples of zero writes that silence all twelve lines
};

struct EffectsBlock {
    int32_t route;  // slot 1: 1 direct, 2 chorus, 3 flanger, 4 tube, 5 transistor, 6 foldback, 7+ bitcrusher
    int32_t path;   // slot 2: 1 direct, 2 delay, 3 reverb
    // Slot 1 yields silence for a silent voice once its distortions rest:
    // chorus and flanger are idle and every shaper in use maps 0 to 0.
    bool slotOneCanRest;
    // The same for the four distortions alone: every shaper in use maps 0 to 0.
    bool distortionsCanRest;
    ModulatedDelayBlock chorus;
    ModulatedDelayBlock flanger;
    TubeBlock tube;
    TransistorBlock transistor;
    FoldbackBlock foldback;
    BitcrushBlock bitcrush;
    EchoBlock echo;
    ReverbBlock reverb;
};
