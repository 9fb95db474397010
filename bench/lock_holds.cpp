// How long the work of other threads holds PluginLock, which the audio thread
// waits for: a preset load (file chosen in the dialog), a scene load, a preset
// save, a library step, a menu choice of an effect and of a preset, a host's
// state restore and a host's parameter sweep. Each benchmark runs the
// operation as its thread does and reports the longest single hold of the
// plug-in's lock over all its runs (`max_hold_us`, microseconds), and the mean
// per run of all holds together (`hold_us_per_run`).
//
// BM_BlockWhileRestoring plays 64-frame blocks (1.33 ms at 48 kHz) on an audio
// thread while the main thread restores the host state in a loop, and reports
// the longest block (`max_block_us`) and the median (`median_block_us`).
//
// The holds are measured by this program's own pthread_mutex_lock, _trylock
// and _unlock, which time the outermost hold of the one watched mutex (the
// plug-in's lock) on each thread and pass every call on to the C library.

#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <pthread.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "editor/EditorLayout.h"
#include "framework/IPlugHeadless.h"
#include "framework/graphics/IGraphics.h"
#include "plugin/Voxtrel.h"

namespace {

// ------------------------------------------------------------------ hold timing

using LockFn = int (*)(pthread_mutex_t*);
LockFn Next(const char* name) { return reinterpret_cast<LockFn>(dlsym(RTLD_NEXT, name)); }
LockFn nextLock = Next("pthread_mutex_lock");
LockFn nextTryLock = Next("pthread_mutex_trylock");
LockFn nextUnlock = Next("pthread_mutex_unlock");

std::atomic<const void*> watched{nullptr};
std::atomic<int64_t> longestHoldNs{0};
std::atomic<int64_t> totalHoldNs{0};
thread_local int depth = 0;
thread_local std::chrono::steady_clock::time_point heldSince;

void Entered(const void* mutex) {
    if (mutex != watched.load(std::memory_order_relaxed)) return;
    if (depth++ == 0) heldSince = std::chrono::steady_clock::now();
}

void Leaving(const void* mutex) {
    if (mutex != watched.load(std::memory_order_relaxed) || depth == 0) return;
    if (--depth != 0) return;
    const int64_t ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - heldSince)
            .count();
    totalHoldNs.fetch_add(ns, std::memory_order_relaxed);
    int64_t longest = longestHoldNs.load(std::memory_order_relaxed);
    while (ns > longest && !longestHoldNs.compare_exchange_weak(longest, ns, std::memory_order_relaxed)) {
    }
}

}  // namespace

extern "C" int pthread_mutex_lock(pthread_mutex_t* mutex) {
    if (nextLock == nullptr) nextLock = Next("pthread_mutex_lock");
    const int result = nextLock(mutex);
    if (result == 0) Entered(mutex);
    return result;
}

extern "C" int pthread_mutex_trylock(pthread_mutex_t* mutex) {
    if (nextTryLock == nullptr) nextTryLock = Next("pthread_mutex_trylock");
    const int result = nextTryLock(mutex);
    if (result == 0) Entered(mutex);
    return result;
}

extern "C" int pthread_mutex_unlock(pthread_mutex_t* mutex) {
    if (nextUnlock == nullptr) nextUnlock = Next("pthread_mutex_unlock");
    Leaving(mutex);
    return nextUnlock(mutex);
}

namespace {

namespace fs = std::filesystem;

// A home folder whose presets folder links to the generated factory presets,
// with a user folder to save into.
struct BenchHome {
    BenchHome() {
        std::string pattern = (fs::temp_directory_path() / "voxtrel-holds-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) return;
        path = pattern;
        const fs::path presets = fs::path(path) / "Documents/TulkAudio/Voxtrel/Presets";
        fs::create_directories(presets / "User");
        fs::create_directory_symlink(VOXTREL_FACTORY_DIR, presets / "Factory");
        ::setenv("HOME", path.c_str(), 1);
        ::unsetenv("XDG_CONFIG_HOME");
    }
    ~BenchHome() {
        std::error_code ignored;
        if (!path.empty()) fs::remove_all(path, ignored);
    }
    std::string path;
};

const std::string kPresetA = std::string(VOXTREL_FACTORY_DIR) + "/PTC - Acid Rain.voxtrelpreset";
const std::string kPresetB = std::string(VOXTREL_FACTORY_DIR) + "/KEY - Big Round Bass.voxtrelpreset";

// An opened, set-up instance with its editor answering menus and dialogs from
// a script, and its lock watched.
struct Instance {
    Instance() : host(Voxtrel::Create()) {
        plug = static_cast<Voxtrel*>(host.GetPlug());
        host.Open();
        host.Setup(48000.0, 64);
        plug->GetGUI()->SetResponder(&responder);
        watched.store(plug->GetPluginLock().native_handle(), std::memory_order_relaxed);
        longestHoldNs.store(0);
        totalHoldNs.store(0);
    }
    ~Instance() { watched.store(nullptr, std::memory_order_relaxed); }

    void ClickEntry(int entry) {
        const editor_layout::Rect r =
            editor_layout::kControls[static_cast<size_t>(entry)].RectAt(editor_layout::Scale::Full);
        const int x = (r.left + r.right) / 2;
        const int y = (r.top + r.bottom) / 2;
        plug->GetGUI()->OnMouseDown(x, y, IMouseMod(true));
        plug->GetGUI()->OnMouseUp(x, y, IMouseMod(true));
    }

    IPlugHeadless host;
    Voxtrel* plug = nullptr;
    IScriptedResponder responder;
};

void ReportHolds(benchmark::State& state) {
    state.counters["max_hold_us"] = static_cast<double>(longestHoldNs.load()) / 1000.0;
    state.counters["hold_us_per_run"] = benchmark::Counter(static_cast<double>(totalHoldNs.load()) / 1000.0,
                                                           benchmark::Counter::kAvgIterations);
}

// Each operation alternates between two outcomes, so every run changes values.
void BM_HoldPresetLoad(benchmark::State& state) {
    Instance p;
    bool flip = false;
    for (auto _ : state) {
        p.plug->DeliverFileChoice(Voxtrel::FileCommand::PresetLoad, (flip = !flip) ? kPresetA : kPresetB);
    }
    ReportHolds(state);
}
BENCHMARK(BM_HoldPresetLoad)->Unit(benchmark::kMicrosecond);

void BM_HoldSceneLoad(benchmark::State& state) {
    BenchHome home;
    Instance p;
    p.plug->DeliverFileChoice(Voxtrel::FileCommand::PresetLoad, kPresetA);
    const std::string sceneA = home.path + "/a.voxtrelscene";
    p.plug->DeliverFileChoice(Voxtrel::FileCommand::SceneSave, sceneA);
    p.plug->DeliverFileChoice(Voxtrel::FileCommand::PresetLoad, kPresetB);
    const std::string sceneB = home.path + "/b.voxtrelscene";
    p.plug->DeliverFileChoice(Voxtrel::FileCommand::SceneSave, sceneB);
    longestHoldNs.store(0);
    totalHoldNs.store(0);
    bool flip = false;
    for (auto _ : state)
        p.plug->DeliverFileChoice(Voxtrel::FileCommand::SceneLoad, (flip = !flip) ? sceneA : sceneB);
    ReportHolds(state);
}
BENCHMARK(BM_HoldSceneLoad)->Unit(benchmark::kMicrosecond);

void BM_HoldPresetSave(benchmark::State& state) {
    BenchHome home;
    Instance p;
    const std::string path = home.path + "/Saved.voxtrelpreset";
    for (auto _ : state) p.plug->DeliverFileChoice(Voxtrel::FileCommand::PresetSave, path);
    ReportHolds(state);
}
BENCHMARK(BM_HoldPresetSave)->Unit(benchmark::kMicrosecond);

// A press and release of the forward button, through the factory presets.
void BM_HoldLibraryStep(benchmark::State& state) {
    BenchHome home;
    Instance p;
    for (auto _ : state) {
        if (p.plug->GetCurrentPresetNumber() >= 134.0f) {
            state.PauseTiming();
            p.host.SetParameterValue(Param::PresetSelector, 0.0);
            state.ResumeTiming();
        }
        p.ClickEntry(editor_layout::kPresetForwardButton);
    }
    ReportHolds(state);
}
BENCHMARK(BM_HoldLibraryStep)->Unit(benchmark::kMicrosecond);

void BM_HoldEffectMenuChoice(benchmark::State& state) {
    Instance p;
    bool flip = false;
    for (auto _ : state) {
        p.responder.QueueMenuChoice((flip = !flip) ? "FX Slot 1 : Chorus" : "FX Slot 1 : Tube Dist");
        p.ClickEntry(editor_layout::kFXSlot1SelectorPopup);
    }
    ReportHolds(state);
}
BENCHMARK(BM_HoldEffectMenuChoice)->Unit(benchmark::kMicrosecond);

void BM_HoldPresetMenuChoice(benchmark::State& state) {
    BenchHome home;
    Instance p;
    bool flip = false;
    for (auto _ : state) {
        p.responder.QueueMenuChoice((flip = !flip) ? "Factory > Sequencer (PTC) A/2"
                                                   : "Factory > Sequencer (PTC) A/3");
        p.ClickEntry(editor_layout::kPresetSelectorPopup);
    }
    ReportHolds(state);
}
BENCHMARK(BM_HoldPresetMenuChoice)->Unit(benchmark::kMicrosecond);

std::vector<std::vector<uint8_t>> TwoStates(Instance& p) {
    std::vector<std::vector<uint8_t>> states;
    for (const std::string& preset : {kPresetA, kPresetB}) {
        p.plug->DeliverFileChoice(Voxtrel::FileCommand::PresetLoad, preset);
        states.push_back(p.host.SaveState());
    }
    longestHoldNs.store(0);
    totalHoldNs.store(0);
    return states;
}

void BM_HoldStateRestore(benchmark::State& state) {
    Instance p;
    const auto states = TwoStates(p);
    size_t next = 0;
    for (auto _ : state) p.host.RestoreState(states[next++ % 2]);
    ReportHolds(state);
}
BENCHMARK(BM_HoldStateRestore)->Unit(benchmark::kMicrosecond);

// The host's sweep after its initialisation: every parameter's change.
void BM_HoldHostSweep(benchmark::State& state) {
    Instance p;
    for (auto _ : state) p.host.Open();
    ReportHolds(state);
}
BENCHMARK(BM_HoldHostSweep)->Unit(benchmark::kMicrosecond);

// 64-frame blocks on an audio thread, a note held, while this thread restores
// the state as fast as it can.
void BM_BlockWhileRestoring(benchmark::State& state) {
    Instance p;
    const auto states = TwoStates(p);
    std::atomic<bool> stop{false};
    std::thread restorer([&] {
        size_t next = 0;
        while (!stop.load(std::memory_order_relaxed)) p.host.RestoreState(states[next++ % 2]);
    });
    std::vector<double> blockUs;
    blockUs.reserve(1 << 16);
    for (auto _ : state) {
        p.host.QueueMidi(IMidiMsg(0, 0x90, 45, 100));
        const auto start = std::chrono::steady_clock::now();
        p.host.ProcessBlock(64);
        const auto end = std::chrono::steady_clock::now();
        if (blockUs.size() < blockUs.capacity())
            blockUs.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    }
    stop.store(true);
    restorer.join();
    std::sort(blockUs.begin(), blockUs.end());
    if (!blockUs.empty()) {
        state.counters["max_block_us"] = blockUs.back();
        state.counters["median_block_us"] = blockUs[blockUs.size() / 2];
    }
}
BENCHMARK(BM_BlockWhileRestoring)->Unit(benchmark::kMicrosecond)->Iterations(20000);

}  // namespace
