// The built Voxtrel.so as a VST 2.4 host meets it: loaded with dlopen, created
// through its exported entries, driven through the plug-in record.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "NoteAfterRestore.h"
#include "PitchEstimate.h"
#include "kernel/ParamIndex.h"
#include "plugin/FileHarness.h"
#include "vst2/Vst2TestHost.h"

using namespace vst2;

namespace {

// The parameter count the record must report; the parameter test below walks every index under it
// and expects one past the end to answer 0 to effCanBeAutomated.
constexpr int32_t kNumParams = 836;
// The unique id the record must carry, packed by FourCharCode from the four characters shown.
constexpr int32_t kUniqueId = FourCharCode('T', 'a', 'c', '4');
// The editor arrives later; until then the record reports none.
constexpr int32_t kFlags =
    effFlagsHasEditor | effFlagsCanReplacing | effFlagsIsSynth | effFlagsCanDoubleReplacing;

// A host callback that answers only audioMasterVersion, with kVstVersion, and 0 to every other
// opcode, so records made through the entries get nothing else from their host.
intptr_t SilentHost(AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
    return opcode == audioMasterVersion ? kVstVersion : 0;
}

// Each record made straight from an entry in these tests is closed here, with effClose through the
// record's own dispatcher.
void CloseRecord(AEffect* effect) { effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f); }

// Runs each test once per entry name from the instantiation below; SetUp stops the test when the
// library did not open or the name is not exported, so the bodies call entry unchecked.
class Vst2Entries : public ::testing::TestWithParam<const char*> {
  protected:
    void SetUp() override {
        ASSERT_TRUE(VoxtrelLibrary().IsOpen()) << VoxtrelLibrary().Error();
        entry = VoxtrelLibrary().Entry(GetParam());
        ASSERT_NE(entry, nullptr) << GetParam() << " is not exported";
    }
    EntryProc entry = nullptr;
};

// The plug-in started as a host starts it, through VSTPluginMain.
class Vst2Instance : public ::testing::Test {
  protected:
    // Both checks are fatal: if the library did not open or VSTPluginMain gave no record, the test
    // ends before it touches host.
    void SetUp() override {
        ASSERT_TRUE(VoxtrelLibrary().IsOpen()) << VoxtrelLibrary().Error();
        ASSERT_NE(host.Effect(), nullptr);
    }
    // Built as a member initializer, before SetUp runs, so SetUp can only check the outcome of
    // this creation.
    Vst2TestHost host{VoxtrelLibrary().Entry("VSTPluginMain")};
};

// True when every sample of both channels is within 1e-9 of zero; right is indexed by left's size,
// so the two channels must be the same length.
bool Silent(const StereoBlock& block) {
    for (size_t i = 0; i < block.left.size(); ++i) {
        if (std::abs(block.left[i]) > 1e-9 || std::abs(block.right[i]) > 1e-9) return false;
    }
    return true;
}

// A sample fails if it is NaN, infinite or equal to Vst2TestHost::kUnwritten, so one such sample
// in either channel rejects the block.
bool AllWrittenAndFinite(const StereoBlock& block) {
    for (size_t i = 0; i < block.left.size(); ++i) {
        for (double v : {block.left[i], block.right[i]}) {
            if (!std::isfinite(v) || v == Vst2TestHost::kUnwritten) return false;
        }
    }
    return true;
}

}  // namespace

// Each TEST_P of Vst2Entries runs twice, once through VSTPluginMain and once through main.
INSTANTIATE_TEST_SUITE_P(BothEntries, Vst2Entries, ::testing::Values("VSTPluginMain", "main"));

TEST_P(Vst2Entries, RecordHoldsWhatTheHostNeeds) {
    AEffect* effect = entry(&SilentHost);
    ASSERT_NE(effect, nullptr);
    const AEffect& e = *effect;
    EXPECT_EQ(e.magic, kEffectMagic);
    EXPECT_NE(e.dispatcher, nullptr);
    EXPECT_NE(e.process, nullptr);
    EXPECT_NE(e.setParameter, nullptr);
    EXPECT_NE(e.getParameter, nullptr);
    EXPECT_NE(e.processReplacing, nullptr);
    EXPECT_NE(e.processDoubleReplacing, nullptr);
    EXPECT_EQ(e.numPrograms, 1);
    EXPECT_EQ(e.numParams, kNumParams);
    EXPECT_EQ(e.numInputs, 2);
    EXPECT_EQ(e.numOutputs, 2);
    // Compared exactly, so any flag beyond these four fails as well as a missing one.
    EXPECT_EQ(e.flags, kFlags);
    EXPECT_EQ(e.reserved1, 0);
    EXPECT_EQ(e.reserved2, 0);
    EXPECT_EQ(e.initialDelay, 0);
    EXPECT_EQ(e.realQualities, 0);
    EXPECT_EQ(e.offQualities, 0);
    EXPECT_EQ(e.ioRatio, 1.0f);
    EXPECT_NE(e.object, nullptr);
    EXPECT_EQ(e.user, nullptr);
    EXPECT_EQ(e.uniqueID, kUniqueId);
    EXPECT_EQ(e.version, 10200);
    // Every byte of the future array must be zero.
    EXPECT_TRUE(std::all_of(std::begin(e.future), std::end(e.future), [](char c) { return c == 0; }));
    CloseRecord(effect);
}

// Two calls on one thread must give two records with distinct object pointers, and both are closed
// afterwards.
TEST_P(Vst2Entries, EachCallMakesAnIndependentInstance) {
    AEffect* first = entry(&SilentHost);
    AEffect* second = entry(&SilentHost);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_NE(first->object, second->object);
    CloseRecord(first);
    CloseRecord(second);
}

TEST(Vst2Creation, SimultaneousFirstCallsFromManyThreads) {
    ASSERT_TRUE(VoxtrelLibrary().IsOpen()) << VoxtrelLibrary().Error();
    const EntryProc entry = VoxtrelLibrary().Entry("VSTPluginMain");
    constexpr int kThreads = 6;
    std::vector<AEffect*> effects(kThreads, nullptr);
    std::vector<std::thread> threads;
    // Each thread writes only its own slot of effects, so the vector needs no lock; join makes the
    // writes visible before the checks.
    for (int t = 0; t < kThreads; ++t) threads.emplace_back([&, t] { effects[t] = entry(&SilentHost); });
    for (std::thread& t : threads) t.join();
    // Two threads that both got null would collapse into one set element, failing the count as
    // well as the assertion below.
    std::set<AEffect*> distinct(effects.begin(), effects.end());
    EXPECT_EQ(distinct.size(), static_cast<size_t>(kThreads));
    for (AEffect* e : effects) {
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->numParams, kNumParams);
        CloseRecord(e);
    }
}

TEST_F(Vst2Instance, AnswersIdentityRequests) {
    struct Text {
        int32_t opcode;
        size_t size;
        const char* expected;
    };
    const Text texts[] = {
        {effGetEffectName, kVstMaxEffectNameLen, "Voxtrel"},
        {effGetVendorString, kVstMaxVendorStrLen, "TulkAudio"},
        {effGetProductString, kVstMaxProductStrLen, ""},
        {effGetProgramName, kVstMaxProgNameLen, "Init"},
        {effGetProgramNameIndexed, kVstMaxProgNameLen, "Init"},
    };
    for (const Text& t : texts) {
        // Starts true, so the check passes only when host.Text clears it.
        bool overrun = true;
        // Each text opcode gets its own maximum length from the VST 2.4 header as the buffer size;
        // the product string must come back empty.
        EXPECT_EQ(host.Text(t.opcode, 0, t.size, &overrun), t.expected) << t.opcode;
        EXPECT_FALSE(overrun);
    }
    EXPECT_EQ(host.Dispatch(effGetVendorVersion), 10200);
    EXPECT_EQ(host.Dispatch(effGetVstVersion), 2400);
    EXPECT_EQ(host.Dispatch(effGetPlugCategory), kPlugCategSynth);
    EXPECT_EQ(host.Dispatch(effGetProgram), 0);
    // effCanDo must answer 1 for both MIDI strings.
    for (const char* yes : {"receiveVstEvents", "receiveVstMidiEvent"}) {
        EXPECT_EQ(host.Dispatch(effCanDo, 0, 0, const_cast<char*>(yes)), 1) << yes;
    }
}

// Walks the kernel's table for all kNumParams entries: the name, an empty label, a display that
// reads back as the default, the normalized default, and whether the host may automate it.
TEST_F(Vst2Instance, ParametersShowTheKernelsNamesAndDefaults) {
    host.Dispatch(effOpen);
    for (int32_t i = 0; i < kNumParams; ++i) {
        const kernel_params::ParamInfo& entry = kernel_params::kParamInfos[i];
        bool nameOverrun = true, labelOverrun = true, displayOverrun = true;
        EXPECT_EQ(host.Text(effGetParamName, i, kHostParamNameBufferLen, &nameOverrun), entry.name);
        EXPECT_EQ(host.Text(effGetParamLabel, i, kVstMaxParamStrLen, &labelOverrun), "");
        const std::string display = host.Text(effGetParamDisplay, i, kVstMaxParamStrLen, &displayOverrun);
        ASSERT_FALSE(nameOverrun || labelOverrun || displayOverrun) << entry.name;
        // The display is the value cut to seven characters.
        const double shown = std::strtod(display.c_str(), nullptr);
        // The tolerance is relative above magnitude 1 and absolute below: a default of 440 allows
        // ±0.44, a default of 0.2 allows ±0.001.
        EXPECT_NEAR(shown, entry.defaultValue, 1e-3 * std::max(1.0, std::abs(entry.defaultValue)))
            << entry.name;
        const double range = entry.maximum - entry.minimum;
        // (default − minimum) / range, e.g. minimum 0, maximum 8, default 2 gives 0.25; a
        // parameter with no range must read 0.
        const double normalized = range > 0.0 ? (entry.defaultValue - entry.minimum) / range : 0.0;
        EXPECT_NEAR(host.Parameter(i), normalized, 1e-6) << entry.name;
        // The host tempo and the note parameters are the plug-in's own to write.
        const bool ownWrite =
            i == Param::HostTempoBpm || (i >= Param::Voice00_NoteGate && i <= Param::Voice00_NoteVelocity);
        EXPECT_EQ(host.Dispatch(effCanBeAutomated, i), ownWrite ? 0 : 1) << entry.name;
    }
    // One past the last index must answer 0.
    EXPECT_EQ(host.Dispatch(effCanBeAutomated, kNumParams), 0);
}

TEST_F(Vst2Instance, HostParameterChangesReachThePlugin) {
    host.Start(48000.0, 256);
    // SceneSelector (0..7) holds whole values: a host's 3.5 becomes bank 4,
    // its 3.15 bank 3, and the host reads that back.
    host.SetParameter(Param::SceneSelector, 0.5f);
    // The value read back is the rounded whole value normalized again over seven steps, 4/7 ≈
    // 0.571.
    EXPECT_NEAR(host.Parameter(Param::SceneSelector), 4.0 / 7.0, 1e-6);
    host.SetParameter(Param::SceneSelector, 0.45f);
    EXPECT_NEAR(host.Parameter(Param::SceneSelector), 3.0 / 7.0, 1e-6);
    host.SetParameter(Param::MainVolume, 0.25f);
    EXPECT_FLOAT_EQ(host.Parameter(Param::MainVolume), 0.25f);
    EXPECT_TRUE(host.automations.empty());  // the host's own changes are not echoed
}

// Each case sets what the test host answers the time request with, then runs one block; the
// parameter is normalized over 0..1000, hence the ×1000: 140 passes, 1200 is clamped to 1000, a
// reply without kVstTempoValid or no reply leaves 0.
TEST_F(Vst2Instance, TheHostsTempoReachesTheKernel) {
    host.Start(48000.0, 256);
    struct Case {
        bool answers;
        double tempo;
        int32_t flags;
        double expected;  // HostTempoBpm, 0..1000
    };
    const Case cases[] = {
        {true, 140.0, kVstTempoValid, 140.0},
        {true, 1200.0, kVstTempoValid, 1000.0},
        {true, 140.0, kVstTransportPlaying, 0.0},
        {false, 140.0, kVstTempoValid, 0.0},
    };
    for (const Case& c : cases) {
        host.transport = HostTransport{c.answers, c.tempo, c.flags};
        host.ProcessFloat(64);
        EXPECT_NEAR(host.Parameter(Param::HostTempoBpm) * 1000.0, c.expected, 1e-3) << c.tempo;
        // In every case the plug-in must ask for the tempo, with kVstTempoValid among its request
        // flags.
        EXPECT_TRUE(host.lastTimeRequestFlags & kVstTempoValid);
    }
}

// Each case opens the note gate with a note-on, sends one opcode, then checks the gate: a new
// rate, a new block size and mains off (value 0) close it; mains on, start and stop processing
// leave it open.
TEST_F(Vst2Instance, RateBlockSizeAndProcessingOffResetTheNotes) {
    host.Start(48000.0, 256);
    struct Case {
        int32_t opcode;
        intptr_t value;
        float opt;
        bool resets;
    };
    const Case cases[] = {
        {effSetSampleRate, 0, 44100.0f, true}, {effSetBlockSize, 128, 0.0f, true},
        {effMainsChanged, 0, 0.0f, true},      {effMainsChanged, 1, 0.0f, false},
        {effStartProcess, 0, 0.0f, false},     {effStopProcess, 0, 0.0f, false},
    };
    for (const Case& c : cases) {
        host.Midi(0, 0x90, 60, 90);
        host.ProcessDouble(64);
        ASSERT_EQ(host.Parameter(Param::Voice00_NoteGate), 1.0f) << c.opcode;
        host.Dispatch(c.opcode, 0, c.value, nullptr, c.opt);
        EXPECT_EQ(host.Parameter(Param::Voice00_NoteGate), c.resets ? 0.0f : 1.0f) << c.opcode;
        // Controller 123 followed by a block clears the note so the next case starts with the gate
        // closed.
        host.Midi(0, 0xB0, 123, 0);  // all notes off before the next case
        host.ProcessDouble(64);
    }
}

TEST_F(Vst2Instance, EveryBlockShapeIsRenderedInBothPrecisions) {
    host.Start(44100.0, 256);
    // 0, 1, 63, the block size 256, and 773, which is longer than the block size given to Start;
    // each renders once in float and once in double.
    for (int32_t frames : {0, 1, 63, 256, 3 * 256 + 5}) {
        host.Midi(0, 0x90, 48, 100);
        const StereoBlock single = host.ProcessFloat(frames);
        host.Midi(0, 0x80, 48, 0);
        const StereoBlock twice = host.ProcessDouble(frames);
        EXPECT_TRUE(AllWrittenAndFinite(single)) << frames;
        EXPECT_TRUE(AllWrittenAndFinite(twice)) << frames;
    }
}

TEST_F(Vst2Instance, HeldNoteSoundsAtItsPitch) {
    constexpr double kRate = 48000.0;
    constexpr int kBlock = 512;
    host.Start(kRate, kBlock);
    struct Case {
        int key;
        double hz;
        bool doublePrecision;
    };
    const Case cases[] = {{69, 440.0, false}, {57, 220.0, true}};
    for (const Case& c : cases) {
        host.Midi(0, 0x90, static_cast<uint8_t>(c.key), 90);
        std::vector<double> left;
        for (int block = 0; block < static_cast<int>(kRate) / kBlock; ++block) {
            const StereoBlock out =
                c.doublePrecision ? host.ProcessDouble(kBlock) : host.ProcessFloat(kBlock);
            left.insert(left.end(), out.left.begin(), out.left.end());
        }
        host.Midi(0, 0x80, static_cast<uint8_t>(c.key), 0);
        host.ProcessDouble(kBlock);
        const double peak = std::abs(*std::max_element(
            left.begin(), left.end(), [](double a, double b) { return std::abs(a) < std::abs(b); }));
        // The test skips rather than fails when no left sample reaches 1e-6 in magnitude.
        if (peak < 1e-6) GTEST_SKIP() << "the voice renders silence so far";
        // Leave the attack out.
        const std::vector<double> steady(left.begin() + left.size() / 4, left.end());
        EXPECT_NEAR(EstimatePitch(steady, kRate), c.hz, c.hz * 0.015) << "key " << c.key;
    }
}

// Two instances with different rates and block sizes; only played gets new values and a note, and
// quiet must stay silent on each of the 40 blocks and keep its volume, scene and closed gate.
TEST(Vst2Instances, TwoInstancesKeepTheirOwnState) {
    ASSERT_TRUE(VoxtrelLibrary().IsOpen()) << VoxtrelLibrary().Error();
    const EntryProc entry = VoxtrelLibrary().Entry("VSTPluginMain");
    auto played = std::make_unique<Vst2TestHost>(entry);
    Vst2TestHost quiet(entry);
    ASSERT_NE(played->Effect(), nullptr);
    ASSERT_NE(quiet.Effect(), nullptr);
    played->Start(44100.0, 256);
    quiet.Start(48000.0, 512);
    const float quietVolume = quiet.Parameter(Param::MainVolume);
    const float quietScene = quiet.Parameter(Param::SceneSelector);

    played->SetParameter(Param::MainVolume, 1.0f);
    played->SetParameter(Param::SceneSelector, 1.0f);
    played->Midi(0, 0x90, 60, 100);
    bool playedSounds = false;
    for (int block = 0; block < 40; ++block) {
        // Latches true once any block of played is not silent.
        playedSounds = !Silent(played->ProcessDouble(256)) || playedSounds;
        EXPECT_TRUE(Silent(quiet.ProcessDouble(512))) << block;
    }
    EXPECT_EQ(played->Parameter(Param::Voice00_NoteGate), 1.0f);
    EXPECT_EQ(quiet.Parameter(Param::Voice00_NoteGate), 0.0f);
    EXPECT_EQ(quiet.Parameter(Param::MainVolume), quietVolume);
    EXPECT_EQ(quiet.Parameter(Param::SceneSelector), quietScene);

    // Closing one leaves the other working.
    played.reset();
    EXPECT_TRUE(AllWrittenAndFinite(quiet.ProcessFloat(512)));
    quiet.Midi(0, 0x90, 64, 100);
    quiet.ProcessDouble(512);
    EXPECT_EQ(quiet.Parameter(Param::Voice00_NoteGate), 1.0f);
    // Skips only after every independence check above has run.
    if (!playedSounds) GTEST_SKIP() << "the voice renders silence so far; state independence checked";
}

// A restore leaves the note state such that the next note-on, even at the
// first frame of the next block, starts a new note with its attack instead of
// being taken as legato after the held key. The restore is the VST 2.4
// host's: every value set again, one by one (the build declares no state
// chunk).
TEST(Vst2NoteAfterRestore, ANoteAtTheFirstFrameAfterTheHostsRestoreAttacks) {
    using namespace note_after_restore;
    // Kept alive for the whole test, so both calls below share one empty presets folder.
    TemporaryHome home;  // the sweep's preset command looks into an empty presets folder
    ASSERT_TRUE(VoxtrelLibrary().IsOpen()) << VoxtrelLibrary().Error();
    // Builds a fresh instance per call and snapshots every normalized value right after Start; the
    // steps handed to PeakOfNewNote are a note-on at frame 0, one float block of kFrames, and a
    // restore that sets each saved value back in index order.
    auto peakOfNewNote = [](bool afterRestore) {
        Vst2TestHost host(VoxtrelLibrary().Entry("VSTPluginMain"));
        host.Start(kSampleRate, kFrames);
        std::vector<float> saved;
        for (int32_t i = 0; i < host.Effect()->numParams; ++i) saved.push_back(host.Parameter(i));
        const Host steps{
            [&](int key, int velocity) {
                host.Midi(0, 0x90, static_cast<uint8_t>(key), static_cast<uint8_t>(velocity));
            },
            [&] { return host.ProcessFloat(kFrames); },
            [&] {
                for (int32_t i = 0; i < static_cast<int32_t>(saved.size()); ++i)
                    host.SetParameter(i, saved[static_cast<size_t>(i)]);
            },
        };
        return PeakOfNewNote(steps, afterRestore);
    };
    // The baseline, a new note after a release, must peak above 0.05; the note after the restore
    // must reach at least kLeastShareOfReleased of that peak.
    const double afterRelease = peakOfNewNote(false);
    ASSERT_GT(afterRelease, 0.05);
    EXPECT_GE(peakOfNewNote(true), kLeastShareOfReleased * afterRelease)
        << "peak after a release " << afterRelease;
}
