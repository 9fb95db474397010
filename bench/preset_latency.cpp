// How long a host's preset number, sent with a real-time block, takes to reach
// the sound. The block that carries a PresetSelector change only asks for the
// load; the plug-in's own worker thread, woken at the end of that block, reads
// the library file and applies it under PluginLock. Each request alternates
// between two library entries, so every one reads and applies a whole file.
//
// The audio thread (the benchmark's thread) runs 64-frame blocks at 48 kHz in
// real-time mode, either back to back (as fast as it can: the worker competes
// with a thread that takes the lock again at once) or paced at the rate a
// sound card asks for them (one block per 1.33 ms). Between blocks it reads
// the host value of a parameter that differs between the two entries: the
// preset is in place once that value is the entry's. Paced, it looks every
// few tens of microseconds while it waits for the next block's start (the
// machine's timer slack adds about 0.05 ms to each look).
//
// Counters, over all requests:
//   latency_median_us, latency_max_us: from the start of the block that
//     carried the number to the first look that finds the preset in place
//     (the Time column is the mean of the same);
//   blocks_median, blocks_max: blocks run after the carrying block before the
//     preset was in place (0: the very next block plays it).
//
// Two sets of entries: two user entries of 817 distinct values written for
// the run (`full`), and two generated factory presets (`factory`).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchHome.h"
#include "presets/DocumentsFolder.h"
#include "presets/PresetFile.h"
#include "presets/PresetLibrary.h"
#include "presets/TagFile.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Micro = std::chrono::duration<double, std::micro>;

constexpr int kSampleRateHz = 48000;
constexpr int kFrames = 64;
// One block's worth of time: 1333 us.
constexpr Clock::duration kBlockPeriod = std::chrono::nanoseconds(1'000'000'000LL * kFrames / kSampleRateHz);
// Paced, how often the audio thread looks for the preset while it waits.
constexpr Clock::duration kPollSlice = std::chrono::microseconds(20);
// A request not in place by then counts as lost and the benchmark fails: far
// beyond the longest wait seen back to back on a loaded machine (0.7 s).
constexpr Clock::duration kGiveUpAfter = std::chrono::seconds(10);
// Blocks from one request to the next at the least (21 ms paced, a busy
// automation lane): as a rule the worker has finished with one request, the
// host told, before the next comes.
constexpr int kBlocksPerRequest = 16;

// Two library entries and what a load of each leaves in the watched
// parameter's host value.
struct EntryPair {
    // True when `value` is what the load of entry `which` leaves (a file
    // value is a float: it comes back exactly; the margin only spares a
    // rounding the plug-in may add).
    bool Holds(size_t which, double value) const { return std::fabs(value - watchedValue[which]) < 1e-6; }

    std::array<int, 2> numbers{};
    int watchedParam = -1;
    std::array<double, 2> watchedValue{};
};

// The host values a load of the file at `path` gives, by parameter (nullopt
// for a parameter the file leaves alone, or for every one when unreadable).
std::vector<std::optional<double>> HostValuesOfFile(const std::string& path, const IPlugBase& plug) {
    std::vector<std::optional<double>> values(static_cast<size_t>(plug.NParams()));
    const auto line = tag_file::ReadTagLine(path);
    if (!line) return values;
    for (const preset_file::ReadValue& r : preset_file::ReadPresetValues(*line)) {
        const IParam* p = plug.GetParam(r.index);
        if (p != nullptr)
            values[static_cast<size_t>(r.index)] =
                std::clamp(static_cast<double>(r.value), p->GetMin(), p->GetMax());
    }
    return values;
}

// The pair of `numbers`, read from the presets folder; FilterCutoff_A is
// watched when the entries differ there, else the first parameter that
// differs. Nullopt when a file is missing or the two give the same values.
std::optional<EntryPair> ReadEntryPair(const std::string& presetsFolder, std::array<int, 2> numbers,
                                       const IPlugBase& plug) {
    const auto a = HostValuesOfFile(preset_library::PresetLibraryPath(presetsFolder, numbers[0]), plug);
    const auto b = HostValuesOfFile(preset_library::PresetLibraryPath(presetsFolder, numbers[1]), plug);
    auto differs = [&](int i) {
        const size_t k = static_cast<size_t>(i);
        return a[k] && b[k] && std::fabs(*a[k] - *b[k]) > 1e-3;
    };
    int watched = differs(Param::FilterCutoff_A) ? Param::FilterCutoff_A : -1;
    for (int i = 0; i < plug.NParams() && watched < 0; ++i)
        if (differs(i)) watched = i;
    if (watched < 0) return std::nullopt;
    const size_t w = static_cast<size_t>(watched);
    return EntryPair{numbers, watched, {*a[w], *b[w]}};
}

// Every preset value of user entry `number`: each parameter at its own place
// in its range (whole-valued ones rounded), the first entry in the lower half
// of the ranges and the second in the upper, so that the two differ in all
// 817 values.
std::string FullPresetText(int which, const IPlugBase& plug) {
    std::array<double, kernel_params::kNumParams> values{};
    for (int i = 0; i < plug.NParams(); ++i) {
        const IParam* p = plug.GetParam(i);
        const double place = (which == 0 ? 0.1 : 0.6) + 0.3 * static_cast<double>(i % 101) / 101.0;
        double v = p->GetMin() + place * (p->GetMax() - p->GetMin());
        if (p->IsWholeValued()) v = std::round(v);
        values[static_cast<size_t>(i)] = v;
    }
    return preset_file::FormatPresetFile(values);
}

std::optional<EntryPair> WriteFullUserEntries(const std::string& presetsFolder, const IPlugBase& plug) {
    const std::array<int, 2> numbers{preset_library::kFirstUserNumber, preset_library::kFirstUserNumber + 1};
    for (int which = 0; which < 2; ++which) {
        const std::string path =
            preset_library::PresetLibraryPath(presetsFolder, numbers[static_cast<size_t>(which)]);
        fs::create_directories(fs::path(path).parent_path());
        if (tag_file::WriteFileAtomically(path, FullPresetText(which, plug)) !=
            tag_file::WriteResult::kWritten)
            return std::nullopt;
    }
    return ReadEntryPair(presetsFolder, numbers, plug);
}

enum class Files { kFull, kFactory };
enum class Pacing { kBackToBack, kPaced };

void MedianAndMax(std::vector<double> v, double& median, double& max) {
    if (v.empty()) return;
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    median = v[v.size() / 2];
    max = *std::max_element(v.begin(), v.end());
}

void BM_LibraryLoadFromAudioThread(benchmark::State& state, Files files, Pacing pacing) {
    BenchHome home;
    // The host's main thread builds the plug-in; this thread is its audio
    // thread, whose requests go to the plug-in's own thread.
    std::unique_ptr<IPlugHeadless> made;
    std::thread([&] { made = std::make_unique<IPlugHeadless>(Voxtrel::Create()); }).join();
    IPlugHeadless& host = *made;
    IPlugBase* plug = host.GetPlug();
    if (home.path.empty() || plug == nullptr) {
        state.SkipWithError("no temporary home or no plug-in");
        return;
    }
    host.Open();
    host.Setup(kSampleRateHz, kFrames);
    host.SetTempo(120.0);
    const std::string presets = preset_library::PresetsFolderOf(preset_file::DocumentsFolder());
    const std::optional<EntryPair> pair =
        files == Files::kFull ? WriteFullUserEntries(presets, *plug) : ReadEntryPair(presets, {2, 3}, *plug);
    if (!pair) {
        state.SkipWithError("the two library entries could not be written or read");
        return;
    }
    const IParam* selector = plug->GetParam(Param::PresetSelector);
    const IParam* watched = plug->GetParam(pair->watchedParam);
    host.SetProcessMode(IProcessMode::kRealtime);
    IMidiMsg note;
    note.MakeNoteOnMsg(57, 100, 0);

    std::vector<double> latencies, blocksAfter;
    latencies.reserve(static_cast<size_t>(state.max_iterations));
    blocksAfter.reserve(static_cast<size_t>(state.max_iterations));
    Clock::time_point due = Clock::now();
    // Paced: waits for the next block's start, and until `found` is set
    // (when given) looks for the preset every kPollSlice meanwhile.
    auto waitForBlock = [&](const IParam* watch, size_t which, std::optional<Clock::time_point>* found) {
        if (pacing == Pacing::kBackToBack) return;
        for (Clock::time_point now = Clock::now(); now < due; now = Clock::now()) {
            if (found != nullptr && !*found) {
                if (pair->Holds(which, watch->Value())) *found = now;
                std::this_thread::sleep_until(std::min(due, now + kPollSlice));
            } else {
                std::this_thread::sleep_until(due);
            }
        }
    };
    auto runBlock = [&] {
        host.ProcessBlock(kFrames);
        benchmark::DoNotOptimize(host.GetOutput(0));
        // A block that came late (the machine was busy) does not make the
        // next ones come in a burst.
        due = std::max(due + kBlockPeriod, Clock::now());
    };
    for (int b = 0; b < kBlocksPerRequest; ++b) {
        waitForBlock(nullptr, 0, nullptr);
        runBlock();
    }

    size_t n = 0;
    for (auto _ : state) {
        const size_t which = n++ % 2;
        host.QueueParamChange(Param::PresetSelector, selector->ToNormalized(pair->numbers[which]));
        waitForBlock(nullptr, 0, nullptr);
        const Clock::time_point carried = Clock::now();
        runBlock();
        int after = 0;
        std::optional<Clock::time_point> found;
        for (;;) {
            waitForBlock(watched, which, &found);
            if (!found && pair->Holds(which, watched->Value())) found = Clock::now();
            if (found) break;
            if (Clock::now() - carried > kGiveUpAfter) {
                state.SkipWithError("a requested preset was not in place within 10 s");
                return;
            }
            runBlock();
            ++after;
        }
        const Clock::duration latency = *found - carried;
        state.SetIterationTime(std::chrono::duration<double>(latency).count());
        latencies.push_back(Micro(latency).count());
        blocksAfter.push_back(after);
        // A note of the loaded sound (the load let go of every key), then
        // blocks until the next request.
        host.QueueMidi(note);
        for (int b = after; b < kBlocksPerRequest; ++b) {
            waitForBlock(nullptr, 0, nullptr);
            runBlock();
        }
    }
    double medianUs = 0.0, maxUs = 0.0, medianBlocks = 0.0, maxBlocks = 0.0;
    MedianAndMax(latencies, medianUs, maxUs);
    MedianAndMax(blocksAfter, medianBlocks, maxBlocks);
    state.counters["latency_median_us"] = medianUs;
    state.counters["latency_max_us"] = maxUs;
    state.counters["blocks_median"] = medianBlocks;
    state.counters["blocks_max"] = maxBlocks;
}

BENCHMARK_CAPTURE(BM_LibraryLoadFromAudioThread, full_back_to_back, Files::kFull, Pacing::kBackToBack)
    ->Iterations(2000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_LibraryLoadFromAudioThread, full_paced, Files::kFull, Pacing::kPaced)
    ->Iterations(400)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_LibraryLoadFromAudioThread, factory_back_to_back, Files::kFactory, Pacing::kBackToBack)
    ->Iterations(2000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_LibraryLoadFromAudioThread, factory_paced, Files::kFactory, Pacing::kPaced)
    ->Iterations(400)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
