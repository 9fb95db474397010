// What a careless VST 2.4 host sends: events with offsets beyond their block,
// and floods of them. VST 2.4 delivers the events of each block right before
// it, so an offset past the block belongs to that block's last frame.

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <vector>

#include "framework/IMidiMsg.h"
#include "kernel/ParamIndex.h"
#include "vst2/Vst2TestHost.h"

using namespace vst2;

namespace {

class Vst2HostFaults : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(VoxtrelLibrary().IsOpen()) << VoxtrelLibrary().Error();
        ASSERT_NE(host.Effect(), nullptr);
        host.Start(44100.0, 256);
    }
    // The note the plug-in sounds, as its host parameter reports it.
    int Note() const {
        return static_cast<int>(std::lround(host.Parameter(Param::Voice00_NoteNumber) * 127.0));
    }
    float Gate() const { return host.Parameter(Param::Voice00_NoteGate); }

    Vst2TestHost host{VoxtrelLibrary().Entry("VSTPluginMain")};
};

// First frame from which the left channel is not silent, or -1. The voice's
// first sample after its gate opens is still 0: a note acting at frame f is
// first heard at f + 1.
int FirstSound(const std::vector<double>& x) {
    for (size_t i = 0; i < x.size(); ++i) {
        if (x[i] != 0.0) return static_cast<int>(i);
    }
    return -1;
}

TEST_F(Vst2HostFaults, OffsetsBeyondTheBlockActAtItsLastFrame) {
    for (const bool doublePrecision : {true, false}) {
        host.Midi(300, 0x90, 60, 100);
        host.Midi(INT32_MAX, 0x90, 62, 100);
        const StereoBlock out = doublePrecision ? host.ProcessDouble(256) : host.ProcessFloat(256);
        EXPECT_EQ(Gate(), 1.0f);
        EXPECT_EQ(Note(), 62);
        EXPECT_EQ(FirstSound(out.left), -1) << doublePrecision;
        EXPECT_EQ(FirstSound(host.ProcessDouble(256).left), 0) << "the note acted at frame 255";
        host.Midi(0, 0xB0, 123, 0);
        host.ProcessDouble(256);
        ASSERT_EQ(Gate(), 0.0f);
        host.Dispatch(effMainsChanged, 0, 0);  // a reset: the voice starts silent again
        host.Dispatch(effMainsChanged, 0, 1);
    }
}

TEST_F(Vst2HostFaults, ALongerFloatBlockRenderedInPiecesKeepsEachNoteAtItsFrame) {
    // 600 frames with a block size of 256: the wrapper renders pieces of 256,
    // and a note at 400 of the host's block sounds at 400, not at 255.
    host.Midi(400, 0x90, 57, 100);
    const StereoBlock out = host.ProcessFloat(600);
    EXPECT_EQ(FirstSound(out.left), 401);
}

TEST_F(Vst2HostFaults, AFloodOfEventsFarBeyondTheBlockNeverLocksOutLaterNotes) {
    for (int i = 0; i < IMidiQueue::kMaxCapacity + 100; ++i) host.Midi(INT32_MAX - i, 0xB0, 2, 0);
    host.ProcessDouble(256);
    host.Midi(10, 0x90, 64, 100);
    host.ProcessDouble(256);
    EXPECT_EQ(Gate(), 1.0f);
    EXPECT_EQ(Note(), 64);
    // The same after the host's resets.
    host.Dispatch(effMainsChanged, 0, 0);
    host.Dispatch(effSetBlockSize, 0, 512);
    host.Dispatch(effMainsChanged, 0, 1);
    host.Midi(0, 0x90, 65, 100);
    host.ProcessDouble(512);
    EXPECT_EQ(Gate(), 1.0f);
    EXPECT_EQ(Note(), 65);
}

}  // namespace
