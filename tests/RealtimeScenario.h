#pragma once
// Blocks that reach every path the audio thread takes through the plug-in: MIDI
// notes at frame offsets in the three sequencer modes (with the key-window bank
// keys), every mapped controller, the sustain pedal and all notes off, and
// host changes of knobs, switches, each effect slot choice (titles and panels
// change), the bank, the sequencer mode, the synth panel and the tempo. The
// tests play them once to warm up and once more counting allocations, which
// must be none.
//
// Left out: PresetBackward, PresetForward and PresetSelector load a preset
// file, and the file commands read or write files; both run by design off the
// real-time path's rules.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "FailingAllocation.h"
#include "LockWatch.h"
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

struct Block {
    std::vector<Change> changes;
    std::vector<Midi> midi;
    double tempo;  // BPM
};

inline constexpr int kFrames = 128;  // per block

// What this thread did between each Arm and the Disarm after it, summed: the
// allocations, and the distinct mutexes it locked.
struct AudioThreadWatch {
    long allocations = 0;
    std::vector<const void*> mutexes;
    bool tooManyMutexes = false;

    void Arm() {
        StartWatchingLocks();
        StartCountingAllocations();
    }
    void Disarm() {
        allocations += StopCountingAllocations();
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

inline std::vector<Block> Blocks() {
    using namespace kernel_params;
    std::vector<Block> blocks;
    double tempo = 90.0;
    auto add = [&](std::vector<Change> changes, std::vector<Midi> midi) {
        tempo = tempo >= 180.0 ? 90.0 : tempo + 7.5;
        blocks.push_back({std::move(changes), std::move(midi), tempo});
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

    for (int c = 0; c < kNumSlotOneRoutes; ++c) add({{Param::FXSlot1Selector, Choice(c, kNumSlotOneRoutes)}}, {});
    for (int c = 0; c < kNumSlotTwoPaths; ++c) add({{Param::FXSlot2Selector, Choice(c, kNumSlotTwoPaths)}}, {});
    for (int bank = 0; bank < kNumBanks; ++bank) add({{Param::SceneSelector, Choice(bank, kNumBanks)}}, {});
    for (int panel = 0; panel < 2; ++panel) add({{Param::SynthpanelSwitch, Choice(panel, 2)}}, {});
    add({{Param::FXSlot1ChorusOffOn, 1.0}, {Param::FXSlot2DelayOffOn, 1.0}, {Param::MainVolume, 0.6},
         {Param::FilterCutoff_A, 0.35}, {Param::SequencerSteps_A, 0.5}},
        {on(5, 64), off(90, 64)});
    add({{Param::FXSlot1ChorusOffOn, 0.0}, {Param::FXSlot2DelayOffOn, 0.0}, {Param::MainVolume, 0.8},
         {Param::FilterCutoff_A, 1.0}},
        {});
    return blocks;
}

}  // namespace realtime_scenario
