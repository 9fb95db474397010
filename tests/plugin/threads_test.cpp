// The audio thread renders while another thread edits parameters and reads
// them back, or saves presets and scenes, as a host's user-interface thread
// does.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "FileWatch.h"
#include "PluginHarness.h"
#include "framework/graphics/IGraphics.h"
#include "presets/TempFolder.h"

namespace {

TEST(VoxtrelThreads, EditsFromAnotherThreadDuringProcessingStayConsistent) {
    PluginHarness h;
    ASSERT_NE(h.plug, nullptr);
    std::atomic<bool> done{false};
    std::thread editor([&] {
        int n = 0;
        while (!done.load()) {
            const double x = (n % 8) / 7.0;
            h.plug->SetParameterFromGUI(Param::SceneSelector, x);
            h.plug->SetParameterFromGUI(Param::FilterCutoff_A, x);
            // Readers without the lock see whole values.
            const double v = h.plug->GetParam(Param::FilterCutoff_A)->Value();
            EXPECT_TRUE(v >= 0.0 && v <= 1.0);
            ++n;
        }
    });
    for (int block = 0; block < 300; ++block) {
        h.Block({On(60 + block % 8, 100), Off(60 + (block + 4) % 8, 7)}, 64);
    }
    done.store(true);
    editor.join();
    EXPECT_EQ(h.Kernel(Param::SceneSelector), h.Host(Param::SceneSelector));
    EXPECT_EQ(h.Kernel(Param::FilterCutoff_A), h.Host(Param::FilterCutoff_A));
    EXPECT_GE(h.ShownBank(), 0);
}

// A save copies the values under PluginLock and formats, writes, syncs and
// renames outside it, so no block waits for the disk.
TEST(VoxtrelThreads, NoBlockWaitsForASaveOnASlowDisk) {
    using Clock = std::chrono::steady_clock;
    using FileCommand = Voxtrel::FileCommand;
    TempFolder folder;
    PluginHarness h;
    ASSERT_NE(h.plug, nullptr);
    constexpr int kSaves = 4;  // presets and scenes in turn
    constexpr auto kSlowSync = std::chrono::milliseconds(200);
    // Far below the sync, far above any block on a loaded machine.
    constexpr auto kLongestAllowed = std::chrono::milliseconds(100);
    SlowFileSyncs slowDisk(static_cast<int>(kSlowSync.count()));
    std::atomic<bool> saving{true};
    std::thread editor([&] {
        for (int n = 0; n < kSaves; ++n) {
            const bool preset = n % 2 == 0;
            h.plug->DeliverFileChoice(
                preset ? FileCommand::PresetSave : FileCommand::SceneSave,
                folder.Path(std::to_string(n) + (preset ? ".voxtrelpreset" : ".voxtrelscene")));
            h.plug->GetGUI()->OnTick();  // the editor's redraw tick
        }
        saving.store(false);
    });
    Clock::duration longest{};
    int blocks = 0;
    for (int key = 0; saving.load(); ++key) {
        const Clock::time_point start = Clock::now();
        h.Block({On(48 + key % 12, 100)}, 64);
        longest = std::max(longest, Clock::now() - start);
        ++blocks;
        // The audio thread waits for its next period (64 frames: 1.45 ms).
        std::this_thread::sleep_for(std::chrono::microseconds(1450));
    }
    editor.join();
    EXPECT_EQ(folder.Entries().size(), static_cast<size_t>(kSaves)) << "every save was made";
    EXPECT_LT(longest, kLongestAllowed)
        << "longest of " << blocks
        << " blocks: " << std::chrono::duration<double, std::milli>(longest).count() << " ms";
}

}  // namespace
