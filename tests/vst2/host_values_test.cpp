// What a VST 2.4 host sends after the plug-in reported values (here a preset
// chosen by number, loaded within the call): the echo of a reported value
// changes nothing, and once the host has moved a parameter, its own setting
// of the reported value acts, an undo and then a redo, a switch swept away
// and back.

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "LoadedReport.h"
#include "RealtimeScenario.h"
#include "Vst2TestHost.h"
#include "plugin/FileHarness.h"

using namespace vst2;

namespace {

// The built library with the entry loaded by number from the main thread.
class Vst2HostValues : public ::testing::Test {
  protected:
    void SetUp() override {
        loaded_report::WriteEntry(home);
        ASSERT_NO_FATAL_FAILURE(StartVoxtrelInstance(host, 48000.0, 64));
        host->SetParameter(Param::PresetSelector,
                           static_cast<float>(realtime_scenario::Normalized(Param::PresetSelector,
                                                                            loaded_report::kEntry)));
        ASSERT_NEAR(host->Parameter(loaded_report::kCutoff), loaded_report::kCutoffLoaded, 1e-6) << "the load";
        ASSERT_EQ(host->Parameter(loaded_report::kSwitch), loaded_report::kSwitchLoaded) << "the load";
    }
    void TearDown() override { host.reset(); }

    TemporaryHome home;
    std::optional<Vst2TestHost> host;
};

}  // namespace

TEST_F(Vst2HostValues, AfterALoadTheHostsUndoAndRedoBothAct) {
    constexpr int p = loaded_report::kCutoff;
    host->SetParameter(p, static_cast<float>(loaded_report::kCutoffDefault));  // undo
    EXPECT_EQ(host->Parameter(p), 1.0f) << "the undo";
    host->SetParameter(p, static_cast<float>(loaded_report::kCutoffLoaded));  // redo
    EXPECT_NEAR(host->Parameter(p), loaded_report::kCutoffLoaded, 1e-6) << "the redo";
    host->ProcessFloat(64);
    EXPECT_NEAR(host->Parameter(p), loaded_report::kCutoffLoaded, 1e-6);
}

TEST_F(Vst2HostValues, TheLoadsEchoOfASwitchChangesNothing) {
    host->SetParameter(loaded_report::kSwitch, 0.5f);
    EXPECT_EQ(host->Parameter(loaded_report::kSwitch), 0.5f);
}

TEST_F(Vst2HostValues, ASwitchSweptAwayFromItsLoadedValueAndBackTakesItsNearestSetting) {
    host->SetParameter(loaded_report::kSwitch, 0.0f);
    EXPECT_EQ(host->Parameter(loaded_report::kSwitch), 0.0f);
    host->SetParameter(loaded_report::kSwitch, 0.5f);
    EXPECT_EQ(host->Parameter(loaded_report::kSwitch), 1.0f);
}
