// Several instances of the built Voxtrel.so in one process, each processed on
// its own thread, as a host with parallel tracks runs them: 256-frame blocks
// at 44.1 kHz in double precision, the analogue drift on, one key held.
//
// `realtime_x` is the real-time factor of one instance (seconds of audio per
// second of wall time, averaged over the instances). Instances that share
// nothing keep the figure of BM_Vst2Instances/threads:1 as threads are added,
// as long as each thread has a core to itself. The CPU column is the CPU time
// of one block on its thread: it grows when instances slow each other down
// (shared cache lines) but not when a thread merely waits for a core, so it
// shows contention even on a busy machine. (The Time column is the wall time
// divided by the blocks of all instances together.)

#include <benchmark/benchmark.h>

#include <vector>

#include "Vst2BenchHost.h"
#include "kernel/ParamIndex.h"

using namespace vst2;

namespace {

constexpr vst2_bench::HostTiming kTiming{44100.0, 120.0};  // Hz, BPM
constexpr int kBlockFrames = 256;
constexpr uint8_t kKey = 57;
constexpr uint8_t kVelocity = 90;

// One instance per benchmark thread, started, played and closed on it.
void BM_Vst2Instances(benchmark::State& state) {
    AEffect* e = vst2_bench::StartVst2(kTiming, kBlockFrames, kKey, kVelocity);
    if (!e) {
        state.SkipWithError("Voxtrel.so could not be loaded");
        return;
    }
    e->setParameter(e, Param::ACSCmpDriftAmt, 1.0f);  // the analogue drift switch, on
    std::vector<double> in(2 * kBlockFrames, 0.0), out(in.size(), 0.0);
    double* inputs[2] = {in.data(), in.data() + kBlockFrames};
    double* outputs[2] = {out.data(), out.data() + kBlockFrames};
    for (auto _ : state) {
        e->processDoubleReplacing(e, inputs, outputs, kBlockFrames);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    const double audioSeconds = static_cast<double>(state.iterations()) * kBlockFrames / kTiming.sampleRate;
    state.counters["realtime_x"] =
        benchmark::Counter(audioSeconds, benchmark::Counter::kIsRate | benchmark::Counter::kAvgThreads);
    e->dispatcher(e, effClose, 0, 0, nullptr, 0.0f);
}

}  // namespace

BENCHMARK(BM_Vst2Instances)->Threads(1)->Threads(2)->Threads(4)->Threads(8)->UseRealTime()->MinTime(2.0);
