// The built module's audio path allocates nothing, locks only the plug-in's
// own lock and makes no file call: the real-time scenario's blocks through
// process() (parameter changes, note events, tempo), in both sample sizes,
// watched on the calling thread after a warm-up pass. The module allocates,
// locks and calls files through this program's operator new,
// pthread_mutex_lock, open, read and the like. A VST 3 host sends notes as
// events and controllers as parameter changes, so only the scenario's notes
// travel as events. Without a window the editor's edits arrive as their echo
// alone: the value the edit leaves, in the next process().

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "RealtimeScenario.h"
#include "plugin/FileHarness.h"
#include "vst3/Vst3TestHost.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

realtime_scenario::AudioThreadWatch PlayScenarioHere(Vst3TestHost& host,
                                                     const std::vector<realtime_scenario::Block>& blocks) {
    realtime_scenario::AudioThreadWatch watch;
    host.aroundProcess = [&watch](bool entering) { entering ? watch.Arm() : watch.Disarm(); };
    for (const realtime_scenario::Block& block : blocks) {
        for (const realtime_scenario::Change& c : block.changes)
            host.Change(static_cast<ParamID>(c.param), 0, c.normalized);
        for (const realtime_scenario::Edit& e : block.edits) {
            // A file selector's delivery toggles its value.
            const double value =
                e.file.empty() ? e.normalized : 1.0 - host.Value(static_cast<ParamID>(e.param));
            host.Change(static_cast<ParamID>(e.param), 0, value);
        }
        for (const realtime_scenario::Midi& m : block.midi) {
            const int kind = m.status >> 4;
            if (kind == 9) host.NoteOn(m.offset, m.data1, m.data2 / 127.0f);
            if (kind == 8) host.NoteOff(m.offset, m.data1);
        }
        host.context.tempo = block.tempo;
        host.Process(realtime_scenario::kFrames);
    }
    host.aroundProcess = nullptr;
    return watch;
}

// As a host plays: on an audio thread of its own, not the host's main
// thread (which set the instance up).
realtime_scenario::AudioThreadWatch PlayScenario(Vst3TestHost& host,
                                                 const std::vector<realtime_scenario::Block>& blocks) {
    realtime_scenario::AudioThreadWatch watch;
    std::thread audio([&] { watch = PlayScenarioHere(host, blocks); });
    audio.join();
    return watch;
}

// A fresh instance per sample size, played twice, the second time watched.
void PlayInBothSampleSizes(const std::vector<realtime_scenario::Block>& blocks) {
    for (int32 sampleSize : {kSample32, kSample64}) {
        Vst3TestHost host(VoxtrelModule().Factory());
        ASSERT_NE(host.Component(), nullptr);
        ASSERT_EQ(host.Start(44100.0, realtime_scenario::kFrames, sampleSize), kResultOk);
        PlayScenario(host, blocks);
        const realtime_scenario::AudioThreadWatch watch = PlayScenario(host, blocks);
        EXPECT_EQ(watch.allocations, 0) << "sample size " << sampleSize;
        EXPECT_EQ(watch.mallocs, 0) << "sample size " << sampleSize;
        EXPECT_FALSE(watch.tooManyMutexes);
        EXPECT_EQ(watch.mutexes.size(), 1u) << "the plug-in's lock, and no other";
        EXPECT_EQ(watch.files.Total(), 0) << "sample size " << sampleSize << ": " << watch.files.Describe();
    }
}

}  // namespace

TEST(Vst3Realtime, ProcessAllocatesNothingLocksOnlyThePluginLockAndTouchesNoFile) {
    ASSERT_TRUE(VoxtrelModule().IsOpen()) << VoxtrelModule().Error();
    PlayInBothSampleSizes(realtime_scenario::Blocks());
}

// The preset number, the step buttons and the file commands that arrive in
// process() (automation, or the echo of an editor edit) do no file work there,
// and allocate and lock nothing else.
TEST(Vst3Realtime, PresetAndFileCommandsTouchNoFileOnTheAudioPath) {
    TemporaryHome home;
    realtime_scenario::WriteScenarioPresets(home);
    ASSERT_TRUE(VoxtrelModule().IsOpen()) << VoxtrelModule().Error();
    PlayInBothSampleSizes(realtime_scenario::PresetBlocks(home.PresetsFolder()));
}

// A host's audio thread is made before the host loads the module. Its first
// automated blocks allocate nothing: not even the C library's block of the
// module's thread-local data, which a dynamic TLS model allocates at the
// thread's first touch.
TEST(Vst3Realtime, AnAudioThreadMadeBeforeTheLoadAllocatesNothingInItsFirstBlocks) {
    if (!malloc_watch::Available()) GTEST_SKIP() << "a sanitizer's runtime owns malloc here";
    if (realtime_scenario::ThreadMadeBeforeLoad::IsLoaded(VOXTREL_VST3_MODULE_PATH))
        GTEST_SKIP() << "the module is loaded already: run this test in a process of its own";
    realtime_scenario::ThreadMadeBeforeLoad audio;
    ASSERT_TRUE(VoxtrelModule().IsOpen()) << VoxtrelModule().Error();
    for (int32 sampleSize : {kSample32, kSample64}) {
        Vst3TestHost host(VoxtrelModule().Factory());
        ASSERT_NE(host.Component(), nullptr);
        ASSERT_EQ(host.Start(44100.0, realtime_scenario::kFrames, sampleSize), kResultOk);
        realtime_scenario::AudioThreadWatch watch;
        audio.Run([&] { watch = PlayScenarioHere(host, realtime_scenario::AutomatedBlocks(3)); });
        EXPECT_EQ(watch.mallocs, 0) << "sample size " << sampleSize;
        EXPECT_EQ(watch.allocations, 0) << "sample size " << sampleSize;
    }
}
