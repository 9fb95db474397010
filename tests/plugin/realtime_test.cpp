// The audio path allocates nothing, locks nothing but the plug-in's own lock
// and makes no file call: every block of the real-time scenario, and every
// host parameter call between blocks, watched on the calling thread after a
// warm-up pass. The watches themselves are checked first: the file watch sees
// each kind of file call, on the watched thread only, whether the program or
// a shared library makes it; the lock watch counts the locks held.

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include "FileHarness.h"
#include "LockWatch.h"
#include "PluginHarness.h"
#include "RealtimeScenario.h"
#include "framework/graphics/IGraphics.h"

namespace {

using FileCommand = Voxtrel::FileCommand;

FileCommand CommandOf(int param) {
    switch (param) {
        case Param::PresetLoad:
            return FileCommand::PresetLoad;
        case Param::PresetSave:
            return FileCommand::PresetSave;
        case Param::SceneLoad:
            return FileCommand::SceneLoad;
        default:
            return FileCommand::SceneSave;
    }
}

// Plays the scenario through the host's two ways in: each block's changes as
// set-parameter calls before it, then again as changes queued with the block.
// The editor's edits of a block are made first, unwatched, and their echoes
// travel with the block.
realtime_scenario::AudioThreadWatch PlayScenario(PluginHarness& h,
                                                 const std::vector<realtime_scenario::Block>& blocks) {
    realtime_scenario::AudioThreadWatch watch;
    for (const realtime_scenario::Block& block : blocks) {
        for (const realtime_scenario::Edit& e : block.edits) {
            if (e.file.empty()) {
                h.plug->SetParameterFromGUI(e.param, e.normalized);
            } else {
                h.plug->DeliverFileChoice(CommandOf(e.param), e.file);
            }
        }
        // The editor's redraw tick after its edits, on its own thread.
        if (!block.edits.empty()) h.plug->GetGUI()->OnTick();
        watch.Arm();
        for (const realtime_scenario::Change& c : block.changes)
            h.plug->SetParameterFromHost(c.param, c.normalized);
        watch.Disarm();
        for (const realtime_scenario::Change& c : block.changes)
            h.host.QueueParamChange(c.param, c.normalized);
        for (const realtime_scenario::Edit& e : block.edits)
            h.host.QueueParamChange(
                e.param, e.file.empty() ? e.normalized : h.plug->GetParam(e.param)->GetNormalized());
        for (const realtime_scenario::Midi& m : block.midi)
            h.host.QueueMidi(IMidiMsg(m.offset, m.status, m.data1, m.data2));
        h.host.SetTempo(block.tempo);
        watch.Arm();
        h.host.ProcessBlock(realtime_scenario::kFrames);
        watch.Disarm();
    }
    return watch;
}

// Runs `play` on a thread of its own, as a host's audio thread: the thread
// that built the plug-in (the test's) is the host's main thread, which may
// wait for file work.
void OnAnAudioThread(const std::function<void()>& play) { std::thread(play).join(); }

void ExpectRealtimeSafe(const realtime_scenario::AudioThreadWatch& watch, const PluginHarness& h) {
    EXPECT_EQ(watch.allocations, 0);
    EXPECT_EQ(watch.mallocs, 0);
    EXPECT_FALSE(watch.tooManyMutexes);
    const std::vector<const void*> pluginLock = {&h.plug->GetPluginLock()};
    EXPECT_EQ(watch.mutexes, pluginLock);
    EXPECT_EQ(watch.files.Total(), 0) << watch.files.Describe();
}

}  // namespace

TEST(FileWatch, SeesEachKindOfFileCallOnTheWatchedThreadOnly) {
    TempFolder folder;
    const std::string a = folder.Write("a", "some bytes"), b = folder.Path("b");
    struct Case {
        const char* name;
        FileCalls::Kind kind;
        std::function<void()> call;
    };
    const Case cases[] = {
        {"open", FileCalls::kOpen, [&] { ::close(::open(a.c_str(), O_RDONLY)); }},
        {"openat", FileCalls::kOpen, [&] { ::close(::openat(AT_FDCWD, a.c_str(), O_RDONLY)); }},
        {"fopen", FileCalls::kOpen, [&] { std::fclose(std::fopen(a.c_str(), "rb")); }},
        {"opendir", FileCalls::kOpen, [&] { ::closedir(::opendir(folder.Path().c_str())); }},
        // libstdc++, a shared library, opens and reads through the program's calls.
        {"ifstream", FileCalls::kOpen, [&] { std::ifstream in(a); }},
        {"read", FileCalls::kRead,
         [&] {
             char byte;
             const int fd = ::open(a.c_str(), O_RDONLY);
             EXPECT_EQ(::read(fd, &byte, 1), 1);
             ::close(fd);
         }},
        {"write", FileCalls::kWrite,
         [&] {
             const int fd = ::open(b.c_str(), O_WRONLY | O_CREAT, 0600);
             EXPECT_EQ(::write(fd, "x", 1), 1);
             ::close(fd);
         }},
        {"fsync", FileCalls::kSync,
         [&] {
             const int fd = ::open(a.c_str(), O_RDONLY);
             ::fsync(fd);
             ::fdatasync(fd);
             ::close(fd);
         }},
        {"rename", FileCalls::kRename, [&] { std::rename(a.c_str(), a.c_str()); }},
        {"stat", FileCalls::kStat,
         [&] {
             struct stat info {};
             ::stat(a.c_str(), &info);
         }},
        {"filesystem::exists", FileCalls::kStat, [&] { (void)std::filesystem::exists(a); }},
    };
    for (const Case& c : cases) {
        StartWatchingFiles();
        c.call();
        const FileCalls seen = StopWatchingFiles();
        EXPECT_GE(seen.counts[c.kind], 1) << c.name << ": " << seen.Describe();
        StartWatchingFiles();
        std::thread(c.call).join();
        EXPECT_EQ(StopWatchingFiles().Total(), 0) << c.name << " on another thread";
    }
    StartWatchingFiles();
    std::ifstream in(a);
    EXPECT_STREQ(StopWatchingFiles().firstPath.data(), a.c_str());
}

TEST(LockWatch, CountsTheLocksThisThreadHoldsNow) {
    std::mutex plain;
    std::recursive_mutex reentrant;
    const int before = MutexesHeldNow();
    {
        std::lock_guard<std::mutex> a(plain);
        std::lock_guard<std::recursive_mutex> b(reentrant);
        std::lock_guard<std::recursive_mutex> again(reentrant);
        EXPECT_EQ(MutexesHeldNow(), before + 3);
        int elsewhere = -1;
        std::thread([&] { elsewhere = MutexesHeldNow(); }).join();
        EXPECT_EQ(elsewhere, 0);
    }
    EXPECT_EQ(MutexesHeldNow(), before);
}

// The slow disk holds every fsync for its delay (a lower bound only).
TEST(FileWatch, SlowSyncsWaitTheirDelay) {
    TempFolder folder;
    const int fd = ::open(folder.Write("a", "x").c_str(), O_RDONLY);
    SlowFileSyncs slow(30);
    const auto start = std::chrono::steady_clock::now();
    ::fsync(fd);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
    ::close(fd);
}

TEST(Realtime, BlocksAndHostChangesAllocateNothingLockOnlyThePluginLockAndTouchNoFile) {
    PluginHarness h;
    ASSERT_NE(h.plug, nullptr);
    h.host.SetProcessMode(IProcessMode::kRealtime);
    const std::vector<realtime_scenario::Block> blocks = realtime_scenario::Blocks();
    realtime_scenario::AudioThreadWatch watch;
    OnAnAudioThread([&] {
        PlayScenario(h, blocks);
        watch = PlayScenario(h, blocks);
    });
    ExpectRealtimeSafe(watch, h);
}

// The preset number, the step buttons and the file commands, from host
// automation or as the echo of an editor edit, do no file work and allocate
// and lock nothing else on the audio thread: their file work goes to the
// plug-in's own thread.
TEST(Realtime, PresetAndFileCommandsTouchNoFileOnTheAudioPath) {
    TemporaryHome home;
    realtime_scenario::WriteScenarioPresets(home);
    PluginHarness h;
    ASSERT_NE(h.plug, nullptr);
    h.host.SetProcessMode(IProcessMode::kRealtime);
    const std::vector<realtime_scenario::Block> blocks =
        realtime_scenario::PresetBlocks(home.PresetsFolder());
    realtime_scenario::AudioThreadWatch watch;
    OnAnAudioThread([&] {
        PlayScenario(h, blocks);
        watch = PlayScenario(h, blocks);
    });
    ExpectRealtimeSafe(watch, h);
    h.plug->WaitForIdleWork();
    // The editor's saves did their work.
    EXPECT_TRUE(std::filesystem::exists(realtime_scenario::SavedPreset(home.PresetsFolder())));
    EXPECT_TRUE(std::filesystem::exists(realtime_scenario::SavedScene(home.PresetsFolder())));
}
