#pragma once
// Shared set-up for the kernel benchmarks: a kernel, host-sized buffers and the
// real-time factor at 44.1 kHz as a counter.

#include <benchmark/benchmark.h>

#include <functional>
#include <vector>

#include "kernel/Kernel.h"

constexpr double kBenchSampleRate = 44100.0;

// Renders blocks of state.range(0) frames with the kernel set up by `configure`
// and reports samples per second and the real-time factor.
inline void RunKernelBenchmark(benchmark::State& state, const std::function<void(KernelState*)>& configure) {
    const int32_t frames = static_cast<int32_t>(state.range(0));
    KernelState* k = CreateKernel(kBenchSampleRate);
    configure(k);
    std::vector<double> left(frames), right(frames), zeros(frames);
    double* in[2] = {zeros.data(), zeros.data()};
    double* out[2] = {left.data(), right.data()};
    // Settle past the first notes so the measured blocks are typical.
    for (int i = 0; i < 20; ++i) RenderKernel(k, in, out, frames);
    for (auto _ : state) {
        RenderKernel(k, in, out, frames);
        benchmark::DoNotOptimize(left.data());
        benchmark::ClobberMemory();
    }
    const double samples = static_cast<double>(state.iterations()) * frames;
    state.SetItemsProcessed(static_cast<int64_t>(samples));
    state.counters["realtime_x"] =
        benchmark::Counter(samples / kBenchSampleRate, benchmark::Counter::kIsRate);
    DestroyKernel(k);
}

// A held key in the transpose mode running a 16-step pattern with accents and slides.
inline void ConfigureRunningPattern(KernelState* k) {
    SetKernelParameter(k, Param::SequencerMode, 1);
    SetKernelParameter(k, Param::SequencerSteps_A, 16);
    SetKernelParameter(k, Param::Voice00_NoteGate, 1);
    SetKernelParameter(k, Param::Voice00_NoteNumber, 45);
    for (int step = 0; step < 16; ++step) {
        SetKernelParameter(k, Family::SeqGateStep01 + 8 * step, 1.0);
        SetKernelParameter(k, Family::SeqPitchStep01 + 8 * step, (step % 5) / 12.0);
        SetKernelParameter(k, Family::SeqAccentStep01 + 8 * step, step % 4 == 0 ? 0.5 : 0.0);
        SetKernelParameter(k, Family::SeqSlideStep01 + 8 * step, step % 3 == 0 ? 1.0 : 0.0);
    }
}

// The running pattern's effects for the loaded case: a tube in slot 1 and the
// tempo delay in slot 2.
inline void ConfigureTubeAndDelay(KernelState* k) {
    SetKernelParameter(k, Param::FXSlot1Selector, 4);
    SetKernelParameter(k, Param::FXSlot1TubeDistOffOn, 1);
    SetKernelParameter(k, Param::FXSlot2Selector, 2);
    SetKernelParameter(k, Param::FXSlot2DelayOffOn, 1);
}
