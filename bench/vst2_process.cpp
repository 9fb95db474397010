// One host block through the VST 2.4 process calls of the built Voxtrel.so
// against the same block through the headless host, with a held note. The
// difference is the wrapper's own cost per block: the host's time-info call
// for the tempo, the lock, and in single precision the conversion to and from
// doubles.
//
// Compare BM_Vst2Double/N and BM_Vst2Float/N with BM_Headless/N.

#include <benchmark/benchmark.h>

#include <vector>

#include "HeadlessBlock.h"
#include "Vst2BenchHost.h"
#include "plugin/Voxtrel.h"

using namespace vst2;
using vst2_bench::StartVst2;

namespace {

constexpr vst2_bench::HostTiming kTiming{48000.0, 120.0};  // Hz, BPM
constexpr uint8_t kKey = 57;
constexpr uint8_t kVelocity = 90;

template <typename Sample>
void RunVst2(benchmark::State& state, void (*process)(AEffect*, Sample**, Sample**, int32_t), AEffect* e,
             int blockSize) {
    std::vector<Sample> in(2 * static_cast<size_t>(blockSize), Sample(0)), out(in.size(), Sample(0));
    Sample* inputs[2] = {in.data(), in.data() + blockSize};
    Sample* outputs[2] = {out.data(), out.data() + blockSize};
    for (auto _ : state) {
        process(e, inputs, outputs, blockSize);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * blockSize);
}

void BM_Vst2Double(benchmark::State& state) {
    const int blockSize = static_cast<int>(state.range(0));
    AEffect* e = StartVst2(kTiming, blockSize, kKey, kVelocity);
    if (!e) {
        state.SkipWithError("Voxtrel.so could not be loaded");
        return;
    }
    RunVst2<double>(state, e->processDoubleReplacing, e, blockSize);
    e->dispatcher(e, effClose, 0, 0, nullptr, 0.0f);
}

void BM_Vst2Float(benchmark::State& state) {
    const int blockSize = static_cast<int>(state.range(0));
    AEffect* e = StartVst2(kTiming, blockSize, kKey, kVelocity);
    if (!e) {
        state.SkipWithError("Voxtrel.so could not be loaded");
        return;
    }
    RunVst2<float>(state, e->processReplacing, e, blockSize);
    e->dispatcher(e, effClose, 0, 0, nullptr, 0.0f);
}

void BM_Headless(benchmark::State& state) {
    HeadlessBlock headless(static_cast<int>(state.range(0)), kTiming.sampleRate, kTiming.tempo, kKey,
                           kVelocity);
    for (auto _ : state) headless.Process();
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

}  // namespace

BENCHMARK(BM_Headless)->Arg(64)->Arg(512);
BENCHMARK(BM_Vst2Double)->Arg(64)->Arg(512);
BENCHMARK(BM_Vst2Float)->Arg(64)->Arg(512);
