// The built module's audio path allocates nothing and locks only the plug-in's
// own lock: the real-time scenario's blocks through process() (parameter
// changes, note events, tempo), in both sample sizes, watched on the calling
// thread after a warm-up pass. The module allocates and locks through this
// program's operator new and pthread_mutex_lock. A VST 3 host sends notes as
// events and controllers as parameter changes, so only the scenario's notes
// travel as events.

#include <gtest/gtest.h>

#include <vector>

#include "RealtimeScenario.h"
#include "vst3/Vst3TestHost.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

realtime_scenario::AudioThreadWatch PlayScenario(Vst3TestHost& host,
                                                 const std::vector<realtime_scenario::Block>& blocks) {
    realtime_scenario::AudioThreadWatch watch;
    host.aroundProcess = [&watch](bool entering) { entering ? watch.Arm() : watch.Disarm(); };
    for (const realtime_scenario::Block& block : blocks) {
        for (const realtime_scenario::Change& c : block.changes)
            host.Change(static_cast<ParamID>(c.param), 0, c.normalized);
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

}  // namespace

TEST(Vst3Realtime, ProcessAllocatesNothingAndLocksOnlyThePluginLock) {
    ASSERT_TRUE(VoxtrelModule().IsOpen()) << VoxtrelModule().Error();
    const std::vector<realtime_scenario::Block> blocks = realtime_scenario::Blocks();
    for (int32 sampleSize : {kSample32, kSample64}) {
        Vst3TestHost host(VoxtrelModule().Factory());
        ASSERT_NE(host.Component(), nullptr);
        ASSERT_EQ(host.Start(44100.0, realtime_scenario::kFrames, sampleSize), kResultOk);
        PlayScenario(host, blocks);
        const realtime_scenario::AudioThreadWatch watch = PlayScenario(host, blocks);
        EXPECT_EQ(watch.allocations, 0) << "sample size " << sampleSize;
        EXPECT_FALSE(watch.tooManyMutexes);
        EXPECT_EQ(watch.mutexes.size(), 1u) << "the plug-in's lock, and no other";
    }
}
