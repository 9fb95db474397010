/*
 * Tests saving and restoring the plug-in's parameter state through the headless host. In the round
 * trip, random normalized values go straight into one harness's host parameters, its saved blob is
 * restored into a second harness, and each result is compared with AfterSweep, which models what
 * the sweep after a restore does to a stored value. The other cases check that a blob of the wrong
 * size or holding a NaN is refused and leaves the saved state and a held note as they were, and
 * that preset 0 brings every parameter back to its default.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "PluginHarness.h"

namespace {

using namespace kernel_params;

// What the sweep after a restore leaves of a stored value.
double AfterSweep(int idx, double v) {
    // These indices are rounded by truncating after adding 0.01, so a stored 6.995 gives
    // trunc(7.005) = 7 but 6.98 gives 6.
    const bool roundsToWhole = idx == Param::MidiChannelInput || idx == Param::SceneSelector ||
                               (idx >= Param::SequencerSteps_A && idx < Param::SequencerSteps_A + kNumBanks);
    if (roundsToWhole) return std::trunc(v + 0.01);
    // The preset selector and the voice gate come back as 0 whatever the blob held.
    if (idx == Param::PresetSelector || idx == Param::Voice00_NoteGate) return 0.0;
    return v;
}

TEST(VoxtrelState, RoundTripThroughTheHost) {
    PluginHarness source;
    ASSERT_NE(source.plug, nullptr);
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<double> stored(kNumParams);
    for (int i = 0; i < kNumParams; ++i) {
        // Plain values straight into the host parameters, as a host restores
        // value by value without a sweep.
        source.plug->GetParam(i)->SetNormalized(unit(rng));
        stored[i] = source.Host(i);
    }
    const std::vector<uint8_t> blob = source.host.SaveState();
    // Eight bytes per parameter plus four trailing bytes.
    ASSERT_EQ(blob.size(), size_t(kNumParams * 8 + 4));

    PluginHarness target;
    ASSERT_NE(target.plug, nullptr);
    ASSERT_TRUE(target.host.RestoreState(blob));
    for (int i = 0; i < kNumParams; ++i) {
        SCOPED_TRACE(kParamInfos[i].name);
        // After a restore the kernel must hold the same value as the host parameter.
        EXPECT_EQ(target.Host(i), AfterSweep(i, stored[i]));
        EXPECT_EQ(target.Kernel(i), target.Host(i));
    }
    // A second round trip changes nothing more.
    const std::vector<uint8_t> again = target.host.SaveState();
    PluginHarness third;
    ASSERT_TRUE(third.host.RestoreState(again));
    EXPECT_EQ(third.host.SaveState(), again);
}

TEST(VoxtrelState, WrongSizeOrNonFiniteStateChangesNothing) {
    PluginHarness h;
    ASSERT_NE(h.plug, nullptr);
    h.Set(Param::FilterCutoff_B, 0.123);
    h.Block({On(60, 100)});
    const std::vector<uint8_t> good = h.host.SaveState();

    // The refused blobs are empty, one byte short, one byte long, cut after 835 values, and full
    // size with one value made non-finite.
    std::vector<std::vector<uint8_t>> bad;
    bad.emplace_back();
    bad.emplace_back(good.begin(), good.end() - 1);
    bad.push_back(good);
    bad.back().push_back(0);
    bad.emplace_back(good.begin(), good.begin() + 835 * 8);  // a blob without the last value and flag
    bad.push_back(good);
    IByteChunk::WriteLE64(bad.back().data() + Param::MainVolume * 8, 0xFFF8000000000000ull);  // NaN

    PluginHarness target;
    ASSERT_NE(target.plug, nullptr);
    target.Block({On(62, 90)});
    const std::vector<uint8_t> before = target.host.SaveState();
    for (const auto& blob : bad) {
        EXPECT_FALSE(target.host.RestoreState(blob)) << blob.size();
        EXPECT_EQ(target.host.SaveState(), before);
        // Note 62 pressed before the refused restores still holds the gate open.
        EXPECT_EQ(target.Gate(), 1.0) << "a refused state runs no sweep";
    }
}

TEST(VoxtrelState, InitPresetRestoresTheDefaults) {
    PluginHarness h;
    ASSERT_NE(h.plug, nullptr);
    h.Set(Param::FilterCutoff_A, 0.01);
    h.Set(Param::SceneSelector, 4);
    ASSERT_TRUE(h.plug->RestorePreset(0));
    for (int i = 0; i < kNumParams; ++i) {
        EXPECT_EQ(h.Host(i), kParamInfos[i].defaultValue) << kParamInfos[i].name;
        EXPECT_EQ(h.Kernel(i), h.Host(i)) << kParamInfos[i].name;
    }
    EXPECT_EQ(h.ShownBank(), 0);
}

}  // namespace
