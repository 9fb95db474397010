// The audio path allocates nothing and locks nothing but the plug-in's own
// lock: every block of the real-time scenario, and every host parameter call
// between blocks, watched on the calling thread after a warm-up pass.

#include <gtest/gtest.h>

#include "PluginHarness.h"
#include "RealtimeScenario.h"

namespace {

// Plays the scenario through the host's two ways in: each block's changes as
// set-parameter calls before it, then again as changes queued with the block.
realtime_scenario::AudioThreadWatch PlayScenario(PluginHarness& h,
                                                 const std::vector<realtime_scenario::Block>& blocks) {
    realtime_scenario::AudioThreadWatch watch;
    for (const realtime_scenario::Block& block : blocks) {
        watch.Arm();
        for (const realtime_scenario::Change& c : block.changes) h.plug->SetParameterFromHost(c.param, c.normalized);
        watch.Disarm();
        for (const realtime_scenario::Change& c : block.changes) h.host.QueueParamChange(c.param, c.normalized);
        for (const realtime_scenario::Midi& m : block.midi)
            h.host.QueueMidi(IMidiMsg(m.offset, m.status, m.data1, m.data2));
        h.host.SetTempo(block.tempo);
        watch.Arm();
        h.host.ProcessBlock(realtime_scenario::kFrames);
        watch.Disarm();
    }
    return watch;
}

}  // namespace

TEST(Realtime, BlocksAndHostChangesAllocateNothingAndLockOnlyThePluginLock) {
    PluginHarness h;
    ASSERT_NE(h.plug, nullptr);
    const std::vector<realtime_scenario::Block> blocks = realtime_scenario::Blocks();
    PlayScenario(h, blocks);
    const realtime_scenario::AudioThreadWatch watch = PlayScenario(h, blocks);
    EXPECT_EQ(watch.allocations, 0);
    EXPECT_FALSE(watch.tooManyMutexes);
    const std::vector<const void*> pluginLock = {&h.plug->GetPluginLock()};
    EXPECT_EQ(watch.mutexes, pluginLock);
}
