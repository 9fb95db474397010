// A host that sends the preset number it last loaded again (an automation
// lane sends its value with every block) loads nothing; the user's own
// choices load whatever they name, and after any of them the host's number
// loads again. The host's values, the menu and the load dialog as the
// editor delivers them, counted in reads of library files.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EditorHarness.h"
#include "FileWatch.h"
#include "PresetThreads.h"
#include "plugin/FileHarness.h"

namespace {

enum class Act { kHost2, kHost30, kForward, kMenu2, kDialog, kRestore };

struct RepeatCase {
    const char* name;
    std::vector<Act> acts;
    long libraryLoads;
};

void PrintTo(const RepeatCase& c, std::ostream* out) { *out << c.name; }

class PresetRepeats : public ::testing::TestWithParam<RepeatCase> {};

TEST_P(PresetRepeats, OnlyTheHostsSameNumberAgainLoadsNothing) {
    TemporaryHome home;
    preset_threads::WriteEntries(home);
    // A preset chosen in the load dialog, outside the library.
    const std::string chosen = home.folder.Path() + "/Chosen.voxtrelpreset";
    std::ofstream(chosen, std::ios::binary) << preset_file::FormatPresetFile(preset_threads::EntryValues(104));
    EditorHarness h;
    ASSERT_NE(h.plug, nullptr);
    const std::vector<uint8_t> saved = h.host.SaveState();
    FileOpenCounter opens(home.PresetsFolder());
    for (const Act act : GetParam().acts) {
        switch (act) {
            case Act::kHost2:
                h.Set(Param::PresetSelector, 2);
                break;
            case Act::kHost30:
                h.Set(Param::PresetSelector, 30);
                break;
            case Act::kForward:
                h.Set(Param::PresetForward, 1);
                h.Set(Param::PresetForward, 0);
                break;
            case Act::kMenu2:
                h.responder.QueueMenuChoice("Factory > Sequencer (PTC) A/0");
                h.ClickEntry(editor_layout::kPresetNameText);
                break;
            case Act::kDialog:
                h.plug->DeliverFileChoice(Voxtrel::FileCommand::PresetLoad, chosen);
                break;
            case Act::kRestore:
                ASSERT_TRUE(h.host.RestoreState(saved));
                break;
        }
        // Whatever it did, the number is a one-shot command.
        EXPECT_EQ(h.Value(Param::PresetSelector), 0.0);
    }
    h.plug->WaitForIdleWork();
    EXPECT_EQ(opens.Count(), GetParam().libraryLoads);
}

using enum Act;
INSTANTIATE_TEST_SUITE_P(
    Sequences, PresetRepeats,
    ::testing::Values(RepeatCase{"the host's 2 a hundred times", std::vector<Act>(100, kHost2), 1},
                      RepeatCase{"2, forward, 2", {kHost2, kForward, kHost2}, 3},
                      RepeatCase{"2, 30, 2", {kHost2, kHost30, kHost2}, 3},
                      RepeatCase{"2, the load dialog, 2", {kHost2, kDialog, kHost2}, 2},
                      RepeatCase{"2, a state restore, 2", {kHost2, kRestore, kHost2}, 2},
                      RepeatCase{"the menu's 2 twice", {kMenu2, kMenu2}, 2},
                      RepeatCase{"the host's 2, then the menu's", {kHost2, kMenu2}, 2},
                      RepeatCase{"the menu's 2, then the host's", {kMenu2, kHost2}, 2}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// The same number again from the host leaves the held key sounding and the
// loaded sound as it was.
TEST(PresetRepeat, TheHostsSameNumberKeepsTheNoteAndEveryValue) {
    TemporaryHome home;
    preset_threads::WriteLaneEntry(home);  // a sound that plays the key
    EditorHarness h;
    ASSERT_NE(h.plug, nullptr);
    ASSERT_TRUE(h.host.Setup(44100.0, 64));
    h.Set(Param::PresetSelector, 2);
    h.host.QueueMidi(IMidiMsg(0, 0x90, 48, 100));
    ASSERT_TRUE(h.host.ProcessBlock(64));
    ASSERT_TRUE(h.plug->IsKeyHeld(48));
    const double gate = GetKernelParameter(h.plug->GetKernel(), Param::Voice00_NoteGate);
    const double cutoff = h.Value(Param::FilterCutoff_A);
    h.Set(Param::PresetSelector, 2);
    ASSERT_TRUE(h.host.ProcessBlock(64));
    EXPECT_TRUE(h.plug->IsKeyHeld(48));
    EXPECT_EQ(GetKernelParameter(h.plug->GetKernel(), Param::Voice00_NoteGate), gate);
    EXPECT_EQ(h.Value(Param::FilterCutoff_A), cutoff);
    EXPECT_EQ(h.plug->GetCurrentPresetNumber(), 2.0f);
}

}  // namespace
