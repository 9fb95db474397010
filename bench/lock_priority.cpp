// The audio thread behind a preempted editor: how long a 64-frame block of a
// SCHED_FIFO audio thread takes while a normal-priority thread edits a
// parameter through the editor's path (SetParameterFromGUI, which holds
// PluginLock for a few microseconds per edit) and a CPU-bound normal-priority
// thread runs beside them, all three pinned to one CPU.
//
// The scheduler preempts the editing thread wherever its time slice ends,
// sometimes while it holds the lock. The next block then waits for it: with a
// lock that lends the waiter's priority to the holder, only for the rest of
// the hold; otherwise until the scheduler gives the editing thread the CPU
// again, after the load thread's slice (milliseconds).
//
// The audio thread plays kBlocks blocks at real-time pacing (one block per
// 64 frames at 48 kHz, 1.33 ms, sleeping until each block's start) with a key
// held. Counters, in microseconds of one ProcessBlock call: longest_block_us,
// p999_block_us (99.9th percentile), p99_block_us, median_block_us; late_blocks
// counts blocks longer than their period (a dropout at this block size);
// edits_per_s is the editing thread's rate. /0 plays the same blocks beside the
// load with no edits, which shows what the machine alone adds.
//
// Needs the right to set SCHED_FIFO (root, or CAP_SYS_NICE, or an rtprio
// limit); without it the benchmark says so and is skipped.

#include <benchmark/benchmark.h>
#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench/HeadlessBlock.h"
#include "kernel/ParamIndex.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kFrames = 64;
constexpr double kSampleRate = 48000.0;  // Hz
constexpr int kBlocks = 3750;            // 5 s of audio
constexpr int kAudioPriority = 70;       // SCHED_FIFO, as audio servers give their threads
constexpr long kPeriodNs = static_cast<long>(kFrames * 1e9 / kSampleRate);

// The last CPU this process may run on.
int OneCpu() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof(allowed), &allowed) != 0) return 0;
    int cpu = 0;
    for (int i = 0; i < CPU_SETSIZE; ++i)
        if (CPU_ISSET(i, &allowed)) cpu = i;
    return cpu;
}

// 0, or the error of pinning the calling thread to `cpu`.
int PinTo(int cpu) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    return pthread_setaffinity_np(pthread_self(), sizeof(set), &set);
}

int MakeRealTime() {
    sched_param param{};
    param.sched_priority = kAudioPriority;
    return pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
}

void AddNs(timespec& t, long ns) {
    t.tv_nsec += ns;
    while (t.tv_nsec >= 1'000'000'000) {
        t.tv_nsec -= 1'000'000'000;
        ++t.tv_sec;
    }
}

bool Before(const timespec& a, const timespec& b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// The value below which `fraction` of the sorted `us` lie.
double Percentile(const std::vector<double>& us, double fraction) {
    const size_t rank = static_cast<size_t>(std::ceil(fraction * static_cast<double>(us.size())));
    return us[std::min(us.size(), std::max<size_t>(rank, 1)) - 1];
}

void BM_RealTimeBlockBesideEditsOnOneCpu(benchmark::State& state) {
    int refused = 0;
    std::thread([&] { refused = MakeRealTime(); }).join();
    if (refused != 0) {
        const std::string why = std::string("SCHED_FIFO refused (") + std::strerror(refused) +
                                "): run as root or with CAP_SYS_NICE; skipped";
        state.SkipWithError(why.c_str());
        return;
    }
    const bool editing = state.range(0) != 0;
    const int cpu = OneCpu();
    std::vector<double> blockUs(kBlocks);
    long edits = 0;
    double seconds = 0.0;
    std::atomic<bool> setUp{true};  // every thread pinned, the audio one real-time
    for (auto _ : state) {
        HeadlessBlock block(kFrames, kSampleRate, 120.0, 45, 100);
        IPlugBase* plug = block.host.GetPlug();
        std::atomic<bool> playing{true};
        std::atomic<long> editCount{0};
        std::thread load([&] {
            if (PinTo(cpu) != 0) setUp.store(false);
            unsigned long spins = 0;
            while (playing.load(std::memory_order_relaxed)) benchmark::DoNotOptimize(++spins);
        });
        std::thread editor([&] {
            if (PinTo(cpu) != 0) setUp.store(false);
            for (long n = 0; editing && playing.load(std::memory_order_relaxed); ++n) {
                plug->SetParameterFromGUI(Param::FilterCutoff_A, n % 2 == 0 ? 0.25 : 0.75);
                editCount.fetch_add(1, std::memory_order_relaxed);
            }
        });
        const Clock::time_point start = Clock::now();
        std::thread audio([&] {
            if (PinTo(cpu) != 0) setUp.store(false);
            if (MakeRealTime() != 0) {
                setUp.store(false);
                return;
            }
            timespec next{};
            clock_gettime(CLOCK_MONOTONIC, &next);
            for (int i = 0; i < kBlocks; ++i) {
                const Clock::time_point t0 = Clock::now();
                block.Process();
                blockUs[static_cast<size_t>(i)] =
                    std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
                // The next block starts one period later; after a late block, at once.
                AddNs(next, kPeriodNs);
                timespec now{};
                clock_gettime(CLOCK_MONOTONIC, &now);
                if (Before(next, now)) next = now;
                clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
            }
        });
        audio.join();
        playing.store(false);
        editor.join();
        load.join();
        seconds = std::chrono::duration<double>(Clock::now() - start).count();
        edits = editCount.load();
    }
    if (!setUp.load()) {
        state.SkipWithError("could not pin the threads to one CPU or make the audio thread real-time");
        return;
    }
    std::sort(blockUs.begin(), blockUs.end());
    const double periodUs = static_cast<double>(kPeriodNs) / 1000.0;
    state.counters["longest_block_us"] = blockUs.back();
    state.counters["p999_block_us"] = Percentile(blockUs, 0.999);
    state.counters["p99_block_us"] = Percentile(blockUs, 0.99);
    state.counters["median_block_us"] = Percentile(blockUs, 0.5);
    state.counters["late_blocks"] =
        static_cast<double>(blockUs.end() - std::upper_bound(blockUs.begin(), blockUs.end(), periodUs));
    state.counters["edits_per_s"] = static_cast<double>(edits) / seconds;
    state.counters["cpu"] = cpu;
}
BENCHMARK(BM_RealTimeBlockBesideEditsOnOneCpu)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
