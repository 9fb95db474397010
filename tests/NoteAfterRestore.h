#pragma once
// The note right after a restore of the sound: key 45 held from frame 0 for
// six seconds (it has decayed by then), the host restores the state, and key
// 60 starts at frame 0 of the next block. It must attack as a fresh note
// does, not slide in as a legato note of the held key. Each build's test
// plays this through its own test host with the steps below.

#include <functional>

#include "StereoBlock.h"

namespace note_after_restore {

inline constexpr double kSampleRate = 44100.0;
inline constexpr int kFrames = 512;                        // per block
inline constexpr int kHeldBlocks = 6 * 44100 / kFrames;    // 6 s of the held key
inline constexpr int kListenBlocks = 44100 / 2 / kFrames;  // 0.5 s of the new note
inline constexpr int kHeldKey = 45, kNewKey = 60, kVelocity = 100;
// The new note's peak, as a share of the same note played fresh.
inline constexpr double kLeastShareOfFresh = 0.8;

// What a build's host does: a note-on at frame 0 of the next block, one block,
// and the restore of the state saved before the held note.
struct Host {
    std::function<void(int key)> noteOn;
    std::function<StereoBlock()> block;
    std::function<void()> restore;
};

// The peak of the new note's first half second.
inline double PeakOfNewNote(const Host& host, bool afterRestore) {
    if (afterRestore) {
        host.noteOn(kHeldKey);
        for (int b = 0; b < kHeldBlocks; ++b) host.block();
        host.restore();
    }
    host.noteOn(kNewKey);
    double peak = 0.0;
    for (int b = 0; b < kListenBlocks; ++b) peak = std::max(peak, Peak(host.block()));
    return peak;
}

}  // namespace note_after_restore
