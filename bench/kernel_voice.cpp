// Speed of the full dry voice: a held key, oscillator, filters and amplifier
// running on every sample, effects off. The "realtime_x" counter is seconds of
// audio rendered per second of CPU time at 44100 Hz.

#include "KernelBench.h"

namespace {

constexpr int kBlock = 512;

void SetByName(KernelState* k, const char* name, double value) {
    SetKernelParameter(k, kernel_params::FindParamIndex(name), value);
}

// Key-play mode: the voice plays the held key without a break.
void ConfigureHeldKey(KernelState* k) {
    SetByName(k, "FilterResonance_A", 0.7);
    SetByName(k, "FilterEnvModAmt_A", 0.6);
    SetByName(k, "OscWaveform_A", 0.3);
    SetByName(k, "OscWaveshaper_A", 0.4);
    SetByName(k, "ModLFORate_A", 0.4);
    SetByName(k, "FilterCutoffModAmt_A", 0.3);
    SetByName(k, "Voice00_NoteNumber", 45.0);
    SetByName(k, "Voice00_NoteGate", 1.0);
}

// Transpose mode: the held key runs a 16-step pattern with every gate on and
// slides that tie the notes, so the voice sounds throughout.
void ConfigureTiedPattern(KernelState* k) {
    SetByName(k, "SequencerMode", 1.0);
    SetByName(k, "SequencerSteps_A", 16.0);
    SetByName(k, "FilterResonance_A", 0.7);
    SetByName(k, "FilterEnvModAmt_A", 0.6);
    SetByName(k, "OscWaveshaper_A", 0.2);
    for (int step = 0; step < 16; ++step) {
        SetKernelParameter(k, Family::SeqGateStep01 + 8 * step, 1.0);
        SetKernelParameter(k, Family::SeqPitchStep01 + 8 * step, (step % 5) / 12.0);
        SetKernelParameter(k, Family::SeqSlideStep01 + 8 * step, step % 3 == 0 ? 1.0 : 0.6);
        SetKernelParameter(k, Family::SeqAccentStep01 + 8 * step, step % 4 == 0 ? 0.5 : 0.0);
    }
    SetByName(k, "Voice00_NoteNumber", 45.0);
    SetByName(k, "Voice00_NoteGate", 1.0);
}

void BM_VoiceHeldKey(benchmark::State& state) { RunKernelBenchmark(state, ConfigureHeldKey); }
BENCHMARK(BM_VoiceHeldKey)->Arg(kBlock);

void BM_VoicePattern(benchmark::State& state) { RunKernelBenchmark(state, ConfigureTiedPattern); }
BENCHMARK(BM_VoicePattern)->Arg(kBlock);

}  // namespace
