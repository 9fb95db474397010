// Event lists per block and what the note parameters and the note stack hold
// after the last block.

#include <gtest/gtest.h>

#include <cctype>
#include <limits>
#include <ostream>
#include <string>

#include "PluginHarness.h"

namespace {

// Sentinel for "don't check": Check compares gate, note and velocity against it with !=, so an
// expected value of exactly -1.0 could not be checked.
constexpr double kAny = -1.0;

// Expected end state after the last block; any field left at its default skips its check, and
// depth uses -1 for that, tested with >= 0 rather than against kAny.
struct Expect {
    double gate = kAny;
    double note = kAny;
    double velocity = kAny;
    int depth = -1;
};

struct Scenario {
    const char* name;
    // Applied through h.Set in list order on a fresh harness, so later entries see earlier ones
    // already in place.
    std::vector<std::pair<int, double>> settings;  // parameter index, value before the first block
    // Each inner list is one call to h.Block; an empty inner list still runs a block, which lets a
    // message queued past the end of the previous block play.
    std::vector<std::vector<IMidiMsg>> blocks;
    Expect expect;
};

// Gate and note are each read twice, through the harness accessor and as the host's Voice00
// parameter value, so the two views must agree; velocity and depth have only the accessor check.
void Check(PluginHarness& h, const Expect& e) {
    if (e.gate != kAny) {
        EXPECT_EQ(h.Gate(), e.gate);
        EXPECT_EQ(h.Host(Param::Voice00_NoteGate), e.gate);
    }
    if (e.note != kAny) {
        EXPECT_EQ(h.Note(), e.note);
        EXPECT_EQ(h.Host(Param::Voice00_NoteNumber), e.note);
    }
    if (e.velocity != kAny) {
        EXPECT_EQ(h.Velocity(), e.velocity);
    }
    if (e.depth >= 0) {
        EXPECT_EQ(h.Depth(), e.depth);
    }
}

// Test names carry the scenario; gtest prints it instead of the raw bytes.
void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }

// Expect literals are positional as gate, note, velocity, depth; for example {1, 64, 90, 2} after
// On(60, 100), On(64, 90) means the gate is open, key 64 sounds at velocity 90, and both keys are
// on the stack. The table is built once in a function-local static.
const std::vector<Scenario>& Scenarios() {
    static const std::vector<Scenario> s = {
        // last-note priority
        {"newest key sounds", {}, {{On(60, 100), On(64, 90)}}, {1, 64, 90, 2}},
        {"release newest returns to older key with its velocity",
         {},
         {{On(60, 100), On(64, 90)}, {Off(64)}},
         {1, 60, 100, 1}},
        {"release last key closes the gate and keeps its number",
         {},
         {{On(60, 100), On(64, 90)}, {Off(64)}, {Off(60)}},
         {0, 60, kAny, 0}},
        {"release older key keeps the newest sounding",
         {},
         {{On(60, 100), On(64, 90)}, {Off(60)}},
         {1, 64, 90, 1}},
        {"velocity 0 is a note-off", {}, {{On(60, 100)}, {On(60, 0)}}, {0, 60, kAny, 0}},
        {"key 0 released returns to the held key",
         {},
         {{On(60, 100)}, {On(0, 50)}, {Off(0)}},
         {1, 60, 100, 1}},
        {"note-off of a key never pressed changes nothing", {}, {{On(60, 100)}, {Off(72)}}, {1, 60, 100, 1}},
        // sustain
        {"pedal down holds the gate", {}, {{Cc(64, 127), On(60, 100)}, {Off(60)}}, {1, 60, kAny, 0}},
        {"pedal up closes the gate",
         {},
         {{Cc(64, 127), On(60, 100)}, {Off(60)}, {Cc(64, 0)}},
         {0, kAny, kAny, 0}},
        {"pedal up keeps a held key", {}, {{Cc(64, 127), On(60, 100)}, {Cc(64, 0)}}, {1, 60, 100, 1}},
        {"pedal value 64 is ignored",
         {},
         {{Cc(64, 127), On(60, 100)}, {Cc(64, 64)}, {Off(60)}},
         {1, kAny, kAny, 0}},
        {"pedal value 64 does not press", {}, {{Cc(64, 64), On(60, 100)}, {Off(60)}}, {0, kAny, kAny, 0}},
        // all notes off
        {"controller 123 forgets keys and pedal",
         {},
         {{Cc(64, 127), On(60, 100), On(62, 100)}, {Cc(123, 0)}},
         {0, kAny, kAny, 0}},
        // channel filter
        {"channel 1 hears channel 0", {{Param::MidiChannelInput, 1}}, {{On(60, 100, 0, 0)}}, {1, 60, 100, 1}},
        {"channel 1 ignores channel 9",
         {{Param::MidiChannelInput, 1}},
         {{On(60, 100, 0, 9)}},
         {0, kAny, kAny, 0}},
        {"channel 10 ignores channel 0",
         {{Param::MidiChannelInput, 10}},
         {{On(60, 100, 0, 0)}},
         {0, kAny, kAny, 0}},
        {"channel 10 hears channel 9", {{Param::MidiChannelInput, 10}}, {{On(61, 90, 0, 9)}}, {1, 61, 90, 1}},
        {"channel 10 ignores controllers of channel 0",
         {{Param::MidiChannelInput, 10}},
         {{On(61, 90, 0, 9), Cc(123, 0, 1, 0)}},
         {1, 61, 90, 1}},
        // sequencer modes and key windows
        {"transpose mode passes every key", {{Param::SequencerMode, 1}}, {{On(30, 100)}}, {1, 30, 100, 1}},
        {"mode 1.5 drops every note", {{Param::SequencerMode, 1.5}}, {{On(64, 100)}}, {0, kAny, kAny, 0}},
        {"window 60..67 takes 64", {{Param::SequencerMode, 2}}, {{On(64, 100)}}, {1, 64, 100, 1}},
        {"window 60..67 drops 68", {{Param::SequencerMode, 2}}, {{On(68, 100)}}, {0, kAny, kAny, 0}},
        {"window 60..67 drops 59", {{Param::SequencerMode, 2}}, {{On(59, 100)}}, {0, kAny, kAny, 0}},
        {"window 72..79 takes 79",
         {{Param::SequencerMode, 2}, {Param::SequencerKtgSet, 1}},
         {{On(79, 100)}},
         {1, 79, 100, 1}},
        {"window 84..91 drops 64",
         {{Param::SequencerMode, 2}, {Param::SequencerKtgSet, 2}},
         {{On(64, 100)}},
         {0, kAny, kAny, 0}},
        {"window set 0.5 takes no key",
         {{Param::SequencerMode, 2}, {Param::SequencerKtgSet, 0.5}},
         {{On(64, 100)}},
         {0, kAny, kAny, 0}},
        {"window drops the note-off of a key outside",
         {{Param::SequencerMode, 2}},
         {{On(60, 100)}, {Off(68)}},
         {1, 60, 100, 1}},
        // offsets
        {"note-on and note-off inside one block end with the gate closed",
         {},
         {{On(60, 100, 10), Off(60, 200)}},
         {0, 60, kAny, 0}},
        {"equal offsets keep the host's order", {}, {{On(60, 100, 5), On(64, 90, 5)}}, {1, 64, 90, 2}},
        {"equal offsets keep the host's order, reversed",
         {},
         {{On(64, 90, 5), On(60, 100, 5)}},
         {1, 60, 100, 2}},
        {"offsets order messages sent out of order", {}, {{On(64, 90, 50), On(60, 100, 5)}}, {1, 64, 90, 2}},
        {"negative offset counts as frame 0", {}, {{On(60, 100, -20)}}, {1, 60, 100, 1}},
        {"offset past the block waits", {}, {{On(60, 100, 300)}}, {0, kAny, kAny, 0}},
        {"offset past the block plays in the next block", {}, {{On(60, 100, 300)}, {}}, {1, 60, 100, 1}},
    };
    return s;
}

// The fixture adds nothing; each test's data comes from the Scenarios table through ValuesIn.
class MidiScenario : public ::testing::TestWithParam<Scenario> {};

TEST_P(MidiScenario, NoteParametersAfterTheLastBlock) {
    const Scenario& s = GetParam();
    // A fresh harness per scenario keeps notes, pedal and settings from leaking between scenarios.
    PluginHarness h;
    // ASSERT stops the test here when the plug-in was not created, before any later line
    // dereferences it.
    ASSERT_NE(h.plug, nullptr);
    for (const auto& [idx, value] : s.settings) h.Set(idx, value);
    for (const auto& events : s.blocks) h.Block(events);
    Check(h, s.expect);
}

// gtest accepts only letters, digits and underscores in test names, so every other character
// becomes '_'; "window 60..67 takes 64" becomes "window_60__67_takes_64".
INSTANTIATE_TEST_SUITE_P(Table, MidiScenario, ::testing::ValuesIn(Scenarios()),
                         [](const ::testing::TestParamInfo<Scenario>& info) {
                             std::string n = info.param.name;
                             for (char& c : n) {
                                 // The cast to unsigned char keeps std::isalnum defined for bytes
                                 // above 127.
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             }
                             return n;
                         });

// With the default block length, an offset of 300 is expected to be lowered to 44 and kept in the
// queue rather than played or dropped.
TEST(MidiBlocks, MessagePastTheBlockIsAppliedAtItsLoweredOffset) {
    PluginHarness h;
    ASSERT_NE(h.plug, nullptr);
    h.Block({On(60, 100, 300)});
    ASSERT_EQ(h.plug->GetMidiQueue().ToDo(), 1);
    EXPECT_EQ(h.plug->GetMidiQueue().Peek().mOffset, 44);
    // A block of 0 frames leaves it as it is.
    h.Block({}, 0);
    ASSERT_EQ(h.plug->GetMidiQueue().ToDo(), 1);
    EXPECT_EQ(h.plug->GetMidiQueue().Peek().mOffset, 44);
    EXPECT_EQ(h.Gate(), 0.0);
    // A 45-frame block covers frames 0 to 44, so offset 44 falls inside it; the message is
    // applied, opening the gate and emptying the queue.
    h.Block({}, 45);
    EXPECT_EQ(h.Gate(), 1.0);
    EXPECT_TRUE(h.plug->GetMidiQueue().Empty());
}

// The cases expect stored tempos clamped to 0..1000: 1200 stores 1000 and -5 stores 0. Each is
// checked in both the host value and the kernel.
TEST(MidiBlocks, HostTempoHoldsForTheBlockClampedToItsRange) {
    PluginHarness h;
    ASSERT_NE(h.plug, nullptr);
    const struct {
        double tempo, stored;
    } cases[] = {{140.0, 140.0}, {1200.0, 1000.0}, {0.0, 0.0}, {-5.0, 0.0}};
    for (const auto& c : cases) {
        h.host.SetTempo(c.tempo);
        h.Block({});
        EXPECT_EQ(h.Host(Param::HostTempoBpm), c.stored) << c.tempo;
        EXPECT_EQ(h.Kernel(Param::HostTempoBpm), c.stored) << c.tempo;
    }
    // The last case left 0.0, so the check below expects that value to survive the NaN tempo, even
    // with a block of 0 frames.
    h.host.SetTempo(std::numeric_limits<double>::quiet_NaN());  // ignored: keeps the last
    h.Block({}, 0);
    EXPECT_EQ(h.Host(Param::HostTempoBpm), 0.0);
}

// Each case has a fresh harness. The bank is the key's distance from its window's start: set 0
// spans 60..67, so 64 gives bank 4 and 60 gives bank 0; set 1 spans 72..79, so 79 gives 7; set 2
// spans 84..91, so 85 gives 1.
TEST(MidiBanks, WindowKeySelectsAndShowsItsBank) {
    struct Case {
        double set;
        int key;
        int bank;
    } cases[] = {{0, 64, 4}, {0, 60, 0}, {1, 79, 7}, {2, 85, 1}};
    for (const Case& c : cases) {
        PluginHarness h;
        ASSERT_NE(h.plug, nullptr);
        h.Set(Param::SequencerMode, 2);
        h.Set(Param::SequencerKtgSet, c.set);
        h.Block({On(c.key, 100)});
        EXPECT_EQ(h.Host(Param::SceneSelector), c.bank) << c.key;
        EXPECT_EQ(h.Kernel(Param::SceneSelector), c.bank) << c.key;
        EXPECT_EQ(h.ShownBank(), c.bank) << c.key;
        EXPECT_EQ(h.Gate(), 1.0);
    }
}

// Key 68 lies one past window 60..67, so the gate stays closed and the bank stays at 0.
TEST(MidiBanks, KeyOutsideTheWindowNeitherSoundsNorSelects) {
    PluginHarness h;
    ASSERT_NE(h.plug, nullptr);
    h.Set(Param::SequencerMode, 2);
    h.Block({On(68, 100)});
    EXPECT_EQ(h.Host(Param::SceneSelector), 0.0);
    EXPECT_EQ(h.ShownBank(), 0);
    EXPECT_EQ(h.Gate(), 0.0);
}

// The note-on at offset 10 and note-off at offset 100 land in one block, so the gate ends closed.
// Bank 62 - 60 = 2 stays shown anyway.
TEST(MidiBanks, BankKeyInsideOneBlockStillSelectsTheBank) {
    PluginHarness h;
    ASSERT_NE(h.plug, nullptr);
    h.Set(Param::SequencerMode, 2);
    h.Block({On(62, 100, 10), Off(62, 100)});
    EXPECT_EQ(h.Gate(), 0.0);
    EXPECT_EQ(h.ShownBank(), 2);
}

// For most rows, controller values 0 and 127 map to the ends 0 and 1. Controller 94 on tuning maps
// to -1..1 instead. A row with numParams 8 writes eight consecutive parameters starting at the one
// it names.
TEST(MidiControllers, ParameterRowsSetTheHostValueKernelAndShownBank) {
    struct Case {
        int controller;
        int value;
        int firstParam;
        int numParams;
        double expected;
    } cases[] = {
        {7, 127, Param::MainVolume, 1, 1.0},         {9, 0, Param::ClockGenTempoAmt, 1, 0.0},
        {94, 0, Param::MainTuning_A, 8, -1.0},       {94, 127, Param::MainTuning_A, 8, 1.0},
        {74, 0, Param::FilterCutoff_A, 8, 0.0},      {11, 127, Param::FilterAmpAccentAmt_A, 8, 1.0},
        {80, 127, Param::EnvFilterDecay_A, 8, 1.0},  {84, 127, Param::OscSlideTime, 1, 1.0},
        {81, 0, Param::DcBlockFilterCutoff, 1, 0.0},
    };
    for (const Case& c : cases) {
        PluginHarness h;
        ASSERT_NE(h.plug, nullptr);
        h.Set(Param::SceneSelector, 2);  // a family row sets every bank whatever is selected
        h.Block({Cc(c.controller, c.value)});
        // Every one of the numParams consecutive indices must hold the value in both the host and
        // the kernel.
        for (int i = 0; i < c.numParams; ++i) {
            EXPECT_EQ(h.Host(c.firstParam + i), c.expected)
                << "controller " << c.controller << " param " << i;
            EXPECT_EQ(h.Kernel(c.firstParam + i), c.expected)
                << "controller " << c.controller << " param " << i;
        }
    }
}

// 3.53 yields bank 3 rather than 4, so the fraction is dropped rather than rounded to nearest.
TEST(MidiControllers, Controller1SelectsTheBankByTheDispatcherRounding) {
    PluginHarness h;
    ASSERT_NE(h.plug, nullptr);
    h.Block({Cc(1, 64)});  // 7 * 64 / 127 = 3.53 -> bank D
    EXPECT_EQ(h.Host(Param::SceneSelector), 3.0);
    EXPECT_EQ(h.Kernel(Param::SceneSelector), 3.0);
    EXPECT_EQ(h.ShownBank(), 3);
}

TEST(MidiControllers, UnmappedControllersChangeNothing) {
    PluginHarness h;
    ASSERT_NE(h.plug, nullptr);
    // A held key first gives the note stack a depth of 1 that the controllers must not disturb.
    h.Block({On(60, 100)});
    const std::vector<uint8_t> before = h.host.SaveState();
    // 64 and 123 are left out because they are the pedal and all-notes-off. Their neighbours 65,
    // 122 and 124 are included.
    for (int cc : {0, 2, 10, 65, 120, 121, 122, 124, 127}) h.Block({Cc(cc, 127)});
    EXPECT_EQ(h.host.SaveState(), before);
    EXPECT_EQ(h.Depth(), 1);
}

// The status bytes are the standard MIDI polyphonic pressure, program change, channel pressure,
// pitch bend, a system message, and a data byte with no status bit. None may alter the saved state
// or the held key.
TEST(MidiControllers, OtherMessageKindsAreIgnored) {
    PluginHarness h;
    ASSERT_NE(h.plug, nullptr);
    h.Block({On(60, 100)});
    const std::vector<uint8_t> before = h.host.SaveState();
    h.Block({IMidiMsg(0, 0xA0, 60, 10), IMidiMsg(0, 0xC0, 5, 0), IMidiMsg(0, 0xD0, 20, 0),
             IMidiMsg(0, 0xE0, 0, 64), IMidiMsg(0, 0xF0, 1, 2), IMidiMsg(0, 0x00, 1, 2)});
    EXPECT_EQ(h.host.SaveState(), before);
    EXPECT_EQ(h.Depth(), 1);
}

}  // namespace
