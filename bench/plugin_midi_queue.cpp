// The MIDI queue's Add and Remove of one message due now, with N messages
// already queued far in the future (a flooding host): the cost must not grow
// with N.

#include <benchmark/benchmark.h>

#include <climits>

#include "framework/IMidiMsg.h"

namespace {

void BM_MidiQueueAddBehindFlood(benchmark::State& state) {
    const int queued = static_cast<int>(state.range(0));
    IMidiQueue queue(IMidiQueue::kMaxCapacity);
    for (int i = 0; i < queued; ++i) queue.Add(IMidiMsg(INT32_MAX - i, 0xB0, 2, 0));
    const IMidiMsg now(0, 0x90, 60, 100);
    for (auto _ : state) {
        queue.Add(now);
        benchmark::DoNotOptimize(queue.Peek());
        queue.Remove();
    }
}
BENCHMARK(BM_MidiQueueAddBehindFlood)->Arg(0)->Arg(1024)->Arg(65536)->Arg(IMidiQueue::kMaxCapacity - 1);

}  // namespace
