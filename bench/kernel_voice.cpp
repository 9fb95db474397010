// Speed of the full dry voice: a held key, oscillator, filters and amplifier
// running on every sample, effects off. The "realtime" counter is seconds of
// audio rendered per second of CPU time at 44100 Hz.

#include <benchmark/benchmark.h>

#include <vector>

#include "kernel/Kernel.h"

namespace {

constexpr double kRate = 44100.0;
constexpr int kBlock = 512;

void SetByName(KernelState* k, const char* name, double value) {
    SetKernelParameter(k, kernel_params::FindParamIndex(name), value);
}

void RenderLoop(benchmark::State& state, KernelState* k) {
    std::vector<double> l(kBlock), r(kBlock), silence(kBlock, 0.0);
    double* in[2] = {silence.data(), silence.data()};
    double* out[2] = {l.data(), r.data()};
    // Past the attack, so the timing is that of a sounding voice.
    for (int i = 0; i < 16; ++i) RenderKernel(k, in, out, kBlock);
    for (auto _ : state) {
        RenderKernel(k, in, out, kBlock);
        benchmark::DoNotOptimize(l.data());
    }
    const double frames = static_cast<double>(state.iterations()) * kBlock;
    state.SetItemsProcessed(static_cast<int64_t>(frames));
    state.counters["realtime"] = benchmark::Counter(frames / kRate, benchmark::Counter::kIsRate);
}

// Key-play mode: the voice plays the held key without a break.
void BM_VoiceHeldKey(benchmark::State& state) {
    KernelState* k = CreateKernel(kRate);
    SetByName(k, "FilterResonance_A", 0.7);
    SetByName(k, "FilterEnvModAmt_A", 0.6);
    SetByName(k, "OscWaveform_A", 0.3);
    SetByName(k, "OscWaveshaper_A", 0.4);
    SetByName(k, "ModLFORate_A", 0.4);
    SetByName(k, "FilterCutoffModAmt_A", 0.3);
    SetByName(k, "Voice00_NoteNumber", 45.0);
    SetByName(k, "Voice00_NoteGate", 1.0);
    RenderLoop(state, k);
    DestroyKernel(k);
}
BENCHMARK(BM_VoiceHeldKey);

// Transpose mode: the held key runs a 16-step pattern with every gate on and
// slides that tie the notes, so the voice sounds throughout.
void BM_VoicePattern(benchmark::State& state) {
    KernelState* k = CreateKernel(kRate);
    SetByName(k, "SequencerMode", 1.0);
    SetByName(k, "SequencerSteps_A", 16.0);
    SetByName(k, "FilterResonance_A", 0.7);
    SetByName(k, "FilterEnvModAmt_A", 0.6);
    SetByName(k, "OscWaveshaper_A", 0.2);
    for (int step = 0; step < 16; ++step) {
        const int family = kernel_params::FindParamIndex("SeqGateStep01_A") + 8 * step;
        SetKernelParameter(k, family, 1.0);
        SetKernelParameter(k, kernel_params::FindParamIndex("SeqPitchStep01_A") + 8 * step,
                           (step % 5) / 12.0);
        SetKernelParameter(k, kernel_params::FindParamIndex("SeqSlideStep01_A") + 8 * step,
                           step % 3 == 0 ? 1.0 : 0.6);
        SetKernelParameter(k, kernel_params::FindParamIndex("SeqAccentStep01_A") + 8 * step,
                           step % 4 == 0 ? 0.5 : 0.0);
    }
    SetByName(k, "Voice00_NoteNumber", 45.0);
    SetByName(k, "Voice00_NoteGate", 1.0);
    RenderLoop(state, k);
    DestroyKernel(k);
}
BENCHMARK(BM_VoicePattern);

}  // namespace
