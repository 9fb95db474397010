// What the host sends after the plug-in's own edit, and who does the file
// work a preset command asks for:
// - a host value that is the echo of the edit changes nothing and runs no
//   command twice; any other value (an automation lane, an undo, Touch
//   resuming its lane) acts at once, and the parameter, the kernel, the
//   editor and the saved state agree on it; once the host has moved a
//   parameter, the host's setting of a value the plug-in reported is its
//   own and acts (a redo, a switch swept away and back, a reset to
//   defaults right after preset loads);
// - two threads asking for presets at once leave the newest loaded;
// - deleting the instance right after a request, or while its load runs,
//   ends cleanly.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <random>
#include <thread>

#include "FactoryInstall.h"
#include "FileWatch.h"
#include "LoadedReport.h"
#include "PluginHarness.h"
#include "PresetThreads.h"
#include "editor/EditorLayout.h"
#include "framework/graphics/IControl.h"
#include "plugin/FileHarness.h"
#include "presets/PresetLibrary.h"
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

// Each arrival of `param` as the host sends it: a block's change with a
// block, the others as calls.
void Deliver(PluginHarness& h, int param, const std::vector<Arrival>& arrivals) {
    for (const Arrival& a : arrivals) {
        if (a.source == kProcess) {
            h.host.QueueParamChange(param, a.value);
            h.Block({});
        } else {
            ASSERT_TRUE(h.plug->SetParameterFromHost(param, a.value, a.source));
        }
    }
}

void PrintTo(const EchoCase& c, std::ostream* os) { *os << c.name; }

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
    Deliver(h, p, GetParam().arrivals);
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
        EchoCase{"the_host_undoes_after_the_echo", {{kDirect, kOwnEdit}, {kDirect, kBefore}}, kBefore},
        // Once the host has moved the parameter, the edit's value from the
        // host is its own: a redo, a lane coming back over it.
        EchoCase{"the_host_undoes_then_redoes", {{kDirect, kBefore}, {kDirect, kOwnEdit}}, kOwnEdit},
        EchoCase{"a_lane_moves_away_and_back_with_blocks", {{kProcess, kLane}, {kProcess, kOwnEdit}}, kOwnEdit},
        EchoCase{"a_lane_moves_away_and_back_through_the_controller_and_blocks",
                 {{kController, kLane}, {kProcess, kLane}, {kController, kOwnEdit}, {kProcess, kOwnEdit}},
                 kOwnEdit},
        EchoCase{"a_block_moves_away_and_the_controller_back",
                 {{kProcess, kLane}, {kController, kOwnEdit}, {kProcess, kOwnEdit}},
                 kOwnEdit}),
    [](const ::testing::TestParamInfo<EchoCase>& info) { return std::string(info.param.name); });

// A preset load reports a whole-valued switch at 0.5, between its settings,
// as a factory preset holds it. Its echo changes nothing, so the switch
// stays at 0.5; once the host has moved it, the host's 0.5 is its own and
// takes the nearest whole value, 1.
class LoadedSwitchThenHost : public ::testing::TestWithParam<EchoCase> {};

TEST_P(LoadedSwitchThenHost, TheReportIsAnEchoUntilTheHostMovesTheSwitch) {
    TemporaryHome home;
    loaded_report::WriteEntry(home);
    PluginHarness h;
    ASSERT_NE(h.plug, nullptr);
    constexpr int p = loaded_report::kSwitch;
    ASSERT_TRUE(h.plug->SetParameterFromHost(Param::PresetSelector, Number(loaded_report::kEntry)));
    ASSERT_EQ(h.Host(p), loaded_report::kSwitchLoaded) << "the load";
    Deliver(h, p, GetParam().arrivals);
    h.Block({});
    const double expected = GetParam().expected;
    EXPECT_EQ(h.Host(p), expected) << "the parameter";
    EXPECT_EQ(h.Kernel(p), expected) << "the kernel";
    EXPECT_EQ(SavedValue(h.host, p), expected) << "the saved state";
}

INSTANTIATE_TEST_SUITE_P(
    Table, LoadedSwitchThenHost,
    ::testing::Values(
        EchoCase{"the_echo_right_away", {{kDirect, 0.5}}, 0.5},
        EchoCase{"the_echo_with_a_block", {{kProcess, 0.5}}, 0.5},
        EchoCase{"the_echo_through_the_controller_then_the_block", {{kController, 0.5}, {kProcess, 0.5}}, 0.5},
        EchoCase{"swept_to_0_and_back", {{kDirect, 0.0}, {kDirect, 0.5}}, 1.0},
        EchoCase{"swept_with_blocks", {{kProcess, 0.0}, {kProcess, 0.5}}, 1.0},
        EchoCase{"swept_through_the_controller_and_blocks",
                 {{kController, 0.0}, {kProcess, 0.0}, {kController, 0.5}, {kProcess, 0.5}},
                 1.0},
        EchoCase{"the_echo_then_swept", {{kDirect, 0.5}, {kDirect, 0.0}, {kDirect, 0.5}}, 1.0}),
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

// A host's random automation loads factory presets by number and moves other
// values; then, at once, the host sets every parameter back to its default,
// as its "reset to defaults" does. Every value is at its default, in the
// parameters and the kernel, also where a load had reported the default
// before the automation or a later load moved the value.
TEST(HostValues, AResetToDefaultsRightAfterPresetLoadsLeavesEveryDefault) {
    ASSERT_TRUE(InstallFactoryLibrary());
    constexpr int kRuns = 10, kLoads = 3, kMovesPerLoad = 300;
    int mostLeft = 0;
    for (int run = 0; run < kRuns; ++run) {
        PluginHarness h;
        ASSERT_NE(h.plug, nullptr);
        std::mt19937 random(static_cast<unsigned>(run + 1));
        std::uniform_int_distribution<int> preset(1, preset_library::kNumFactoryEntries);
        std::uniform_int_distribution<int> param(0, h.plug->NParams() - 1);
        std::uniform_real_distribution<double> value(0.0, 1.0);
        for (int load = 0; load < kLoads; ++load) {
            ASSERT_TRUE(h.plug->SetParameterFromHost(Param::PresetSelector, Number(preset(random))));
            for (int move = 0; move < kMovesPerLoad; ++move) {
                const int i = param(random);
                // Not the commands: a preset or scene file command, a step or
                // another load.
                if (i >= Param::PresetBackward && i <= Param::SceneSave) continue;
                ASSERT_TRUE(h.plug->SetParameterFromHost(i, value(random)));
            }
        }
        for (int i = 0; i < h.plug->NParams(); ++i) {
            const IParam* p = h.plug->GetParam(i);
            ASSERT_TRUE(h.plug->SetParameterFromHost(i, p->ToNormalized(p->GetDefault())));
        }
        h.Block({});
        int left = 0;
        for (int i = 0; i < h.plug->NParams(); ++i) {
            const double expected = h.plug->GetParam(i)->GetDefault();
            const bool stayed = std::fabs(h.Host(i) - expected) > 1e-9;
            left += stayed;
            EXPECT_FALSE(stayed) << h.plug->GetParam(i)->GetNameForHost() << " in run " << run;
            EXPECT_NEAR(h.Kernel(i), expected, 1e-9) << h.plug->GetParam(i)->GetNameForHost() << " in run " << run;
        }
        mostLeft = std::max(mostLeft, left);
    }
    std::printf("[ figures ] values left off their default after a reset: at most %d of %d\n", mostLeft,
                kernel_params::kNumParams);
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

// A host's audio thread asks for a preset whose file is missing: the worker
// shows why in the preset name, and changes nothing else.
TEST(IdleWork, AHostNumberWhoseFileIsMissingSaysSoInTheName) {
    PluginHarness h;
    h.host.SetProcessMode(IProcessMode::kRealtime);
    std::vector<double> before;
    for (int i = 0; i < h.plug->NParams(); ++i) before.push_back(h.Host(i));
    h.host.QueueParamChange(Param::PresetSelector, Number(141));
    h.Block({});
    const std::string empty = "Empty slot: USR 007 (\u2026/Presets/User)";
    EXPECT_GE(preset_threads::WaitUntil([&] { return h.plug->GetPresetNameText() == empty; }).count(), 0)
        << h.plug->GetPresetNameText();
    for (int i = 0; i < h.plug->NParams(); ++i) EXPECT_EQ(h.Host(i), before[static_cast<size_t>(i)]) << i;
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
