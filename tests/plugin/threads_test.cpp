// The audio thread renders while another thread edits parameters and reads
// them back, or saves presets and scenes, as a host's user-interface thread
// does; and several instances render at once, each on its own audio thread,
// as a host with parallel tracks runs them.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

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
    h.host.SetProcessMode(IProcessMode::kRealtime);
    std::atomic<bool> saving{true};
    Clock::duration longest{};
    int blocks = 0;
    // The host's audio thread, a thread of its own.
    std::thread audio([&] {
        for (int key = 0; saving.load(); ++key) {
            const Clock::time_point start = Clock::now();
            h.Block({On(48 + key % 12, 100)}, 64);
            longest = std::max(longest, Clock::now() - start);
            ++blocks;
            // The audio thread waits for its next period (64 frames: 1.45 ms).
            std::this_thread::sleep_for(std::chrono::microseconds(1450));
        }
    });
    // The editor runs on the test's thread, which built the plug-in: the
    // host's main thread, as a VST 3 host's editor does, which may wait.
    for (int n = 0; n < kSaves; ++n) {
        const bool preset = n % 2 == 0;
        h.plug->DeliverFileChoice(
            preset ? FileCommand::PresetSave : FileCommand::SceneSave,
            folder.Path(std::to_string(n) + (preset ? ".voxtrelpreset" : ".voxtrelscene")));
        h.plug->GetGUI()->OnTick();  // the editor's redraw tick
    }
    saving.store(false);
    audio.join();
    EXPECT_EQ(folder.Entries().size(), static_cast<size_t>(kSaves)) << "every save was made";
    EXPECT_LT(longest, kLongestAllowed)
        << "longest of " << blocks
        << " blocks: " << std::chrono::duration<double, std::milli>(longest).count() << " ms";
}

// Two instances with the drift on and one key held, each played on its own
// thread, started together: each one's output (1.5 s, past the drift's first
// sampling of its noise) is the same in every run.
TEST(VoxtrelThreads, InstancesOnTheirOwnThreadsRenderTheSameEveryRun) {
    constexpr int kBlocks = 260;
    using Output = std::vector<double>;  // left channel
    auto run = [] {
        SeedNoiseGenerator();  // both runs create their instances with the same seeds
        std::array<std::unique_ptr<PluginHarness>, 2> instances{std::make_unique<PluginHarness>(),
                                                                std::make_unique<PluginHarness>()};
        for (auto& h : instances) {
            EXPECT_NE(h->plug, nullptr);
            if (h->plug == nullptr) return std::array<Output, 2>{};
            h->Set(Param::ACSCmpDriftAmt, 1.0);
        }
        std::array<Output, 2> out;
        std::latch start(2);
        auto play = [&](size_t i) {
            PluginHarness& h = *instances[i];
            start.arrive_and_wait();
            for (int block = 0; block < kBlocks; ++block) {
                h.Block(block == 0 ? std::vector<IMidiMsg>{On(45, 90)} : std::vector<IMidiMsg>{});
                const double* left = h.host.GetOutput(0);
                out[i].insert(out[i].end(), left, left + PluginHarness::kBlockSize);
            }
        };
        std::thread first(play, 0), second(play, 1);
        first.join();
        second.join();
        return out;
    };
    const std::array<Output, 2> once = run();
    const std::array<Output, 2> again = run();
    EXPECT_EQ(once[0], again[0]);
    EXPECT_EQ(once[1], again[1]);
    EXPECT_NE(once[0], once[1]);  // the two drift differently
}

// The editor changes size (on the editor's thread, no window showing it)
// while the audio thread applies host changes that move its controls'
// values, its shown groups and its effect titles: the two touch different
// parts of the same controls and take no lock for it, and each control ends
// as the plug-in last set it, at its place of the last size.
TEST(VoxtrelThreads, TheEditorChangesSizeBesideTheAudioThread) {
    using editor_layout::Scale;
    PluginHarness h;
    ASSERT_NE(h.plug, nullptr);
    h.host.SetProcessMode(IProcessMode::kRealtime);
    std::atomic<bool> done{false};
    std::atomic<int> blocks{0};
    std::thread audio([&] {
        for (int block = 0; !done.load(); ++block) {
            h.host.QueueParamChange(Param::SceneSelector, (block % 8) / 7.0);
            h.host.QueueParamChange(Param::FXSlot1Selector, (block % 7) / 6.0);
            h.host.QueueParamChange(Param::FilterCutoff_A, (block % 10) / 10.0);
            h.Block({}, 64);
            blocks.store(block + 1);
        }
    });
    // Back and forth until the audio thread has played its share meanwhile.
    constexpr int kMinChanges = 40, kMinBlocks = 200;
    int changes = 0;
    while (changes < kMinChanges || blocks.load() < kMinBlocks) {
        ++changes;
        if (!h.plug->SetEditorScale(changes % 2 ? Scale::Half : Scale::Full)) break;
    }
    done.store(true);
    audio.join();

    const Scale last = changes % 2 ? Scale::Half : Scale::Full;
    EXPECT_EQ(h.plug->GetEditorScale(), last);
    const ControlHiddenFlagArray& flags = h.plug->GetControlHiddenFlags();
    for (int e = 0; e < editor_layout::kNumControls; ++e) {
        const editor_layout::ControlRow& row = editor_layout::kControls[static_cast<size_t>(e)];
        const IControl* control = h.plug->GetGuiControl(e);
        if (row.group != editor_layout::kGroupNone) {
            EXPECT_EQ(control->IsHidden(), flags[static_cast<size_t>(row.group)] != 0) << e;
        }
        if (row.paramIdx >= 0) {
            EXPECT_DOUBLE_EQ(control->GetValue(), h.plug->GetParam(row.paramIdx)->GetNormalized()) << e;
        }
        const editor_layout::Rect r = row.RectAt(last);
        EXPECT_EQ(control->GetRECT(), IRECT(r.left, r.top, r.right, r.bottom)) << e;
    }
    EXPECT_EQ(
        static_cast<const ITextControl*>(h.plug->GetGuiControl(editor_layout::kFXSlot1TitleText))->GetText(),
        h.plug->GetFxSlotTitle(1));
}

}  // namespace
