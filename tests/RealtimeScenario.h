#pragma once
// Blocks that reach every path the audio thread takes through the plug-in: MIDI
// notes at frame offsets in the three sequencer modes (with the key-window bank
// keys), every mapped controller, the sustain pedal and all notes off, and
// host changes of knobs, switches, each effect slot choice (titles and panels
// change), the bank, the sequencer mode, the synth panel and the tempo. The
// tests play them once to warm up and once more watching the audio thread,
// which must allocate nothing, lock nothing but the plug-in's lock and make
// no file call.
//
// PresetBlocks() adds the preset and file commands: the preset number, the
// step buttons and the four file commands, sent as host automation and as the
// echo of the editor's own edits (the value the editor has just set, arriving
// again with the next block, as a VST 3 host passes every edit back). Played
// with the presets folder of WriteScenarioPresets, a preset command finds a
// real file.

#include <dlfcn.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "FailingAllocation.h"
#include "FileWatch.h"
#include "LockWatch.h"
#include "MallocWatch.h"
#include "kernel/Choices.h"
#include "kernel/ParamIndex.h"
#include "plugin/MidiControllerMap.h"

namespace realtime_scenario {

struct Change {
    int param;
    double normalized;
};

struct Midi {
    int32_t offset;  // frames into the block
    uint8_t status;
    uint8_t data1;
    uint8_t data2;
};

// An edit the editor makes on its own thread before a block: a control or
// menu sets `normalized`, or, with a `file`, the command's file selector
// delivers that file from its dialog (and toggles its value).
struct Edit {
    int param;
    double normalized;
    std::string file;
};

struct Block {
    std::vector<Change> changes;
    std::vector<Midi> midi;
    double tempo;  // BPM
    // Made before the block, off the audio path; the block then carries each
    // edit's value again as a host change (for a file command: its value after
    // the delivery), as the host's echo. Hosts that cannot reach the editor
    // send the echo alone.
    std::vector<Edit> edits;
};

inline constexpr int kFrames = 128;  // per block

// What this thread did between each Arm and the Disarm after it, summed: the
// allocations (operator new, and the C library's malloc where MallocWatch
// counts it: the C library's own, a first touch of a library's dynamic TLS
// among them), the distinct mutexes it locked and its file calls.
struct AudioThreadWatch {
    long allocations = 0;
    long mallocs = 0;
    std::vector<const void*> mutexes;
    bool tooManyMutexes = false;
    FileCalls files;

    void Arm() {
        StartWatchingFiles();
        StartWatchingLocks();
        StartCountingAllocations();
        malloc_watch::Start();
    }
    void Disarm() {
        mallocs += malloc_watch::Stop();
        allocations += StopCountingAllocations();
        files += StopWatchingFiles();
        const LockedMutexes locked = StopWatchingLocks();
        if (locked.count > LockedMutexes::kCapacity) tooManyMutexes = true;
        for (int i = 0; i < std::min(locked.count, LockedMutexes::kCapacity); ++i) {
            const void* m = locked.mutexes[static_cast<size_t>(i)];
            if (std::find(mutexes.begin(), mutexes.end(), m) == mutexes.end()) mutexes.push_back(m);
        }
    }
};

// The normalised value of choice `index` of a `count`-way switch.
inline double Choice(int index, int count) { return static_cast<double>(index) / (count - 1); }

// The normalised value of plain value `value` of parameter `param`.
inline double Normalized(int param, double value) {
    const kernel_params::ParamInfo& info = kernel_params::kParamInfos[param];
    return (value - info.minimum) / (info.maximum - info.minimum);
}

inline std::vector<Block> Blocks() {
    using namespace kernel_params;
    std::vector<Block> blocks;
    double tempo = 90.0;
    auto add = [&](std::vector<Change> changes, std::vector<Midi> midi) {
        tempo = tempo >= 180.0 ? 90.0 : tempo + 7.5;
        blocks.push_back({std::move(changes), std::move(midi), tempo, {}});
    };
    auto on = [](int32_t offset, int key) { return Midi{offset, 0x90, static_cast<uint8_t>(key), 100}; };
    auto off = [](int32_t offset, int key) { return Midi{offset, 0x80, static_cast<uint8_t>(key), 0}; };
    auto cc = [](int32_t offset, int controller, int value) {
        return Midi{offset, 0xB0, static_cast<uint8_t>(controller), static_cast<uint8_t>(value)};
    };

    for (int mode = 0; mode < 3; ++mode) {
        add({{Param::SequencerMode, Choice(mode, 3)}}, {});
        if (mode == kModeKeyTriggeredBank) {
            for (int set = 0; set < kNumKeyWindowSets; ++set) {
                add({{Param::SequencerKtgSet, Choice(set, kNumKeyWindowSets)}}, {});
                for (int bank = 0; bank < kNumBanks; ++bank) {
                    const int key = kKeyWindowBases[set] + bank;
                    add({}, {on(bank * 9, key), off(bank * 9 + 40, key), on(kFrames - 1, key)});
                }
                add({}, {cc(3, kAllNotesOffController, 0)});
            }
        } else {
            // Back-to-back notes in one frame, overlapping notes, a note-off
            // past the block.
            add({}, {on(0, 60), off(17, 60), on(17, 62), on(64, 67), off(100, 62), off(kFrames + 5, 67)});
            add({}, {cc(0, kSustainPedalController, 127), on(10, 48), off(20, 48),
                     cc(30, kSustainPedalController, 0), cc(31, kAllNotesOffController, 0)});
        }
    }
    add({{Param::SequencerMode, Choice(kModeKeysPlay, 3)}}, {on(0, 60)});
    std::vector<Midi> controllers;
    int32_t offset = 0;
    for (const MidiControllerRow& row : kMidiControllerMap) {
        controllers.push_back(cc(offset, row.controller, 20));
        controllers.push_back(cc(offset + 1, row.controller, 110));
        offset += 3;
    }
    add({}, controllers);

    for (int c = 0; c < kNumSlotOneRoutes; ++c)
        add({{Param::FXSlot1Selector, Choice(c, kNumSlotOneRoutes)}}, {});
    for (int c = 0; c < kNumSlotTwoPaths; ++c)
        add({{Param::FXSlot2Selector, Choice(c, kNumSlotTwoPaths)}}, {});
    for (int bank = 0; bank < kNumBanks; ++bank) add({{Param::SceneSelector, Choice(bank, kNumBanks)}}, {});
    for (int panel = 0; panel < 2; ++panel) add({{Param::SynthpanelSwitch, Choice(panel, 2)}}, {});
    add({{Param::FXSlot1ChorusOffOn, 1.0},
         {Param::FXSlot2DelayOffOn, 1.0},
         {Param::MainVolume, 0.6},
         {Param::FilterCutoff_A, 0.35},
         {Param::SequencerSteps_A, 0.5}},
        {on(5, 64), off(90, 64)});
    add({{Param::FXSlot1ChorusOffOn, 0.0},
         {Param::FXSlot2DelayOffOn, 0.0},
         {Param::MainVolume, 0.8},
         {Param::FilterCutoff_A, 1.0}},
        {});
    return blocks;
}

// The library entries WriteScenarioPresets fills, and the files the editor's
// load and save commands choose, in the presets folder `presets` (with its
// final '/').
inline constexpr int kLibraryEntries[] = {1, 2, 3};
inline std::string SavedPreset(const std::string& presets) { return presets + "Saved.voxtrelpreset"; }
inline std::string SavedScene(const std::string& presets) { return presets + "Saved.voxtrelscene"; }

// Library entries 1..3, each with its own filter cutoff, so that a command
// that loads one really reads a file and changes the sound.
template <typename Home>
void WriteScenarioPresets(const Home& home) {
    for (int n : kLibraryEntries) {
        home.WriteLibraryFile(
            n, "<FilterCutoff_A>0." + std::to_string(n) + "</FilterCutoff_A><MainVolume>0.7</MainVolume>");
    }
}

// The preset number, the step buttons and the file commands, as host
// automation and as the echo of the editor's edits. `presets` is the presets
// folder with its final '/'.
inline std::vector<Block> PresetBlocks(const std::string& presets) {
    using namespace kernel_params;
    std::vector<Block> blocks;
    auto add = [&](std::vector<Change> changes, std::vector<Edit> edits) {
        blocks.push_back({std::move(changes), {{0, 0x90, 57, 100}}, 120.0, std::move(edits)});
    };
    auto number = [](int n) { return Normalized(Param::PresetSelector, n); };

    // Host automation: numbers that name entries, and ones that name none.
    for (int n : {1, 2, 3, 0, 9000, -1, 2}) add({{Param::PresetSelector, number(n)}}, {});
    for (int button : {Param::PresetForward, Param::PresetBackward, Param::PresetForward}) {
        add({{button, 1.0}}, {});
        add({{button, 0.0}}, {});
    }
    for (int command : {Param::PresetLoad, Param::PresetSave, Param::SceneLoad, Param::SceneSave}) {
        add({{command, 1.0}}, {});
        add({{command, 0.0}}, {});
    }

    // The editor's edits, each arriving again with the next block: a press
    // and release of each step button, a menu choice of a number, and the
    // file dialogs' answers (saves first, so the loads find their files).
    for (int button : {Param::PresetForward, Param::PresetForward, Param::PresetBackward}) {
        add({}, {{button, 1.0, ""}});
        add({}, {{button, 0.0, ""}});
    }
    add({}, {{Param::PresetSelector, number(3), ""}});
    add({}, {{Param::PresetSave, 0.0, SavedPreset(presets)}});
    add({}, {{Param::SceneSave, 0.0, SavedScene(presets)}});
    add({}, {{Param::PresetLoad, 0.0, SavedPreset(presets)}});
    add({}, {{Param::SceneLoad, 0.0, SavedScene(presets)}});
    // Host automation while the editor's choices are still remembered.
    add({{Param::PresetLoad, 1.0}, {Param::SceneLoad, 1.0}, {Param::PresetSelector, number(1)}}, {});
    return blocks;
}

// A few blocks of a host's automation: a knob that moves, and a preset
// number that asks for another load (file work, handed to the plug-in's own
// thread), with every block.
inline std::vector<Block> AutomatedBlocks(int count) {
    std::vector<Block> blocks;
    for (int b = 0; b < count; ++b)
        blocks.push_back({{{Param::FilterCutoff_A, 0.2 + 0.1 * b},
                           {Param::PresetSelector, Normalized(Param::PresetSelector, b + 1)}},
                          {},
                          120.0,
                          {}});
    return blocks;
}

// A host's audio thread made before the host loads the plug-in library, as
// every host's is (a host starts its engine first): it runs what Run hands
// it, there.
class ThreadMadeBeforeLoad {
  public:
    ThreadMadeBeforeLoad() : mThread([this] { Loop(); }) {}
    ~ThreadMadeBeforeLoad() {
        Run(nullptr);
        mThread.join();
    }
    ThreadMadeBeforeLoad(const ThreadMadeBeforeLoad&) = delete;
    ThreadMadeBeforeLoad& operator=(const ThreadMadeBeforeLoad&) = delete;

    // Runs `work` on the thread and waits for it; null ends the thread.
    void Run(std::function<void()> work) {
        std::unique_lock<std::mutex> lock(mMutex);
        mWork = std::move(work);
        mEnd = mWork == nullptr;
        mPending = true;
        mChanged.notify_all();
        mChanged.wait(lock, [&] { return !mPending; });
    }

    // Whether the library at `path` is loaded in this process already: then
    // no thread can be made before its load (run the test in a process of
    // its own, as ctest does).
    static bool IsLoaded(const char* path) {
        void* handle = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
        if (handle == nullptr) return false;
        dlclose(handle);
        return true;
    }

  private:
    void Loop() {
        std::unique_lock<std::mutex> lock(mMutex);
        for (;;) {
            mChanged.wait(lock, [&] { return mPending; });
            if (mEnd) {
                mPending = false;
                mChanged.notify_all();
                return;
            }
            mWork();
            mPending = false;
            mChanged.notify_all();
        }
    }

    std::mutex mMutex;
    std::condition_variable mChanged;
    std::function<void()> mWork;
    bool mPending = false;
    bool mEnd = false;
    std::thread mThread;
};

}  // namespace realtime_scenario
