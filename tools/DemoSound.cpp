// The demo sound of voxtrel-render: an acid-style bass line in A minor in
// pattern bank A, played in transpose mode, so the held key transposes it.

#include "kernel/Kernel.h"
#include "tools/RenderOptions.h"

namespace render_tool {

namespace {

// One step of the pattern.
struct DemoStep {
    int semitones;  // above the key
    int octave;     // -1, 0 or 1
    bool gate;
    bool accent;
    bool slide;     // tie into the next step and glide to its pitch
};

// 16 sixteenth-note steps.
constexpr DemoStep kPattern[kernel_params::kNumSteps] = {
    {0, 0, true, true, false},   {0, 1, true, false, false},  {0, 0, false, false, false},
    {3, 0, true, false, true},   {5, 0, true, false, false},  {0, 0, true, true, false},
    {10, -1, true, false, true}, {0, 0, true, false, false},  {7, 1, true, true, false},
    {0, 0, false, false, false}, {3, 0, true, false, false},  {5, 0, true, false, true},
    {6, 0, true, false, true},   {7, 0, true, true, false},   {0, 1, true, false, true},
    {10, 0, true, false, false},
};

constexpr double kDemoTempoBpm = 126.0;

void SetStep(KernelState* k, int32_t family, int step, double value) {
    SetKernelParameter(k, family + kernel_params::kNumBanks * step, value);  // bank A
}

}  // namespace

void ApplyDemoSound(KernelState* k) {
    // Transpose mode: the held key runs bank A's pattern.
    SetKernelParameter(k, Param::SequencerMode, 1.0);
    SetKernelParameter(k, Param::SceneSelector, 0.0);
    SetKernelParameter(k, Param::SequencerSteps_A, 16.0);
    SetKernelParameter(k, Param::ClockGenTempoAmt, (kDemoTempoBpm - kMinTempoBpm) / (kMaxTempoBpm - kMinTempoBpm));
    SetKernelParameter(k, Param::ClockGenTempoExtOffOn, 0.0);
    SetKernelParameter(k, Param::ClockGenSwingAmt_A, 0.15);

    for (int step = 0; step < kernel_params::kNumSteps; ++step) {
        const DemoStep& s = kPattern[step];
        SetStep(k, Family::SeqPitchStep01, step, s.semitones / 12.0);
        SetStep(k, Family::SeqOctaveStep01, step, s.octave);
        SetStep(k, Family::SeqGateStep01, step, s.gate ? 1.0 : 0.0);
        SetStep(k, Family::SeqAccentStep01, step, s.accent ? 0.5 : 0.0);  // accent for half a step
        SetStep(k, Family::SeqSlideStep01, step, s.slide ? 1.0 : 0.0);
    }

    // A squelchy saw through a resonant, envelope-swept filter.
    SetKernelParameter(k, Param::OscWaveform_A, 0.0);
    SetKernelParameter(k, Param::OscWaveshaper_A, 0.1);
    SetKernelParameter(k, Param::OscSlideTime, 0.55);
    SetKernelParameter(k, Param::FilterCutoff_A, 0.3);
    SetKernelParameter(k, Param::FilterResonance_A, 0.85);
    SetKernelParameter(k, Param::FilterEnvModAmt_A, 0.7);
    SetKernelParameter(k, Param::EnvFilterDecay_A, 0.3);
    SetKernelParameter(k, Param::FilterAmpAccentAmt_A, 0.8);
    SetKernelParameter(k, Param::FilterCutoffModAmt_A, 0.12);
    SetKernelParameter(k, Param::ModLFORate_A, 0.2);
    SetKernelParameter(k, Param::DcBlockFilterCutoff, 0.2);
    SetKernelParameter(k, Param::MainVolume, 0.6);
    SetKernelParameter(k, Param::VCAPolarityInversion, 1.0);

    SetKernelParameter(k, Param::Voice00_NoteNumber, kDemoKey);
}

}  // namespace render_tool
