// What a host does with the parameters: sets switches and choices from its
// sliders, restores sessions, and asks which ones it may automate.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "FactoryInstall.h"
#include "PluginHarness.h"
#include "plugin/HostParamTable.h"

namespace {

bool IsWhole(double v) { return v == std::round(v); }

TEST(HostParams, EveryWholeValuedParameterSweptFromTheHostHoldsItsNearestWholeValue) {
    // As after setup: the factory library is in the home, and the sweep of
    // PresetSelector loads its presets, some of which hold a switch between
    // its settings (the load reports that value).
    ASSERT_TRUE(InstallFactoryLibrary());
    PluginHarness h;
    ASSERT_NE(h.plug, nullptr);
    int wholeValued = 0;
    for (int i = 0; i < h.plug->NParams(); ++i) {
        IParam* param = h.plug->GetParam(i);
        ASSERT_EQ(param->IsWholeValued(), InHostParamTable(kWholeValuedParams, i)) << param->GetNameForHost();
        if (!param->IsWholeValued()) continue;
        ++wholeValued;
        EXPECT_EQ(param->GetStepCount(), static_cast<int>(param->GetMax() - param->GetMin()));
        // The commands PresetSelector and Voice00_NoteGate return to 0 once
        // they have acted; every other parameter keeps what the host set.
        const bool returnsToZero = i == Param::PresetSelector || i == Param::Voice00_NoteGate;
        constexpr int kSteps = 400;
        for (int k = 0; k <= kSteps; ++k) {
            // As a double, and as the float a VST 2.4 host sends.
            for (const double x :
                 {k / static_cast<double>(kSteps), static_cast<double>(static_cast<float>(k) / kSteps)}) {
                ASSERT_TRUE(h.plug->SetParameterFromHost(i, x));
                const double nearest = std::round(param->GetMin() + x * (param->GetMax() - param->GetMin()));
                ASSERT_EQ(h.Host(i), returnsToZero ? 0.0 : nearest) << param->GetNameForHost() << " at " << x;
                ASSERT_TRUE(IsWhole(h.Kernel(i))) << param->GetNameForHost() << " at " << x;
            }
        }
    }
    // The 553 switches and 2 buttons of the editor, the two effect selectors,
    // the four file commands, the preset number, and the three note parameters.
    EXPECT_EQ(wholeValued, 553 + 2 + 2 + 4 + 1 + 3);

    // Continuous parameters keep every value.
    ASSERT_TRUE(h.plug->SetParameterFromHost(Param::FilterCutoff_A, 0.37));
    EXPECT_EQ(h.Host(Param::FilterCutoff_A), 0.37);
}

TEST(HostParams, ASequencerModeFromAHostsSliderLetsNotesThrough) {
    // 0.3 of 0..2 is 0.6, the transpose mode 1: before, every note was dropped.
    PluginHarness h;
    ASSERT_NE(h.plug, nullptr);
    ASSERT_TRUE(h.plug->SetParameterFromHost(Param::SequencerMode, 0.3));
    EXPECT_EQ(h.Host(Param::SequencerMode), 1.0);
    h.Block({On(30, 100)});
    EXPECT_EQ(h.Gate(), 1.0);
}

TEST(HostParams, AStepGateFromAHostsSliderSounds) {
    // The pattern runs from a held key in transpose mode; its one step's gate
    // is set from a host's slider at 0.5 (sounds) or 0.4 (silent).
    for (const double gate : {0.5, 0.4}) {
        PluginHarness h;
        ASSERT_NE(h.plug, nullptr);
        ASSERT_TRUE(h.plug->SetParameterFromHost(Param::SequencerMode, 0.5));
        ASSERT_TRUE(h.plug->SetParameterFromHost(Param::SeqGateStep01_A, gate));
        h.Block({On(60, 100)});
        bool sounded = false;
        for (int block = 0; block < 200 && !sounded; ++block) {
            h.Block({});
            sounded = !IsSilent(h.host.GetOutput(0), PluginHarness::kBlockSize);
        }
        EXPECT_EQ(sounded, gate > 0.45) << gate;
    }
}

TEST(HostParams, TheNoteParametersAndTheTempoAreNotForHostsToAutomate) {
    PluginHarness h;
    ASSERT_NE(h.plug, nullptr);
    for (int i = 0; i < h.plug->NParams(); ++i) {
        const bool own = i == Param::HostTempoBpm || i == Param::Voice00_NoteGate ||
                         i == Param::Voice00_NoteNumber || i == Param::Voice00_NoteVelocity;
        EXPECT_EQ(h.plug->GetParam(i)->CanAutomate(), !own) << h.plug->GetParam(i)->GetNameForHost();
    }
}

// A session saved while a key was down, restored: the host's own state
// restore, a preset slot, and a host that restores value by value.
TEST(HostParams, ARestoredSessionHoldsNoKeyAndStaysSilent) {
    PluginHarness played;
    ASSERT_NE(played.plug, nullptr);
    played.Block({On(60, 100)});
    ASSERT_EQ(played.Host(Param::Voice00_NoteGate), 1.0);
    const std::vector<uint8_t> saved = played.host.SaveState();

    struct Restore {
        const char* name;
        void (*run)(PluginHarness&, const std::vector<uint8_t>&);
    };
    const Restore restores[] = {
        {"state",
         [](PluginHarness& h, const std::vector<uint8_t>& s) { ASSERT_TRUE(h.host.RestoreState(s)); }},
        {"preset slot",
         [](PluginHarness& h, const std::vector<uint8_t>&) { ASSERT_TRUE(h.plug->RestorePreset(0)); }},
        {"value by value",
         [](PluginHarness& h, const std::vector<uint8_t>&) {
             for (int i = 0; i < h.plug->NParams(); ++i)
                 ASSERT_TRUE(h.plug->SetParameterFromHost(i, h.plug->GetParam(i)->GetNormalized()));
         }},
    };
    for (const Restore& r : restores) {
        for (const bool keyDown : {false, true}) {
            PluginHarness h;
            ASSERT_NE(h.plug, nullptr);
            if (keyDown) h.Block({On(64, 100)});  // into an instance that is playing
            r.run(h, saved);
            EXPECT_EQ(h.Gate(), 0.0) << r.name;
            EXPECT_EQ(h.Host(Param::Voice00_NoteGate), 0.0) << r.name;
            EXPECT_EQ(h.Depth(), 0) << r.name;
            EXPECT_FALSE(h.plug->IsKeyHeld(60) || h.plug->IsKeyHeld(64)) << r.name;
            if (!keyDown) {
                h.Block({});
                EXPECT_TRUE(IsSilent(h.host.GetOutput(0), PluginHarness::kBlockSize)) << r.name;
            }
        }
    }
}

}  // namespace
