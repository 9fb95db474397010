#pragma once
// Voxtrel's synthesis kernel: one plain record, KernelState, and the free
// functions that create, reset, feed and render it.
//
// Threading: the kernel takes no lock and starts no thread. Its owner never
// runs two operations on one record at once (the plug-in serialises them with
// its own lock). Different records share nothing that a render writes: each
// owns its noise generator; only CreateKernel takes a seed from a process-wide
// counter.

#include <cstdint>

#include "kernel/EffectsState.h"
#include "kernel/ParamIndex.h"
#include "kernel/Primitives.h"
#include "kernel/SequencerState.h"
#include "kernel/VoiceState.h"

// One entry of the parameter table, as the plug-in reads it to build its host
// parameters.
struct KernelParamDescriptor {
    double defaultValue;
    void* reference;       // unused, always null
    uint8_t firstFlag;     // unused, always 0
    uint8_t secondFlag;    // unused, always 1
    double secondMinimum;  // unused, always 0
    double secondMaximum;  // unused, always 1
    double minimum;
    double maximum;
    const char* name;
    const char* units;     // always ""
    int32_t kind;          // unused, always 0
    uint64_t reserved;     // unused, always 0
};

// The 26 delay lines of a kernel, in record order.
enum DelayLineId : int32_t {
    kPulseShaperLineAdditive,
    kSwingLine,
    kFlangerLineR,
    kChorusLineR,
    kEchoLineR,
    kPulseShaperLineSaw,
    kCombShaperLineAdditive2,
    kFlangerLineL,
    kCombShaperLineSaw1,
    kChorusLineL,
    kCombShaperLineSaw2,
    kEchoLineL,
    kSlideLine,
    kCombShaperLineAdditive1,
    kReverbAllpassL2,
    kReverbAllpassR3,
    kReverbAllpassR2,
    kReverbAllpassR1,
    kReverbAllpassL1,
    kReverbAllpassL3,
    kReverbInputAllpass,
    kReverbFdnLine1,
    kReverbFdnLine4,
    kReverbTapLine,
    kReverbFdnLine3,
    kReverbFdnLine2,
    kNumDelayLines
};

// The kernel's DC blockers (previous input and output each).
enum DcBlockerId : int32_t {
    kDcLadderOut,
    kDcBlockFilterOut,
    kDcCombShaperSaw,
    kDcCombShaperAdditive,
    kDcVcaOut,
    kDcTubeDist,
    kDcTransistorDist,
    kDcFoldbackDist,
    kDcBitcrushDist,
    kNumDcBlockers
};

constexpr int32_t KernelErrorNullBuffer = 101;
constexpr int32_t kKernelVectorSize = 1024;

struct KernelState {
    // ---- header, read by the owner
    double sampleRate;                 // rate given to CreateKernel; the owner may overwrite it
    int32_t vectorSize;                // 1024
    int32_t numInputs;                 // 2
    int32_t numOutputs;                // 2
    const char* const* inputNames;     // "in1", "in2"
    const char* const* outputNames;    // "audio_out_1", "audio_out_2"
    int32_t numParams;                 // 836
    KernelParamDescriptor* params;     // allocated by CreateKernel, released by DestroyKernel

    // ---- primitives
    DcBlocker dcBlockers[kNumDcBlockers];
    DelayLine lines[kNumDelayLines];
    DelayClock delayClock;  // the read head of every line, moved on once per sample
    CosineOscillator flangerLfoR, flangerLfoL, chorusLfoR, chorusLfoL;
    CosineTable cosineTable;
    NoiseGeneratorState noise;  // the drift's draws; back at noiseSeed after every reset
    uint32_t noiseSeed;         // taken once by CreateKernel

    int32_t errorCode;  // 0, or KernelErrorNullBuffer

    // ---- rate
    double kernelSampleRate;   // the rate of the last reset; stages read only these two
    double inverseSampleRate;  // 1 / kernelSampleRate

    // ---- stage state (every field 0 after ResetKernel)
    PatternSelectState patternSelect;
    ClockState clock;
    SequencerState sequencer;
    EnvelopeState vcaEnvelope;
    EnvelopeState filterEnvelope;
    double accentCutoffSmoothed;  // AccentBoost's smoothed cutoff boost
    double keptVcaLevel;          // VCALevel of the previous sample (voice gate)
    VoiceState voice;
    EffectsState effects;

    // ---- parameter values, indexed by Param:: names; always within range
    double values[kernel_params::kNumParams];
};

// Builds a record at `sampleRate` with every parameter at its default and the
// parameter table filled. Returns null when memory cannot be had. The record's
// noise seed comes from TakeNoiseSeed: the first kernel of a process gets
// kFirstNoiseSeed, later ones other seeds, so two kernels with the same patch
// and notes drift differently.
KernelState* CreateKernel(double sampleRate);
// Back to the defaults at `sampleRate` (ignored unless finite and positive);
// clears every line, sizing lines anew where the rate asks for longer ones.
// The noise generator goes back to the record's own seed, so a reset record
// replays the same drift for the same notes, as it did after creation.
// Allocates only when a line must grow: never call it on the audio path.
void ResetKernel(KernelState* kernel, double sampleRate, int32_t vectorSize);
// Stores `value` clamped to the parameter's range; NaN and indices outside
// 0..835 are ignored.
void SetKernelParameter(KernelState* kernel, int32_t index, double value);
// The stored value of a parameter, or NaN for an index outside 0..835.
double GetKernelParameter(const KernelState* kernel, int32_t index);
// Renders `frames` samples into outputs[0] (left) and outputs[1] (right).
// Inputs are never read. Returns the error code (0, or 101 after a null buffer).
// While it renders, the calling thread's flush-to-zero and denormals-are-zero
// modes are set; they are as they were when it returns.
int32_t RenderKernel(KernelState* kernel, double** inputs, double** outputs, int32_t frames);
// Releases everything the record holds, the parameter table included, and the
// record itself.
void DestroyKernel(KernelState* kernel);
