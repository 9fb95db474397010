#pragma once
// The preset library as the tests of the preset commands' threads see it:
// library entries of their own in a temporary home, each a whole preset
// (every stored value moved from its default), told apart by its filter
// cutoff; and a host's audio thread that runs blocks back to back and takes
// requests for the next block from the test's thread. And a host's
// automation lane that sends a preset number with every block, with the
// cases of what else may come between its values. And a host thread that
// got the id of one that ended, asking for a preset.

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "RealtimePolicy.h"
#include "RealtimeScenario.h"
#include "StereoBlock.h"
#include "ThreadIdReuse.h"
#include "kernel/ParamIndex.h"
#include "presets/PresetFile.h"
#include "presets/PresetLibrary.h"
#include "presets/TagFile.h"

namespace preset_threads {

inline constexpr int kEntries[] = {1, 2, 3, 30, 104};

// Entry n's cutoff (the range is 0..1: plain and normalised agree).
inline double EntryCutoff(int n) { return n / 1000.0; }

// The plain values entry n stores: each a fraction of the way from its
// default towards the far end of its range, the fraction its own per entry;
// the shown bank stays A.
inline std::array<double, kernel_params::kNumParams> EntryValues(int n) {
    std::array<double, kernel_params::kNumParams> values{};
    const double fraction = (n % 5 + 1) / 8.0;
    for (int i = 0; i < kernel_params::kNumParams; ++i) {
        const kernel_params::ParamInfo& p = kernel_params::kParamInfos[i];
        const double far = p.defaultValue - p.minimum > p.maximum - p.defaultValue ? p.minimum : p.maximum;
        values[static_cast<size_t>(i)] = p.defaultValue + (far - p.defaultValue) * fraction;
    }
    values[Param::SceneSelector] = 0.0;
    values[Param::FilterCutoff_A] = EntryCutoff(n);
    return values;
}

template <typename Home>
void WriteEntries(const Home& home) {
    for (int n : kEntries) home.WriteLibraryFile(n, preset_file::FormatPresetFile(EntryValues(n)));
}

// The stored parameters whose host value (normalised, read by `value`) is
// not the one entry n gives them: 0 when the entry's 817 values are in
// place.
inline int Mismatches(int n, const std::function<double(int)>& value) {
    const auto line = preset_file::FormatPresetFile(EntryValues(n));
    int wrong = 0;
    for (const preset_file::ReadValue& r : preset_file::ReadPresetValues(line)) {
        const kernel_params::ParamInfo& p = kernel_params::kParamInfos[r.index];
        const double plain = std::clamp(static_cast<double>(r.value), p.minimum, p.maximum);
        const double expected = (plain - p.minimum) / (p.maximum - p.minimum);
        if (std::fabs(value(r.index) - expected) > 1e-5) ++wrong;
    }
    return wrong;
}

inline int StoredCount() {
    return static_cast<int>(
        preset_file::ReadPresetValues(preset_file::FormatPresetFile(EntryValues(1))).size());
}

// From entry 2 (the current number 2): ▶, ◀, ◀ each press and release of a
// step button, pressed by `set(button, value)`, loads the next entry; `holds`
// tells whether entry n is in place.
inline void ExpectStepsLoadAtOnce(const std::function<void(int, double)>& set,
                                  const std::function<bool(int)>& holds) {
    struct Press {
        int button;
        int entry;
    };
    for (const Press p :
         {Press{Param::PresetForward, 3}, Press{Param::PresetBackward, 2}, Press{Param::PresetBackward, 1}}) {
        set(p.button, 1.0);
        set(p.button, 0.0);
        EXPECT_TRUE(holds(p.entry)) << p.entry;
    }
}

// Waits (up to `limit`) until `done` holds; the time it took, or -1 ms.
inline std::chrono::milliseconds WaitUntil(const std::function<bool()>& done,
                                           std::chrono::milliseconds limit = std::chrono::seconds(2)) {
    const auto start = std::chrono::steady_clock::now();
    while (!done()) {
        if (std::chrono::steady_clock::now() - start > limit) return std::chrono::milliseconds(-1);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
}

// A host that renders on a pool of `threads` normal-priority threads in turn
// (a many-core machine, or a backend that got no real-time priority): turn t
// of `turns` runs `block(t)` on pool thread t % threads, one turn after the
// other. Returns the file calls the pool threads made inside `block`.
inline FileCalls RunPoolInTurn(int threads, int turns, const std::function<void(int turn)>& block) {
    std::mutex mutex;
    std::condition_variable turnEnded;
    int next = 0;
    FileCalls files;
    std::vector<std::thread> pool;
    for (int i = 0; i < threads; ++i) {
        pool.emplace_back([&, i] {
            for (int turn = i; turn < turns; turn += threads) {
                {
                    std::unique_lock<std::mutex> lock(mutex);
                    turnEnded.wait(lock, [&] { return next == turn; });
                }
                StartWatchingFiles();
                block(turn);
                const FileCalls mine = StopWatchingFiles();
                std::lock_guard<std::mutex> lock(mutex);
                files += mine;
                ++next;
                turnEnded.notify_all();
            }
        });
    }
    for (std::thread& t : pool) t.join();
    return files;
}

// The pool of the pool tests: RunPoolInTurn with kPoolThreads threads, three
// turns each; once every pool thread has rendered two blocks, one turn runs
// `ask` (the preset number set as automation does, timed) before its block.
inline constexpr int kPoolThreads = 16;
struct PoolRun {
    FileCalls files;  // the pool's, inside `ask` and `block`
    std::chrono::steady_clock::duration askingCall{};
};
inline PoolRun RunPoolAsking(const std::function<void()>& ask, const std::function<void()>& block) {
    constexpr int kTurns = 3 * kPoolThreads;
    constexpr int kAskingTurn = 2 * kPoolThreads + kPoolThreads / 2;
    PoolRun run;
    run.files = RunPoolInTurn(kPoolThreads, kTurns, [&](int turn) {
        if (turn == kAskingTurn) {
            const auto start = std::chrono::steady_clock::now();
            ask();
            run.askingCall = std::chrono::steady_clock::now() - start;
        }
        block();
    });
    return run;
}

// The pool test of a build: RunPoolAsking with its `ask` and `block`; no
// file call on the pool's threads, and the entry `holds` (its cutoff shows)
// within 2 s and then whole (`mismatches` 0). The host reads values without
// the plug-in's lock, so the worker may still be applying the rest of the
// entry when the cutoff shows it.
inline void ExpectAPoolNeverReadsAFile(const char* build, const std::function<void()>& ask,
                                       const std::function<void()>& block, const std::function<bool()>& holds,
                                       const std::function<int()>& mismatches) {
    const PoolRun pool = RunPoolAsking(ask, block);
    EXPECT_EQ(pool.files.Total(), 0) << pool.files.Describe();
    const auto took = WaitUntil(holds);
    EXPECT_GE(took.count(), 0) << "not loaded within 2 s";
    EXPECT_GE(WaitUntil([&] { return mismatches() == 0; }).count(), 0)
        << mismatches() << " values not in place";
    std::printf(
        "[ figures ] %s pool of %d threads: %ld file calls on the pool, the asking call %.3f ms, "
        "loaded %lld ms after the pool ended\n",
        build, kPoolThreads, pool.files.Total(),
        std::chrono::duration<double, std::milli>(pool.askingCall).count(),
        static_cast<long long>(took.count()));
}

// A host's audio thread: runs `block` about a 64-frame period apart, each
// time first running the next request the test has handed it, one per block.
// With `watch`, the requests and the block are watched (allocations, locks,
// file calls): for a block that calls only into the plug-in; a host whose
// block does work of its own watches the plug-in's call itself.
class AudioLoop {
  public:
    explicit AudioLoop(std::function<void()> block, bool watch = true)
        : block_(std::move(block)), watching_(watch), thread_([this] { Run(); }) {}
    ~AudioLoop() { Stop(); }
    AudioLoop(const AudioLoop&) = delete;
    AudioLoop& operator=(const AudioLoop&) = delete;

    // `request` runs on the audio thread right before a block of its own.
    void Ask(std::function<void()> request) {
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(std::move(request));
    }
    // Waits until every request asked so far has run with a block.
    void Flush() {
        const long target = asked();
        while (done_.load() < target) std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    void Stop() {
        if (!thread_.joinable()) return;
        running_.store(false);
        thread_.join();
    }
    std::thread::id Id() const { return id_; }
    const realtime_scenario::AudioThreadWatch& Watch() const { return watch_; }
    // The longest request and block, once stopped.
    std::chrono::steady_clock::duration Longest() const { return longest_; }

  private:
    long asked() {
        std::lock_guard<std::mutex> lock(mutex_);
        return asked_ + static_cast<long>(requests_.size());
    }
    void Run() {
        id_ = std::this_thread::get_id();
        std::vector<std::function<void()>> now;
        while (running_.load()) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (!requests_.empty()) {
                    now.push_back(std::move(requests_.front()));
                    requests_.erase(requests_.begin());
                    ++asked_;
                }
            }
            const auto start = std::chrono::steady_clock::now();
            if (watching_) watch_.Arm();
            for (const auto& r : now) r();
            block_();
            if (watching_) watch_.Disarm();
            longest_ = std::max(longest_, std::chrono::steady_clock::now() - start);
            done_.fetch_add(static_cast<long>(now.size()));
            now.clear();
            std::this_thread::sleep_for(std::chrono::microseconds(1300));
        }
    }

    std::function<void()> block_;
    bool watching_;
    std::mutex mutex_;
    std::vector<std::function<void()>> requests_;
    long asked_ = 0;
    std::atomic<long> done_{0};
    std::atomic<bool> running_{true};
    std::thread::id id_;
    realtime_scenario::AudioThreadWatch watch_;
    std::chrono::steady_clock::duration longest_{};
    std::thread thread_;
};

// ------------------------------------------------------------------ a lane holding a number

// A host as the lane test drives it, each call for the next block: the
// lane's value (the preset number 2), a key pressed, one 64-frame block, and
// whether the lane's preset (WriteLaneEntry) is in place.
struct LaneHost {
    std::function<void()> sendNumber;
    std::function<void()> pressKey;
    std::function<StereoBlock()> block;
    std::function<bool()> loaded;
};

inline constexpr int kLaneNumber = 2;
// The lane's preset: the sound as new, with this cutoff to tell it loaded
// (the entries above are made to differ everywhere, not to sound).
inline constexpr double kLaneCutoff = 0.7;

template <typename Home>
void WriteLaneEntry(const Home& home) {
    std::array<double, kernel_params::kNumParams> values{};
    for (int i = 0; i < kernel_params::kNumParams; ++i)
        values[static_cast<size_t>(i)] = kernel_params::kParamInfos[i].defaultValue;
    values[Param::FilterCutoff_A] = kLaneCutoff;
    home.WriteLibraryFile(kLaneNumber, preset_file::FormatPresetFile(values));
}

inline constexpr int kLaneBlocks = 100;
inline constexpr int kLaneLevelBlocks = 20;  // the level is taken over the last ones
inline constexpr int kLaneKeyBlock = 10;     // the key goes down with this block and stays

// Runs the lane on a thread of its own, after a block without it (the thread
// has played before): the number goes with every one of kLaneBlocks blocks,
// or with the first only (`everyBlock` false). The key goes down once the
// preset is in place. Returns the level over the last kLaneLevelBlocks
// blocks, dBFS RMS of both channels.
inline double RunLane(const LaneHost& host, bool everyBlock) {
    double sum = 0.0;
    long samples = 0;
    bool inPlace = true;
    std::thread audio([&] {
        host.block();
        for (int b = 0; b < kLaneBlocks; ++b) {
            if (everyBlock || b == 0) host.sendNumber();
            if (b == kLaneKeyBlock) host.pressKey();
            const StereoBlock out = host.block();
            if (b == 0) inPlace = WaitUntil(host.loaded).count() >= 0;
            if (b < kLaneBlocks - kLaneLevelBlocks) continue;
            for (size_t i = 0; i < out.left.size() && i < out.right.size(); ++i) {
                sum += out.left[i] * out.left[i] + out.right[i] * out.right[i];
                samples += 2;
            }
        }
    });
    audio.join();
    EXPECT_TRUE(inPlace) << "the lane's preset was not loaded within 2 s";
    return samples == 0 ? -400.0 : 10.0 * std::log10(sum / static_cast<double>(samples) + 1e-40);
}

// The lane test of both builds, on the fixture's host set to the mode
// `mode` names. With the number in every block the lane's preset is read
// once, counted over the run and `settle` (a value set from the main thread,
// which ends any load still under way). Then on a new instance in the same
// mode (`renew`), with the number in the first block only, the held note
// sounds, and as loud as it did with the number in every block.
template <typename Home>
void ExpectTheNumberLoadsOnceAndTheNoteSoundsOn(const Home& home, const LaneHost& lane,
                                                const std::function<void()>& settle,
                                                const std::function<void()>& renew, const char* build,
                                                const char* mode) {
    WriteLaneEntry(home);
    const std::string entry = preset_library::PresetLibraryPath(home.PresetsFolder(), kLaneNumber);
    long loads = 0;
    double everyBlock = 0.0;
    {
        FileOpenCounter opens(entry);
        everyBlock = RunLane(lane, true);
        settle();
        loads = opens.Count();
    }
    EXPECT_EQ(loads, 1) << "reads of the lane's preset over " << kLaneBlocks << " blocks";
    renew();
    const double once = RunLane(lane, false);
    std::printf(
        "[ figures ] %s %s: the held note's last %d blocks %.1f dBFS with the number in every "
        "block, %.1f dBFS with it once\n",
        build, mode, kLaneLevelBlocks, everyBlock, once);
    EXPECT_GT(once, -40.0) << "the note sounds";
    EXPECT_NEAR(everyBlock, once, 1.0);
}

// What a host may send or do between the lane's values, and how many
// library loads a sequence of them makes.
enum class LaneStep { kNumber2, kNumber30, kForward, kRestore };
struct LaneSequence {
    const char* name;
    std::vector<LaneStep> steps;
    long loads;
};
inline const std::vector<LaneSequence>& LaneSequences() {
    using enum LaneStep;
    static const std::vector<LaneSequence> sequences = {
        {"2, 2", {kNumber2, kNumber2}, 1},
        {"2, forward, 2", {kNumber2, kForward, kNumber2}, 3},
        {"2, 30, 2", {kNumber2, kNumber30, kNumber2}, 3},
        {"2, a state restore, 2", {kNumber2, kRestore, kNumber2}, 2},
    };
    return sequences;
}

}  // namespace preset_threads

// ------------------------------------------------------------------ threads that come and go

namespace preset_threads {

// Where the thread that asks for a preset got its id from, and whether it
// runs with a real-time scheduling policy.
enum class AskingThread {
    kAfterALoader,   // the host opened the instance on a thread that ended
    kAfterAnEditor,  // the editor idled on a thread that ended
    kLivingMain,     // the thread that opened the instance, still alive
};
struct ThreadCase {
    const char* name;
    AskingThread asking;
    bool realtime;
    // The new thread gets the ended one's kernel id too, as once the pid
    // counter wraps (ThreadIdReuse.h).
    bool sameKernelId = false;
};

inline void PrintTo(const ThreadCase& c, std::ostream* os) { *os << c.name; }

struct AskingRun {
    bool sameId = false;           // the asking thread had the ended thread's id
    bool kernelIdRefused = false;  // the system would not hand on the kernel id
    bool realtimeSet = false;      // SCHED_FIFO was granted
    FileCalls files;               // the asking thread's, inside `ask`
    std::chrono::steady_clock::duration askTook{};
};

// Runs `before` on a thread of its own. Then `ask` (a preset number and a
// block, as automation sends them) runs, its file calls counted: on the same
// thread for kLivingMain, else on a new thread once that one has ended,
// which Linux gives the ended thread's pthread_t (and std::thread::id), and
// with `sameKernelId` its kernel id too.
inline AskingRun RunAskingThread(const ThreadCase& c, const std::function<void()>& before,
                                 const std::function<void()>& ask) {
    AskingRun run;
    const auto asking = [&] {
        if (c.realtime) {
            run.realtimeSet = realtime_policy::MakeThisThreadRealtime();
            if (!run.realtimeSet) return;
        }
        StartWatchingFiles();
        const auto start = std::chrono::steady_clock::now();
        ask();
        run.askTook = std::chrono::steady_clock::now() - start;
        run.files = StopWatchingFiles();
        realtime_policy::MakeThisThreadNormal();
    };
    std::thread::id ended;
    const auto first = [&] {
        before();
        ended = std::this_thread::get_id();
        if (c.asking == AskingThread::kLivingMain) asking();
    };
    const auto second = [&] {
        run.sameId = std::this_thread::get_id() == ended;
        asking();
    };
    if (c.sameKernelId) {
        run.kernelIdRefused = !thread_id_reuse::RunTwoThreadsWithOneKernelId(first, second);
        return run;
    }
    std::thread(first).join();
    if (c.asking == AskingThread::kLivingMain) {
        run.sameId = true;
        return run;
    }
    std::thread(second).join();
    return run;
}

// The checks of one case: the thread had the id it was meant to have, asked
// without a file call, and the preset `holds` within 2 s (the plug-in's own
// thread loaded it).
inline void ExpectTheAskingThreadReadsNoFile(const char* build, const ThreadCase& c, const AskingRun& run,
                                             const std::function<bool()>& holds) {
    if (run.kernelIdRefused) GTEST_SKIP() << thread_id_reuse::kRefused;
    if (c.realtime && !run.realtimeSet) GTEST_SKIP() << realtime_policy::kRefused;
    ASSERT_TRUE(run.sameId) << "the new thread did not get the ended thread's id";
    EXPECT_EQ(run.files.Total(), 0) << run.files.Describe();
    const auto took = WaitUntil(holds);
    EXPECT_GE(took.count(), 0) << "not loaded within 2 s";
    std::printf(
        "[ figures ] %s %s: %ld file calls on the asking thread, the call took %.3f ms, loaded %lld ms "
        "later\n",
        build, c.name, run.files.Total(), std::chrono::duration<double, std::milli>(run.askTook).count(),
        static_cast<long long>(took.count()));
}

}  // namespace preset_threads

namespace preset_threads {

inline const std::vector<ThreadCase>& ThreadCases() {
    using enum AskingThread;
    static const std::vector<ThreadCase> cases = {
        {"after_a_loader", kAfterALoader, false},
        {"after_a_loader_realtime", kAfterALoader, true},
        {"after_a_loader_same_kernel_id", kAfterALoader, false, true},
        {"after_an_editor", kAfterAnEditor, false},
        {"after_an_editor_realtime", kAfterAnEditor, true},
        {"after_an_editor_same_kernel_id", kAfterAnEditor, false, true},
        {"the_living_main_thread_realtime", kLivingMain, true},
    };
    return cases;
}

}  // namespace preset_threads

// ------------------------------------------------------------------ loads close together, then the host

namespace preset_threads {

// Two loads whose values the plug-in applies with no host value acting
// between them (the second is asked for while the first is read, on a slow
// disk), then the host sets values of its own.
// The sound before them is another entry's, so the first load reports the
// defaults its entry holds.
inline constexpr int kEarlierLoad = 3, kFirstLoad = 104, kSecondLoad = 2;
enum class LoadPair {
    kTwoThreadsAtOnce,   // the audio thread asks for the first, the main thread for the second
    kConsecutiveBlocks,  // a lane steps from the first to the second in back-to-back blocks
};
enum class HostMove {
    kResetToDefaults,    // every parameter to its default
    kUndoTheSecondLoad,  // every stored value back to the first load's
};
struct LoadsThenHostCase {
    const char* name;
    LoadPair loads;
    HostMove move;
};
inline void PrintTo(const LoadsThenHostCase& c, std::ostream* os) { *os << c.name; }

inline const std::vector<LoadsThenHostCase>& LoadsThenHostCases() {
    using enum LoadPair;
    using enum HostMove;
    static const std::vector<LoadsThenHostCase> cases = {
        {"two_threads_then_a_reset", kTwoThreadsAtOnce, kResetToDefaults},
        {"two_threads_then_an_undo", kTwoThreadsAtOnce, kUndoTheSecondLoad},
        {"consecutive_blocks_then_a_reset", kConsecutiveBlocks, kResetToDefaults},
        {"consecutive_blocks_then_an_undo", kConsecutiveBlocks, kUndoTheSecondLoad},
    };
    return cases;
}

// The first load's entry: as entry kFirstLoad, but every other parameter at
// its default, as a factory preset leaves many: a reset to defaults sets
// those to the values the first load reported.
inline std::array<double, kernel_params::kNumParams> FirstLoadValues() {
    std::array<double, kernel_params::kNumParams> values = EntryValues(kFirstLoad);
    for (int i = 0; i < kernel_params::kNumParams; i += 2)
        values[static_cast<size_t>(i)] = kernel_params::kParamInfos[i].defaultValue;
    return values;
}

template <typename Home>
void WriteFirstLoadEntry(const Home& home) {
    home.WriteLibraryFile(kFirstLoad, preset_file::FormatPresetFile(FirstLoadValues()));
}

// The normalised values the host sets in `move`, in index order.
inline std::vector<std::pair<int, double>> HostSettings(HostMove move) {
    std::vector<std::pair<int, double>> settings;
    const auto normalized = [](int i, double plain) {
        const kernel_params::ParamInfo& p = kernel_params::kParamInfos[i];
        return (std::clamp(plain, p.minimum, p.maximum) - p.minimum) / (p.maximum - p.minimum);
    };
    if (move == HostMove::kResetToDefaults) {
        for (int i = 0; i < kernel_params::kNumParams; ++i)
            settings.emplace_back(i, normalized(i, kernel_params::kParamInfos[i].defaultValue));
        return settings;
    }
    // What the host was told of the first load: the file's values.
    const auto line = preset_file::FormatPresetFile(FirstLoadValues());
    for (const preset_file::ReadValue& r : preset_file::ReadPresetValues(line))
        settings.emplace_back(r.index, normalized(r.index, r.value));
    return settings;
}

// The plug-in a pair of loads and the host's move act on, as a build drives
// it.
struct LoadsHost {
    std::function<void(int number)> askFromTheAudioThread;  // the number with a real-time block
    std::function<void(int number)> askFromTheMainThread;   // a generic control on the main thread
    std::function<void()> block;                            // one 64-frame block
    std::function<bool(int number)> holds;                  // entry `number` is whole in place
    // The host sets `settings` from its main thread (with its copies, in VST 3).
    std::function<void(const std::vector<std::pair<int, double>>&)> set;
};

// Runs the loads of `pair` (the first of WriteFirstLoadEntry's entry) on a
// slow disk until the second is whole in place, then the host's `move`.
inline void RunLoadsThenHost(const LoadsHost& host, LoadPair pair, HostMove move) {
    host.askFromTheMainThread(kEarlierLoad);
    ASSERT_TRUE(host.holds(kEarlierLoad)) << "the earlier load";
    {
        SlowPluginReads slowDisk(50);
        const long readsBefore = slowDisk.Begun();
        const auto firstIsRead = [&] {
            return WaitUntil([&] { return slowDisk.Begun() > readsBefore; }).count() >= 0;
        };
        bool read = false;
        std::thread audio([&] {
            host.block();
            host.askFromTheAudioThread(kFirstLoad);
            read = firstIsRead();
            if (pair == LoadPair::kConsecutiveBlocks) host.askFromTheAudioThread(kSecondLoad);
        });
        audio.join();
        ASSERT_TRUE(read) << "the plug-in's thread never read the first load";
        if (pair == LoadPair::kTwoThreadsAtOnce) host.askFromTheMainThread(kSecondLoad);
        ASSERT_GE(WaitUntil([&] { return host.holds(kSecondLoad); }).count(), 0) << "the second load";
        // The plug-in's thread tells the host of the load after applying it.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    host.set(HostSettings(move));
    host.block();
}

// The check of a case: no parameter (read by `value`, normalised) differs
// from what `fresh` reads, an instance given only the host's settings.
inline void ExpectEveryValueIsTheHosts(const char* build, const LoadsThenHostCase& c,
                                       const std::function<double(int)>& value,
                                       const std::function<double(int)>& fresh) {
    int off = 0;
    for (int i = 0; i < kernel_params::kNumParams; ++i) {
        if (std::fabs(value(i) - fresh(i)) > 1e-6) ++off;
    }
    EXPECT_EQ(off, 0) << "values that are not what the host set";
    std::printf("[ figures ] %s %s: %d values not what the host set\n", build, c.name, off);
}

}  // namespace preset_threads

// ------------------------------------------------------------------ a host that echoes late

namespace preset_threads {

// A host that passes every value the plug-in reports back into a later
// block, `delay` blocks late, while its lane steps from one preset number
// to another and then holds it.
struct EchoingHost {
    std::function<void(int param, double value)> send;  // a host value with the next block
    std::function<void()> block;                        // one 64-frame block
    // The values the plug-in reported since the last call (param, normalised).
    std::function<std::vector<std::pair<int, double>>()> takeReports;
};

inline constexpr int kEchoBlocks = 250;

// On a thread of its own, blocks paced as a sound card asks for them: the
// lane sends kFirstLoad, then, once the plug-in's thread reads it on a slow
// disk, kSecondLoad with every block; every report comes back `delay`
// blocks later.
inline void RunLateEchoes(const EchoingHost& host, int delay) {
    SlowPluginReads slowDisk(20);
    const long readsBefore = slowDisk.Begun();
    std::thread audio([&] {
        std::vector<std::vector<std::pair<int, double>>> due(kEchoBlocks + static_cast<size_t>(delay) + 1);
        int number = kFirstLoad;
        for (int b = 0; b < kEchoBlocks; ++b) {
            if (number == kFirstLoad && slowDisk.Begun() > readsBefore) number = kSecondLoad;
            host.send(Param::PresetSelector, realtime_scenario::Normalized(Param::PresetSelector, number));
            for (const auto& [param, value] : due[static_cast<size_t>(b)]) host.send(param, value);
            host.block();
            for (const auto& report : host.takeReports())
                due[static_cast<size_t>(b + delay)].push_back(report);
            std::this_thread::sleep_for(std::chrono::microseconds(1300));
        }
    });
    audio.join();
}

}  // namespace preset_threads

namespace preset_threads {

inline constexpr int kEchoDelays[] = {1, 10, 50};

// The late-echo test of a build on `host`, made anew by `renew` for each
// delay: the second preset ends whole in place, and the presets folder is
// read for the two loads and no more.
template <typename Home>
void ExpectLateEchoesEndOnTheLastPreset(const Home& home, const char* build,
                                        const std::function<void()>& renew,
                                        const std::function<EchoingHost()>& host,
                                        const std::function<int(int)>& mismatches) {
    for (const int delay : kEchoDelays) {
        renew();
        FileOpenCounter opens(home.PresetsFolder());
        RunLateEchoes(host(), delay);
        EXPECT_GE(WaitUntil([&] { return mismatches(kSecondLoad) == 0; }).count(), 0)
            << mismatches(kSecondLoad) << " values not the last preset's, echoes " << delay << " blocks late";
        EXPECT_EQ(opens.Count(), 2) << "preset reads, echoes " << delay << " blocks late";
        std::printf(
            "[ figures ] %s echoes %d blocks late: %d values not the last preset's, %ld preset reads\n",
            build, delay, mismatches(kSecondLoad), opens.Count());
    }
}

}  // namespace preset_threads
