// The audio path allocates nothing: every block of the real-time scenario, and
// every host parameter call between blocks, counted on the calling thread
// after a warm-up pass (FailingAllocation.cpp counts the program's operator new).

#include <gtest/gtest.h>

#include "FailingAllocation.h"
#include "RealtimeScenario.h"
#include "PluginHarness.h"

namespace {

// Plays the scenario through the host's two ways in: each block's changes as
// set-parameter calls before it, then again as changes queued with the next
// block. Returns the allocations inside the plug-in's calls.
long PlayScenario(PluginHarness& h, const std::vector<realtime_scenario::Block>& blocks) {
    long allocations = 0;
    for (const realtime_scenario::Block& block : blocks) {
        StartCountingAllocations();
        for (const realtime_scenario::Change& c : block.changes) h.plug->SetParameterFromHost(c.param, c.normalized);
        allocations += StopCountingAllocations();
        for (const realtime_scenario::Change& c : block.changes) h.host.QueueParamChange(c.param, c.normalized);
        for (const realtime_scenario::Midi& m : block.midi)
            h.host.QueueMidi(IMidiMsg(m.offset, m.status, m.data1, m.data2));
        h.host.SetTempo(block.tempo);
        StartCountingAllocations();
        h.host.ProcessBlock(realtime_scenario::kFrames);
        allocations += StopCountingAllocations();
    }
    return allocations;
}

}  // namespace

TEST(Realtime, BlocksAndHostChangesAllocateNothing) {
    PluginHarness h;
    ASSERT_NE(h.plug, nullptr);
    const std::vector<realtime_scenario::Block> blocks = realtime_scenario::Blocks();
    PlayScenario(h, blocks);
    EXPECT_EQ(PlayScenario(h, blocks), 0);
}
