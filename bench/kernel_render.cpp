// RenderKernel with no key held and with a held key running the sequencer,
// dry and through a tube and the tempo delay.

#include "KernelBench.h"

static void BM_KernelIdle(benchmark::State& state) {
    RunKernelBenchmark(state, [](KernelState*) {});
}
BENCHMARK(BM_KernelIdle)->Arg(64)->Arg(1024);

static void BM_KernelHeldNotePattern(benchmark::State& state) {
    RunKernelBenchmark(state, ConfigureRunningPattern);
}
BENCHMARK(BM_KernelHeldNotePattern)->Arg(64)->Arg(1024);

static void BM_KernelHeldNotePatternTubeDelay(benchmark::State& state) {
    RunKernelBenchmark(state, [](KernelState* k) {
        ConfigureRunningPattern(k);
        ConfigureTubeAndDelay(k);
    });
}
BENCHMARK(BM_KernelHeldNotePatternTubeDelay)->Arg(64)->Arg(1024);
