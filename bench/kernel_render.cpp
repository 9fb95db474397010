#include <benchmark/benchmark.h>
#include "kernel/Kernel.h"
static void BM_Idle(benchmark::State& state) {
    KernelState* k = CreateKernel(44100.0);
    double l[64], r[64], il[64] = {}, ir[64] = {};
    double* in[2] = {il, ir};
    double* out[2] = {l, r};
    for (auto _ : state) RenderKernel(k, in, out, 64);
    DestroyKernel(k);
}
BENCHMARK(BM_Idle);
