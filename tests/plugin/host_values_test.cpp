// What the host sends after the plug-in's own edit, and who does the file
// work a preset command asks for:
// - a host value that is the echo of the edit changes nothing and runs no
//   command twice; any other value (an automation lane, an undo, Touch
//   resuming its lane) acts at once, and the parameter, the kernel, the
//   editor and the saved state agree on it;
// - two threads asking for presets at once leave the newest loaded;
// - deleting the instance right after a request, or while its load runs,
//   ends cleanly.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

#include "FileWatch.h"
#include "PluginHarness.h"
#include "PresetThreads.h"
#include "editor/EditorLayout.h"
#include "framework/graphics/IControl.h"
#include "plugin/FileHarness.h"
#include "presets/TempFolder.h"

namespace {

using preset_threads::EntryCutoff;

double Number(int n) { return realtime_scenario::Normalized(Param::PresetSelector, n); }

// The editor control bound to `param`.
IControl* EditorControlOf(const Voxtrel& plug, int param) {
    return plug.GetGuiControl(editor_layout::FindControlOfParam(param));
}

// The value `param` has in the host's saved state (plain).
double SavedValue(const IPlugHeadless& host, int param) {
    const std::vector<uint8_t> state = host.SaveState();
    double v = 0.0;
    std::memcpy(&v, state.data() + static_cast<size_t>(param) * IPlugBase::kStateBytesPerParam, sizeof v);
    return v;
}

struct Arrival {
    IHostValueSource source;
    double value;  // normalised
};

struct EchoCase {
    const char* name;
    std::vector<Arrival> arrivals;  // after the own edit, in order
    double expected;                // normalised
};

constexpr double kOwnEdit = 0.8125, kLane = 0.15, kBefore = 0.5;
constexpr auto kProcess = IHostValueSource::kProcess;
constexpr auto kController = IHostValueSource::kController;
constexpr auto kDirect = IHostValueSource::kDirect;

class OwnEditThenHost : public ::testing::TestWithParam<EchoCase> {};

TEST_P(OwnEditThenHost, EveryRealValueActsAtOnceAndEverywhere) {
    PluginHarness h;
    ASSERT_NE(h.plug, nullptr);
    constexpr int p = Param::FilterCutoff_A;  // range 0..1: plain and normalised agree
    h.Set(p, kBefore);
    // The user drags the knob: the control takes the value and reports it.
    IControl* knob = EditorControlOf(*h.plug, p);
    ASSERT_NE(knob, nullptr);
    knob->SetValueFromPlug(kOwnEdit);
    knob->SetDirty(true);
    for (const Arrival& a : GetParam().arrivals) {
        if (a.source == kProcess) {
            h.host.QueueParamChange(p, a.value);
            h.Block({});
        } else {
            ASSERT_TRUE(h.plug->SetParameterFromHost(p, a.value, a.source));
        }
    }
    for (int b = 0; b < 50; ++b) h.Block({});  // the lane sends nothing more
    const double expected = GetParam().expected;
    EXPECT_DOUBLE_EQ(h.Host(p), expected) << "the parameter";
    EXPECT_DOUBLE_EQ(h.Kernel(p), expected) << "the kernel";
    EXPECT_DOUBLE_EQ(knob->GetValue(), expected) << "the editor";
    EXPECT_DOUBLE_EQ(SavedValue(h.host, p), expected) << "the saved state";
}

INSTANTIATE_TEST_SUITE_P(
    Table, OwnEditThenHost,
    ::testing::Values(
        EchoCase{"the_echo_with_a_block", {{kProcess, kOwnEdit}}, kOwnEdit},
        EchoCase{"the_echo_through_the_controller_then_the_block",
                 {{kController, kOwnEdit}, {kProcess, kOwnEdit}},
                 kOwnEdit},
        EchoCase{"another_value_with_a_block", {{kProcess, kLane}}, kLane},
        EchoCase{"Touch_resumes_its_lane_after_the_echo", {{kProcess, kOwnEdit}, {kProcess, kLane}}, kLane},
        EchoCase{"a_lane_through_the_controller_then_its_block_copy",
                 {{kController, kLane}, {kProcess, kLane}},
                 kLane},
        EchoCase{"the_host_undoes_the_edit", {{kDirect, kBefore}}, kBefore},
        EchoCase{"the_host_undoes_after_the_echo", {{kDirect, kOwnEdit}, {kDirect, kBefore}}, kBefore}),
    [](const ::testing::TestParamInfo<EchoCase>& info) { return std::string(info.param.name); });

// One press of ▶ steps once, whatever copies of the press come back.
TEST(HostValues, EchoesOfAStepButtonRunNoSecondStep) {
    TemporaryHome home;
    preset_threads::WriteEntries(home);
    PluginHarness h;
    ASSERT_NE(h.plug, nullptr);
    h.plug->SetParameterFromGUI(Param::PresetForward, 1.0);
    h.plug->SetParameterFromGUI(Param::PresetForward, 0.0);
    EXPECT_EQ(h.plug->GetCurrentPresetNumber(), 1.0f);
    for (const Arrival& a : {Arrival{kController, 1.0}, Arrival{kProcess, 1.0}, Arrival{kProcess, 0.0}}) {
        if (a.source == kProcess) {
            h.host.QueueParamChange(Param::PresetForward, a.value);
            h.Block({});
        } else {
            h.plug->SetParameterFromHost(Param::PresetForward, a.value, a.source);
        }
    }
    EXPECT_EQ(h.plug->GetCurrentPresetNumber(), 1.0f);
    EXPECT_NEAR(h.Host(Param::FilterCutoff_A), EntryCutoff(1), 1e-6);
}

// The editor's thread and the host's main thread ask for presets at once,
// the main thread's asked last: its preset is the one that stays, whichever
// load finishes first.
TEST(IdleWork, TwoThreadsAskingAtOnceLeaveTheNewestLoaded) {
    TemporaryHome home;
    preset_threads::WriteEntries(home);
    PluginHarness h;
    ASSERT_NE(h.plug, nullptr);
    for (int round = 0; round < 20; ++round) {
        const int older = round % 2 == 0 ? 104 : 3, newer = round % 2 == 0 ? 2 : 1;
        std::thread editor([&] { h.plug->SetParameterFromGUI(Param::PresetSelector, Number(older)); });
        // The editor's request has been made (the current number moved). The
        // editor's thread writes the number under PluginLock, so it is read
        // under the lock too.
        ASSERT_GE(preset_threads::WaitUntil([&] {
                      std::lock_guard lock(h.plug->GetPluginLock());
                      return h.plug->GetCurrentPresetNumber() == static_cast<float>(older);
                  }).count(),
                  0);
        h.Set(Param::PresetSelector, newer);
        editor.join();
        EXPECT_EQ(h.plug->GetCurrentPresetNumber(), static_cast<float>(newer)) << round;
        EXPECT_NEAR(h.Host(Param::FilterCutoff_A), EntryCutoff(newer), 1e-6) << round;
        EXPECT_NEAR(h.Kernel(Param::FilterCutoff_A), EntryCutoff(newer), 1e-6) << round;
    }
}

// The instance goes right after its audio thread asked for a load, and
// again while a save runs on a slow disk: the worker ends with it.
TEST(IdleWork, DeletingTheInstanceEndsItsWorkCleanly) {
    TemporaryHome home;
    preset_threads::WriteEntries(home);
    {
        std::optional<PluginHarness> h(std::in_place);
        h->host.SetProcessMode(IProcessMode::kRealtime);
        h->host.QueueParamChange(Param::PresetSelector, Number(2));
        h->Block({});
        h.reset();
    }
    TempFolder folder;
    SlowFileSyncs slowDisk(200);
    std::optional<PluginHarness> h(std::in_place);
    h->host.SetProcessMode(IProcessMode::kRealtime);
    h->Block({});  // this thread is the audio thread from now on
    h->plug->DeliverFileChoice(Voxtrel::FileCommand::PresetSave, folder.Path("slow.voxtrelpreset"));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the worker is in the save's sync
    h.reset();
    EXPECT_TRUE(folder.Entries().size() <= 1u);
}

}  // namespace
