// The demo sound of voxtrel-render: an acid-style bass line in A minor in
// pattern bank A, played in transpose mode, so the held key transposes it.

#include "framework/IPlugHeadless.h"
#include "kernel/Choices.h"
#include "kernel/ParamIndex.h"
#include "tools/RenderOptions.h"

namespace render_tool {

namespace {

// One step of the pattern.
struct DemoStep {
    int semitones;  // above the key
    int octave;     // -1, 0 or 1
    bool gate;
    bool accent;
    bool slide;  // tie into the next step and glide to its pitch
};

// 16 sixteenth-note steps.
constexpr DemoStep kPattern[kernel_params::kNumSteps] = {
    {0, 0, true, true, false},   {0, 1, true, false, false}, {0, 0, false, false, false},
    {3, 0, true, false, true},   {5, 0, true, false, false}, {0, 0, true, true, false},
    {10, -1, true, false, true}, {0, 0, true, false, false}, {7, 1, true, true, false},
    {0, 0, false, false, false}, {3, 0, true, false, false}, {5, 0, true, false, true},
    {6, 0, true, false, true},   {7, 0, true, true, false},  {0, 1, true, false, true},
    {10, 0, true, false, false},
};

constexpr double kDemoTempoBpm = 126.0;

void SetStep(IPlugHeadless& host, int32_t family, int step, double value) {
    host.SetParameterValue(family + kernel_params::kNumBanks * step, value);  // bank A
}

}  // namespace

void ApplyDemoSound(IPlugHeadless& host) {
    // Transpose mode: the held key runs bank A's pattern.
    host.SetParameterValue(Param::SequencerMode, kModeKeysTranspose);
    host.SetParameterValue(Param::SceneSelector, 0.0);
    host.SetParameterValue(Param::SequencerSteps_A, 16.0);
    host.SetParameterValue(Param::ClockGenTempoAmt,
                           (kDemoTempoBpm - kMinTempoBpm) / (kMaxTempoBpm - kMinTempoBpm));
    host.SetParameterValue(Param::ClockGenTempoExtOffOn, 0.0);
    host.SetParameterValue(Param::ClockGenSwingAmt_A, 0.15);

    for (int step = 0; step < kernel_params::kNumSteps; ++step) {
        const DemoStep& s = kPattern[step];
        SetStep(host, Family::SeqPitchStep01, step, s.semitones / 12.0);
        SetStep(host, Family::SeqOctaveStep01, step, s.octave);
        SetStep(host, Family::SeqGateStep01, step, s.gate ? 1.0 : 0.0);
        SetStep(host, Family::SeqAccentStep01, step, s.accent ? 0.5 : 0.0);  // accent for half a step
        SetStep(host, Family::SeqSlideStep01, step, s.slide ? 1.0 : 0.0);
    }

    // A squelchy saw through a resonant, envelope-swept filter.
    host.SetParameterValue(Param::OscWaveform_A, 0.0);
    host.SetParameterValue(Param::OscWaveshaper_A, 0.1);
    host.SetParameterValue(Param::OscSlideTime, 0.55);
    host.SetParameterValue(Param::FilterCutoff_A, 0.3);
    host.SetParameterValue(Param::FilterResonance_A, 0.85);
    host.SetParameterValue(Param::FilterEnvModAmt_A, 0.7);
    host.SetParameterValue(Param::EnvFilterDecay_A, 0.3);
    host.SetParameterValue(Param::FilterAmpAccentAmt_A, 0.8);
    host.SetParameterValue(Param::FilterCutoffModAmt_A, 0.12);
    host.SetParameterValue(Param::ModLFORate_A, 0.2);
    host.SetParameterValue(Param::DcBlockFilterCutoff, 0.2);
    host.SetParameterValue(Param::MainVolume, 0.6);
    host.SetParameterValue(Param::VCAPolarityInversion, 1.0);

    // Effects: a tube that roughens the line (its lower half folds back, so it
    // buzzes with even harmonics), and an echo a dotted eighth behind on the
    // left and a beat behind on the right, darker on every repeat.
    host.SetParameterValue(Param::FXSlot1Selector, kTubeRoute);
    host.SetParameterValue(Param::FXSlot1TubeDistOffOn, 1.0);
    host.SetParameterValue(Param::FXSlot1TubeDistPreGain, 0.3);
    host.SetParameterValue(Param::FXSlot1TubeDistLoad, 0.4);
    host.SetParameterValue(Param::FXSlot1TubeDistPostGain, 0.6);
    host.SetParameterValue(Param::FXSlot2Selector, kDelayPath);  // tempo delay
    host.SetParameterValue(Param::FXSlot2DelayOffOn, 1.0);
    host.SetParameterValue(Param::FXSlot2DelayTimeDivL, 1.0);
    host.SetParameterValue(Param::FXSlot2DelayTimeDivR, 0.0);
    host.SetParameterValue(Param::FXSlot2DelayDryWet, 0.25);
    host.SetParameterValue(Param::FXSlot2DelayFeedback, 0.35);
    host.SetParameterValue(Param::FXSlot2DelayCutoff, 0.6);
}

}  // namespace render_tool
