// Hostile and careless MIDI: bytes that are no MIDI data, keys pressed twice,
// more keys than the note stack holds, releases of keys that are not down.
// Meant to run under the address and undefined-behaviour sanitizers.

#include <gtest/gtest.h>

#include <random>

#include "PluginHarness.h"

namespace {

// The note stack holds only held keys, each once, within its bounds.
void ExpectConsistentNoteState(const Voxtrel& plug) {
    const int depth = plug.GetNoteStackDepth();
    ASSERT_GE(depth, 0);
    ASSERT_LE(depth, Voxtrel::kMaxNoteStackDepth);
    EXPECT_EQ(plug.GetNoteStackKey(0), 0);
    bool seen[128] = {};
    for (int i = 1; i <= depth; ++i) {
        const int key = plug.GetNoteStackKey(i);
        ASSERT_GE(key, 0);
        ASSERT_LT(key, 128);
        EXPECT_TRUE(plug.IsKeyHeld(key)) << key;
        EXPECT_FALSE(seen[key]) << "key " << key << " twice on the stack";
        seen[key] = true;
    }
    for (int i = depth + 1; i < 128; ++i) EXPECT_EQ(plug.GetNoteStackKey(i), 0);
}

TEST(MidiFaults, DataBytesAbove127AreDropped) {
    PluginHarness h;
    ASSERT_NE(h.plug, nullptr);
    h.Block({On(60, 100)});
    const std::vector<uint8_t> before = h.host.SaveState();
    h.Block({IMidiMsg(0, 0x90, 200, 100), IMidiMsg(0, 0x90, 255, 255), IMidiMsg(0, 0x80, 188, 0),
             IMidiMsg(0, 0x90, 60, 128), IMidiMsg(0, 0xB0, 64 | 0x80, 127), IMidiMsg(0, 0xB0, 123, 0x80),
             IMidiMsg(0, 0xB0, 0x80 | 1, 0xFF)});
    EXPECT_TRUE(h.plug->GetMidiQueue().Empty());
    EXPECT_EQ(h.host.SaveState(), before);
    EXPECT_EQ(h.Depth(), 1);
    ExpectConsistentNoteState(*h.plug);
}

TEST(MidiFaults, RepeatedNoteOnOfAHeldKeyLeavesNoStaleEntry) {
    PluginHarness h;
    ASSERT_NE(h.plug, nullptr);
    h.Block({On(64, 90), On(60, 100), On(60, 110)});
    EXPECT_EQ(h.Depth(), 2);
    EXPECT_EQ(h.Velocity(), 110.0);
    h.Block({Off(60)});
    // The released key must not come back: 64 is the only key down.
    EXPECT_EQ(h.Gate(), 1.0);
    EXPECT_EQ(h.Note(), 64.0);
    EXPECT_EQ(h.Velocity(), 90.0);
    EXPECT_EQ(h.Depth(), 1);
    ExpectConsistentNoteState(*h.plug);
    h.Block({Off(64)});
    EXPECT_EQ(h.Gate(), 0.0);
    EXPECT_EQ(h.Depth(), 0);
}

TEST(MidiFaults, MoreThanAHundredHeldKeysNeverSoundKeyZero) {
    PluginHarness h;
    ASSERT_NE(h.plug, nullptr);
    std::vector<IMidiMsg> presses;
    for (int key = 1; key <= 120; ++key) presses.push_back(On(key, 1 + key % 127));
    h.Block(presses);
    EXPECT_EQ(h.Depth(), Voxtrel::kMaxNoteStackDepth);
    ExpectConsistentNoteState(*h.plug);
    // Keys 100..119 fell off the full stack (each replaced the newest entry)
    // but are still down. Release orders: as pressed; the keys on the stack
    // first, so the stack empties while displaced keys are held; reversed.
    std::vector<std::vector<int>> orders(3);
    for (int key = 1; key <= 120; ++key) orders[0].push_back(key);
    orders[1].push_back(120);
    for (int key = 1; key <= 119; ++key) orders[1].push_back(key);
    for (int key = 120; key >= 1; --key) orders[2].push_back(key);
    for (const std::vector<int>& order : orders) {
        for (int key : order) {
            h.Block({Off(key)});
            if (h.Gate() > 0.0) {
                ASSERT_NE(h.Note(), 0.0) << "after releasing " << key;
                ASSERT_NE(h.Velocity(), 0.0) << "after releasing " << key;
                ASSERT_TRUE(h.plug->IsKeyHeld(static_cast<int>(h.Note()))) << "after releasing " << key;
            }
            ExpectConsistentNoteState(*h.plug);
        }
        EXPECT_EQ(h.Gate(), 0.0);
        EXPECT_EQ(h.Depth(), 0);
        h.Block(presses);
    }
}

TEST(MidiFaults, NoteOffOfAKeyNotHeldChangesNothing) {
    PluginHarness h;
    ASSERT_NE(h.plug, nullptr);
    // A fading voice keeps its pitch.
    h.Block({On(60, 100)});
    h.Block({Off(60)});
    const std::vector<uint8_t> released = h.host.SaveState();
    h.Block({Off(72), On(50, 0)});
    EXPECT_EQ(h.host.SaveState(), released);
    EXPECT_EQ(h.Note(), 60.0);

    // A sounding voice keeps key and velocity; the stack keeps its depth.
    h.Block({On(60, 100), On(62, 80)});
    const std::vector<uint8_t> held = h.host.SaveState();
    h.Block({Off(72)});
    EXPECT_EQ(h.host.SaveState(), held);
    EXPECT_EQ(h.Depth(), 2);
}

TEST(MidiFaults, RandomMessagesKeepTheNoteStateConsistent) {
    PluginHarness h;
    ASSERT_NE(h.plug, nullptr);
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> offset(-50, 400);
    std::uniform_int_distribution<int> count(0, 12);
    for (int block = 0; block < 400; ++block) {
        if (block % 100 == 50) h.Set(Param::SequencerMode, 2);
        if (block % 100 == 0) h.Set(Param::SequencerMode, 0);
        std::vector<IMidiMsg> events;
        const int n = count(rng);
        for (int i = 0; i < n; ++i) {
            // Mostly note and controller messages on channel 0, with stray bytes.
            const int kind = 0x80 + 0x10 * (byte(rng) % 4);
            const int status = byte(rng) < 230 ? kind : byte(rng);
            events.push_back(IMidiMsg(offset(rng), static_cast<uint8_t>(status),
                                      static_cast<uint8_t>(byte(rng) % 160),
                                      static_cast<uint8_t>(byte(rng) % 160)));
        }
        h.Block(events, 1 + block % 256);
        ExpectConsistentNoteState(*h.plug);
        const double gate = h.Gate();
        ASSERT_TRUE(gate == 0.0 || gate == 1.0) << gate;
    }
}

TEST(MissingBuffers, BlockWithoutOutputsOrFramesRendersNothingAndKeepsTheKernelWorking) {
    PluginHarness h;
    ASSERT_NE(h.plug, nullptr);
    double l[64] = {}, r[64] = {};
    double* outs[2] = {l, r};
    double* halfOuts[2] = {l, nullptr};
    IPlugBase& base = *h.plug;
    base.ProcessBlock(nullptr, 0, nullptr, 0, nullptr, nullptr, 64);
    base.ProcessBlock(nullptr, 0, nullptr, 0, outs, halfOuts, 64);
    base.ProcessBlock(nullptr, 0, nullptr, 0, outs, outs, 0);
    EXPECT_EQ(h.plug->GetKernel()->errorCode, 0);

    // An instrument host may give no inputs at all: the block still renders.
    const IMidiMsg note = On(69, 100);
    l[10] = 99.0;
    base.ProcessBlock(nullptr, 0, &note, 1, nullptr, outs, 64);
    EXPECT_EQ(h.plug->GetKernel()->errorCode, 0);
    EXPECT_NE(l[10], 99.0) << "the block was rendered into the outputs";
    EXPECT_EQ(h.Gate(), 1.0);

    // MIDI of a block without outputs still takes effect.
    const IMidiMsg off = Off(69);
    base.ProcessBlock(nullptr, 0, &off, 1, nullptr, nullptr, 64);
    EXPECT_EQ(h.Gate(), 0.0);
}

}  // namespace
