// What a VST 3 host sends after the plug-in reported values (here a preset
// chosen by number through the controller, which the host passes back into
// the next block, as a host does): the echo of a reported value changes
// nothing, through the controller or with a block; once the host has moved a
// parameter, its own setting of the reported value acts, an undo and then a
// redo, a switch swept away and back, whichever copy comes first.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "LoadedReport.h"
#include "RealtimeScenario.h"
#include "plugin/FileHarness.h"
#include "vst3/Vst3TestHost.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// How a value reaches the plug-in: through the controller, or with a block.
enum class Path { kController, kBlock };

struct Arrival {
    Path path;
    double value;  // normalised
};

struct HostCase {
    const char* name;
    int param;
    std::vector<Arrival> arrivals;  // after the load, in order
    double expected;                // normalised
};

void PrintTo(const HostCase& c, std::ostream* os) { *os << c.name; }

class Vst3HostValues : public ::testing::TestWithParam<HostCase> {
  protected:
    void SetUp() override {
        loaded_report::WriteEntry(home);
        ASSERT_NO_FATAL_FAILURE(StartVoxtrelInstance(factory, host, 48000.0, 64));
        host->PassEditsToProcess(true);
    }
    void TearDown() override {
        host.reset();
        if (factory != nullptr) factory->release();
    }

    TemporaryHome home;
    IPluginFactory* factory = nullptr;
    std::unique_ptr<Vst3TestHost> host;
};

TEST_P(Vst3HostValues, TheHostsOwnValueActsOnceItHasMovedOn) {
    IEditController* controller = host->Controller();
    controller->setParamNormalized(
        Param::PresetSelector, realtime_scenario::Normalized(Param::PresetSelector, loaded_report::kEntry));
    ASSERT_NEAR(host->Value(loaded_report::kCutoff), loaded_report::kCutoffLoaded, 1e-6) << "the load";
    ASSERT_EQ(host->Value(loaded_report::kSwitch), loaded_report::kSwitchLoaded) << "the load";
    host->Process(64);  // the load's edits, passed back
    ASSERT_NEAR(host->Value(loaded_report::kCutoff), loaded_report::kCutoffLoaded, 1e-6) << "their echoes";
    ASSERT_EQ(host->Value(loaded_report::kSwitch), loaded_report::kSwitchLoaded) << "their echoes";
    const HostCase& c = GetParam();
    for (const Arrival& a : c.arrivals) {
        if (a.path == Path::kController) {
            controller->setParamNormalized(static_cast<ParamID>(c.param), a.value);
        } else {
            host->Change(static_cast<ParamID>(c.param), 0, a.value);
            host->Process(64);
        }
    }
    host->Process(64);
    EXPECT_NEAR(host->Value(static_cast<ParamID>(c.param)), c.expected, 1e-9);
}

constexpr auto kC = Path::kController;
constexpr auto kB = Path::kBlock;
constexpr int kSwitch = loaded_report::kSwitch;
constexpr int kCutoff = loaded_report::kCutoff;
constexpr double kLoaded = loaded_report::kCutoffLoaded;

// A host sets a value through the controller and sends it with a block too.
INSTANTIATE_TEST_SUITE_P(
    Table, Vst3HostValues,
    ::testing::Values(
        // The host passed the load's edits back with the first block; its
        // controller copy may follow.
        HostCase{"the_switchs_echo_through_the_controller", kSwitch, {{kC, 0.5}}, 0.5},
        HostCase{"the_switch_swept_through_the_controller_and_blocks",
                 kSwitch,
                 {{kC, 0.0}, {kB, 0.0}, {kC, 0.5}, {kB, 0.5}},
                 1.0},
        HostCase{"the_switch_swept_with_blocks", kSwitch, {{kB, 0.0}, {kB, 0.5}}, 1.0},
        HostCase{"the_switch_swept_through_the_controller", kSwitch, {{kC, 0.0}, {kC, 0.5}}, 1.0},
        HostCase{"an_undo_and_a_redo_through_the_controller_and_blocks",
                 kCutoff,
                 {{kC, 1.0}, {kB, 1.0}, {kC, kLoaded}, {kB, kLoaded}},
                 kLoaded},
        HostCase{"an_undo_and_a_redo_with_blocks", kCutoff, {{kB, 1.0}, {kB, kLoaded}}, kLoaded}),
    [](const ::testing::TestParamInfo<HostCase>& info) { return std::string(info.param.name); });

}  // namespace
