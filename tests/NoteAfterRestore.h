#pragma once
// The note right after a restore of the sound: key 45 held from frame 0 for
// six seconds (it has decayed by then), the host restores the state, and key
// 60 starts at frame 0 of the next block. It must attack as a new note does
// after the player let go of the held key, not slide in as a legato note of
// it. Each build's test plays this through its own test host with the steps
// below.

#include <functional>

#include "StereoBlock.h"

namespace note_after_restore {

inline constexpr double kSampleRate = 44100.0;
inline constexpr int kFrames = 512;                        // per block
inline constexpr int kHeldBlocks = 6 * 44100 / kFrames;    // 6 s of the held key
inline constexpr int kListenBlocks = 44100 / 2 / kFrames;  // 0.5 s of the new note
inline constexpr int kHeldKey = 45, kNewKey = 60, kVelocity = 100;
// The new note's peak, as a share of the same note played after a release.
inline constexpr double kLeastShareOfReleased = 0.8;

// What a build's host does: a note-on at frame 0 of the next block (velocity
// 0: the key's release), one block, and the restore of the state saved before
// the held note.
struct Host {
    std::function<void(int key, int velocity)> note;
    std::function<StereoBlock()> block;
    std::function<void()> restore;
};

// The peak of the new note's first half second, after the held key and then
// the host's restore, or else the key's release one block before the new note.
inline double PeakOfNewNote(const Host& host, bool afterRestore) {
    host.note(kHeldKey, kVelocity);
    for (int b = 0; b < kHeldBlocks; ++b) host.block();
    if (afterRestore) {
        host.restore();
    } else {
        host.note(kHeldKey, 0);
        host.block();
    }
    host.note(kNewKey, kVelocity);
    double peak = 0.0;
    for (int b = 0; b < kListenBlocks; ++b) peak = std::max(peak, Peak(host.block()));
    return peak;
}

}  // namespace note_after_restore
