// How long each kind of work off the audio thread holds PluginLock, the lock
// every block waits on: a preset load and a scene load from their dialogs,
// the saves, a state restore, a VST 2.4 host's value-by-value restore, a
// host's parameter sweep, an effect and a preset menu choice, and a step of ▶. Each benchmark runs the
// work and reports, besides its time, the longest and the mean outermost hold
// of the lock (counters longest_hold_us and mean_hold_us).
//
// The holds are timed by this program's own pthread_mutex_lock, trylock and
// unlock, which note when the calling thread first takes and last gives back
// the plug-in's (re-entrant) mutex and call the C library's. One benchmark
// also times 64-frame blocks while another thread restores the state.

#include <benchmark/benchmark.h>
#include <pthread.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchHome.h"
#include "editor/EditorLayout.h"
#include "framework/graphics/IGraphics.h"
#include "tests/NextSymbol.h"

namespace {

using Clock = std::chrono::steady_clock;
using LockFn = int (*)(pthread_mutex_t*);

LockFn nextLock = NextSymbol<LockFn>("pthread_mutex_lock");
LockFn nextTryLock = NextSymbol<LockFn>("pthread_mutex_trylock");
LockFn nextUnlock = NextSymbol<LockFn>("pthread_mutex_unlock");

// The mutex whose holds are timed, on the thread that set it.
thread_local const void* timed = nullptr;
thread_local int depth = 0;
thread_local Clock::time_point takenAt;
thread_local Clock::duration longest{};
thread_local Clock::duration total{};
thread_local long holds = 0;

void Taken(const void* mutex) {
    if (mutex != timed || depth++ > 0) return;
    takenAt = Clock::now();
}

void Given(const void* mutex) {
    if (mutex != timed || depth == 0 || --depth > 0) return;
    const Clock::duration hold = Clock::now() - takenAt;
    longest = std::max(longest, hold);
    total += hold;
    ++holds;
}

}  // namespace

extern "C" int pthread_mutex_lock(pthread_mutex_t* mutex) {
    if (nextLock == nullptr) nextLock = NextSymbol<LockFn>("pthread_mutex_lock");
    const int result = nextLock(mutex);
    if (result == 0) Taken(mutex);
    return result;
}

extern "C" int pthread_mutex_trylock(pthread_mutex_t* mutex) {
    if (nextTryLock == nullptr) nextTryLock = NextSymbol<LockFn>("pthread_mutex_trylock");
    const int result = nextTryLock(mutex);
    if (result == 0) Taken(mutex);
    return result;
}

extern "C" int pthread_mutex_unlock(pthread_mutex_t* mutex) {
    if (nextUnlock == nullptr) nextUnlock = NextSymbol<LockFn>("pthread_mutex_unlock");
    Given(mutex);
    return nextUnlock(mutex);
}

namespace {

using FileCommand = Voxtrel::FileCommand;
const std::string kFactoryPresets[] = {std::string(VOXTREL_FACTORY_DIR) + "/PTC - Acid Rain.voxtrelpreset",
                                       std::string(VOXTREL_FACTORY_DIR) + "/PTC - Amber Pulse.voxtrelpreset"};

// Times the holds of `p`'s lock on this thread while the benchmark runs
// `work` (given the iteration's number), and reports them.
template <typename Work>
void TimeHolds(benchmark::State& state, OpenedPlugin& p, Work work) {
    timed = p.plug->GetPluginLock().native_handle();
    depth = 0;
    longest = total = Clock::duration{};
    holds = 0;
    long n = 0;
    for (auto _ : state) work(n++);
    timed = nullptr;
    using Micro = std::chrono::duration<double, std::micro>;
    state.counters["longest_hold_us"] = Micro(longest).count();
    state.counters["mean_hold_us"] = holds > 0 ? Micro(total).count() / static_cast<double>(holds) : 0.0;
}

void BM_HoldOfPresetLoad(benchmark::State& state) {
    OpenedPlugin p;
    TimeHolds(state, p,
              [&](long n) { p.plug->DeliverFileChoice(FileCommand::PresetLoad, kFactoryPresets[n % 2]); });
}
BENCHMARK(BM_HoldOfPresetLoad)->Unit(benchmark::kMicrosecond);

void BM_HoldOfSceneLoad(benchmark::State& state) {
    BenchHome home;
    OpenedPlugin p;
    const std::string scenes[] = {home.path + "/a.voxtrelscene", home.path + "/b.voxtrelscene"};
    for (int i = 0; i < 2; ++i) {
        p.plug->DeliverFileChoice(FileCommand::PresetLoad, kFactoryPresets[i]);
        p.plug->DeliverFileChoice(FileCommand::SceneSave, scenes[i]);
    }
    TimeHolds(state, p, [&](long n) { p.plug->DeliverFileChoice(FileCommand::SceneLoad, scenes[n % 2]); });
}
BENCHMARK(BM_HoldOfSceneLoad)->Unit(benchmark::kMicrosecond);

void BM_HoldOfSave(benchmark::State& state) {
    BenchHome home;
    OpenedPlugin p;
    p.plug->DeliverFileChoice(FileCommand::PresetLoad, kFactoryPresets[0]);
    const std::string preset = home.path + "/Saved.voxtrelpreset", scene = home.path + "/Saved.voxtrelscene";
    TimeHolds(state, p, [&](long n) {
        if (n % 2 == 0) {
            p.plug->DeliverFileChoice(FileCommand::PresetSave, preset);
        } else {
            p.plug->DeliverFileChoice(FileCommand::SceneSave, scene);
        }
    });
}
BENCHMARK(BM_HoldOfSave)->Unit(benchmark::kMicrosecond);

// Two saved states of different sounds, restored in turn.
std::array<std::vector<uint8_t>, 2> TwoStates(OpenedPlugin& p) {
    std::array<std::vector<uint8_t>, 2> states;
    for (int i = 0; i < 2; ++i) {
        p.plug->DeliverFileChoice(FileCommand::PresetLoad, kFactoryPresets[i]);
        states[static_cast<size_t>(i)] = p.host.SaveState();
    }
    return states;
}

void BM_HoldOfStateRestore(benchmark::State& state) {
    BenchHome home;  // the restore's sweep looks into a presets folder
    OpenedPlugin p;
    const auto states = TwoStates(p);
    TimeHolds(state, p, [&](long n) { p.host.RestoreState(states[static_cast<size_t>(n % 2)]); });
}
BENCHMARK(BM_HoldOfStateRestore)->Unit(benchmark::kMicrosecond);

// The host's sweep after its initialisation: every parameter's change.
void BM_HoldOfHostSweep(benchmark::State& state) {
    BenchHome home;
    OpenedPlugin p;
    TimeHolds(state, p, [&](long) { p.host.Open(); });
}
BENCHMARK(BM_HoldOfHostSweep)->Unit(benchmark::kMicrosecond);

// A 64-frame block on this thread while a second thread restores the state in
// a loop, as a host may while it plays: the longest block (longest_block_us)
// shows how long the audio waits behind a restore. With argument 0 nothing
// restores, which shows what the machine alone adds to the longest block.
void BM_BlockWhileTheHostRestores(benchmark::State& state) {
    BenchHome home;
    // The host's main thread builds the plug-in: this thread, its audio
    // thread, never waits for the plug-in's file work.
    std::unique_ptr<OpenedPlugin> made;
    std::thread([&] { made = std::make_unique<OpenedPlugin>(); }).join();
    OpenedPlugin& p = *made;
    const auto states = TwoStates(p);
    std::atomic<bool> restoring{state.range(0) != 0};
    std::thread host([&] {
        for (long n = 0; restoring.load(); ++n) p.host.RestoreState(states[static_cast<size_t>(n % 2)]);
    });
    Clock::duration longest{};
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        p.host.ProcessBlock(64);
        longest = std::max(longest, Clock::now() - start);
    }
    restoring.store(false);
    host.join();
    state.counters["longest_block_us"] = std::chrono::duration<double, std::micro>(longest).count();
}
BENCHMARK(BM_BlockWhileTheHostRestores)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();

// A VST 2.4 host's restore: every value set again, one call each.
void BM_HoldOfValueByValueRestore(benchmark::State& state) {
    BenchHome home;
    OpenedPlugin p;
    const auto states = TwoStates(p);
    std::array<std::vector<double>, 2> values;
    for (int i = 0; i < 2; ++i) {
        p.host.RestoreState(states[static_cast<size_t>(i)]);
        for (int k = 0; k < p.plug->NParams(); ++k)
            values[static_cast<size_t>(i)].push_back(p.plug->GetParam(k)->GetNormalized());
    }
    TimeHolds(state, p, [&](long n) {
        const std::vector<double>& v = values[static_cast<size_t>(n % 2)];
        for (int k = 0; k < static_cast<int>(v.size()); ++k)
            p.plug->SetParameterFromHost(k, v[static_cast<size_t>(k)]);
    });
}
BENCHMARK(BM_HoldOfValueByValueRestore)->Unit(benchmark::kMicrosecond);

// A click on a menu of the editor, answered by a scripted responder.
template <size_t N>
void ChooseFromMenu(benchmark::State& state, int entry, const std::array<const char*, N>& answers) {
    BenchHome home;
    OpenedPlugin p;
    IGraphics* gui = p.plug->GetGUI();
    IScriptedResponder responder;
    gui->SetResponder(&responder);
    const editor_layout::Rect r =
        editor_layout::kControls[static_cast<size_t>(entry)].RectAt(editor_layout::Scale::Full);
    const int x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
    TimeHolds(state, p, [&](long n) {
        responder.QueueMenuChoice(answers[static_cast<size_t>(n) % N]);
        gui->OnMouseDown(x, y, IMouseMod(true));
        gui->OnMouseUp(x, y, IMouseMod(true));
    });
    if (responder.HadUnmatchedMenuChoice()) state.SkipWithError("a menu answer found no item");
}

void BM_HoldOfEffectMenuChoice(benchmark::State& state) {
    ChooseFromMenu(state, editor_layout::kFXSlot1SelectorPopup,
                   std::array<const char*, 2>{"FX Slot 1 : Chorus", "FX Slot 1 : Tube Dist"});
}
BENCHMARK(BM_HoldOfEffectMenuChoice)->Unit(benchmark::kMicrosecond);

// The first two factory entries of the preset menu (a library load each).
void BM_HoldOfPresetMenuChoice(benchmark::State& state) {
    ChooseFromMenu(state, editor_layout::kPresetSelectorPopup, std::array<const char*, 2>{"2/0", "2/1"});
}
BENCHMARK(BM_HoldOfPresetMenuChoice)->Unit(benchmark::kMicrosecond);

// A press and release of ▶ through the factory library, as the editor sends them.
void BM_HoldOfPresetStep(benchmark::State& state) {
    BenchHome home;
    OpenedPlugin p;
    TimeHolds(state, p, [&](long n) {
        if (n % 100 == 0) p.host.SetParameterValue(Param::PresetSelector, 0.0);  // back to the start
        p.plug->SetParameterFromGUI(Param::PresetForward, 1.0);
        p.plug->SetParameterFromGUI(Param::PresetForward, 0.0);
    });
}
BENCHMARK(BM_HoldOfPresetStep)->Unit(benchmark::kMicrosecond);

}  // namespace
