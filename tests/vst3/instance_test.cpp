// One Voxtrel instance from the built bundle, driven through its VST 3
// interfaces as a host drives it: buses and set-up, blocks with notes,
// parameter changes, the transport, state, and the calls hosts make between
// blocks.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "NoteAfterRestore.h"
#include "PitchEstimate.h"
#include "kernel/ParamIndex.h"
#include "vst3/Vst3TestHost.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// Count of the plug-in's own parameters. The controller lists one more, the program-change
// parameter at index kNumParams, and a saved component state holds 8 bytes for each of these plus
// 4 more.
constexpr int32 kNumParams = 836;
// Plain upper end of HostTempoBpm, so normalised = bpm / 1000: 0.14 shows as 140, "350" parses to
// 0.35, and a host tempo of 1200 is held at this value.
constexpr double kTempoRange = 1000.0;  // HostTempoBpm runs 0..1000

// True only if every frame of both channels is finite and differs from Vst3TestHost::kUnwritten. A
// block the plug-in left partly untouched fails just as one holding NaN or infinity does, while a
// block of zero frames passes.
bool AllWrittenAndFinite(const StereoBlock& block) {
    for (size_t i = 0; i < block.left.size(); ++i) {
        for (double v : {block.left[i], block.right[i]}) {
            if (!std::isfinite(v) || v == Vst3TestHost::kUnwritten) return false;
        }
    }
    return true;
}

// Each test gets a fresh host on the module's factory. SetUp asserts that the module opened,
// printing its error if not, and that the host made a component. TearDown resets the host first
// and releases the factory only if SetUp got as far as fetching one.
class Vst3Instance : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(VoxtrelModule().IsOpen()) << VoxtrelModule().Error();
        factory = VoxtrelModule().Factory();
        ASSERT_NE(factory, nullptr);
        host = std::make_unique<Vst3TestHost>(factory);
        ASSERT_NE(host->Component(), nullptr);
    }
    void TearDown() override {
        host.reset();
        if (factory != nullptr) factory->release();
    }
    // The plain value of a parameter through the controller.
    double Plain(ParamID id) const { return host->Controller()->normalizedParamToPlain(id, host->Value(id)); }

    IPluginFactory* factory = nullptr;
    std::unique_ptr<Vst3TestHost> host;
};

// Fetches the ParameterInfo at a list index. A non-OK result is a non-fatal failure tagged with
// the index, and the zero-initialised info is returned in that case.
ParameterInfo Info(IEditController* controller, int32 index) {
    ParameterInfo info{};
    EXPECT_EQ(controller->getParameterInfo(index, info), kResultOk) << index;
    return info;
}

}  // namespace

TEST_F(Vst3Instance, BusesAreStereoInStereoOutAndOneEventInput) {
    IComponent* c = host->Component();
    EXPECT_EQ(c->getBusCount(kAudio, kInput), 1);
    EXPECT_EQ(c->getBusCount(kAudio, kOutput), 1);
    EXPECT_EQ(c->getBusCount(kEvent, kInput), 1);
    EXPECT_EQ(c->getBusCount(kEvent, kOutput), 0);
    BusInfo bus{};
    ASSERT_EQ(c->getBusInfo(kAudio, kOutput, 0, bus), kResultOk);
    EXPECT_EQ(bus.channelCount, 2);
    EXPECT_EQ(bus.busType, kMain);
    EXPECT_EQ(Narrow(bus.name, 128), "Stereo Out");
    ASSERT_EQ(c->getBusInfo(kEvent, kInput, 0, bus), kResultOk);
    // Sixteen event channels, numbered 0..15; a note on channel 16 is dropped further down.
    EXPECT_EQ(bus.channelCount, 16);
    // Only output bus 0 exists, and there is no event output bus to activate.
    EXPECT_EQ(c->getBusInfo(kAudio, kOutput, 1, bus), kInvalidArgument);
    EXPECT_EQ(c->activateBus(kEvent, kOutput, 0, 1), kInvalidArgument);

    SpeakerArrangement arrangement = 0;
    EXPECT_EQ(host->Processor()->getBusArrangement(kOutput, 0, arrangement), kResultOk);
    EXPECT_EQ(arrangement, SpeakerArr::kStereo);
    SpeakerArrangement mono = SpeakerArr::kMono, stereo = SpeakerArr::kStereo;
    // A mono output is refused with kResultFalse rather than an argument error, while stereo in
    // and stereo out is accepted.
    EXPECT_EQ(host->Processor()->setBusArrangements(&stereo, 1, &mono, 1), kResultFalse);
    EXPECT_EQ(host->Processor()->setBusArrangements(&stereo, 1, &stereo, 1), kResultOk);
}

TEST_F(Vst3Instance, SetUpAtSeveralRatesAndBothSampleSizes) {
    EXPECT_EQ(host->Processor()->canProcessSampleSize(kSample32), kResultTrue);
    EXPECT_EQ(host->Processor()->canProcessSampleSize(kSample64), kResultTrue);
    // The value 2 is neither kSample32 nor kSample64.
    EXPECT_EQ(host->Processor()->canProcessSampleSize(2), kResultFalse);
    struct Case {
        double rate;
        int32 block;
        int32 sampleSize;
    };
    // Each case restarts the instance through Start with its own rate, maximum block and sample
    // size.
    for (const Case& c : {Case{44100.0, 512, kSample32}, Case{48000.0, 1024, kSample64},
                          Case{96000.0, 256, kSample32}, Case{22050.0, 64, kSample64}}) {
        ASSERT_EQ(host->Start(c.rate, c.block, c.sampleSize), kResultOk) << c.rate;
        host->NoteOn(3, 57, 0.7f);
        // Frame counts: the full block, a single frame, a third of it (512 / 3 = 170 by integer
        // division) and more than twice it (2 × 512 + 5 = 1029 frames). Every one of them must
        // come back fully written.
        for (int32 frames : {c.block, 1, c.block / 3, 2 * c.block + 5}) {
            EXPECT_TRUE(AllWrittenAndFinite(host->Process(frames))) << c.rate << " " << frames;
        }
        host->NoteOff(0, 57);
        host->Process(c.block);
        host->Stop();
    }
    // A symbolic sample size other than 32 or 64 bits is refused before
    // anything changes: the voice goes on at the rate it had.
    ASSERT_EQ(host->Start(48000.0, 512, kSample64), kResultOk);
    // Both the sample size and the rate differ here. Because the whole setup is refused, the rate
    // stays at 48 kHz, and the pitch check below would miss 440 Hz if 8000 had been taken.
    ProcessSetup odd{kRealtime, 2, 128, 8000.0};
    EXPECT_EQ(host->Processor()->setupProcessing(odd), kResultFalse);
    // A NaN rate, a negative rate and a zero maximum block; any result other than kResultOk is
    // accepted.
    for (ProcessSetup bad :
         {ProcessSetup{kRealtime, kSample32, 128, std::nan("")},
          ProcessSetup{kRealtime, kSample32, 128, -48000.0}, ProcessSetup{kRealtime, kSample32, 0, 8000.0}}) {
        EXPECT_NE(host->Processor()->setupProcessing(bad), kResultOk);
    }
    // Key 69 should sound at 440 Hz.
    host->NoteOn(0, 69, 0.8f);
    std::vector<double> left;
    // 60 blocks × 512 = 30720 frames, 0.64 s at 48 kHz.
    for (int b = 0; b < 60; ++b) {
        const StereoBlock out = host->Process(512);
        left.insert(left.end(), out.left.begin(), out.left.end());
    }
    // Drops the first third (10240 frames) so that the attack does not skew the estimate.
    const std::vector<double> steady(left.begin() + static_cast<std::ptrdiff_t>(left.size() / 3), left.end());
    // 1.5 % of 440 Hz allows 6.6 Hz either way.
    EXPECT_NEAR(EstimatePitch(steady, 48000.0), 440.0, 440.0 * 0.015);
}

TEST_F(Vst3Instance, NotesSoundAtTheirPitchWithTheirVelocity) {
    struct Case {
        double rate;
        int key;
        double hz;
        int32 sampleSize;
    };
    // Keys 69, 57 and 45 lie an octave apart, so the expected pitch halves each time: 440, 220,
    // 110 Hz.
    for (const Case& c : {Case{48000.0, 69, 440.0, kSample32}, Case{96000.0, 57, 220.0, kSample64},
                          Case{44100.0, 45, 110.0, kSample32}}) {
        ASSERT_EQ(host->Start(c.rate, 512, c.sampleSize), kResultOk);
        host->NoteOn(100, c.key, 0.5f);
        std::vector<double> left;
        // rate / 512 blocks is about one second, e.g. 48000 / 512 = 93 blocks.
        for (int b = 0; b < static_cast<int>(c.rate) / 512; ++b) {
            const StereoBlock out = host->Process(512);
            left.insert(left.end(), out.left.begin(), out.left.end());
        }
        // Voice 0's read-only parameters report the held note's number in plain units.
        EXPECT_DOUBLE_EQ(Plain(Param::Voice00_NoteNumber), c.key);
        // 0.5 × 127 = 63.5, truncated.
        EXPECT_NEAR(Plain(Param::Voice00_NoteVelocity), 63.0, 1e-9);
        host->NoteOff(0, c.key);
        host->Process(512);
        EXPECT_EQ(host->Value(Param::Voice00_NoteGate), 0.0);
        // Drops the first quarter so that only the steady part of the note is measured.
        const std::vector<double> steady(left.begin() + static_cast<std::ptrdiff_t>(left.size() / 4),
                                         left.end());
        EXPECT_NEAR(EstimatePitch(steady, c.rate), c.hz, c.hz * 0.015) << "key " << c.key << " at " << c.rate;
        host->Stop();
    }
    // Every MIDI velocity a host sends as v / 127 arrives as v; one below
    // 1/127 arrives as 0: a note-off.
    host->Start(48000.0, 512);
    // Each velocity gets a 16-frame block with the note on and then one with it off. The ASSERT
    // stops at the first velocity whose gate did not open.
    for (int v = 1; v <= 127; ++v) {
        host->NoteOn(0, 60, static_cast<float>(v) / 127.0f);
        host->Process(16);
        ASSERT_EQ(host->Value(Param::Voice00_NoteGate), 1.0) << v;
        EXPECT_DOUBLE_EQ(Plain(Param::Voice00_NoteVelocity), v);
        host->NoteOff(0, 60);
        host->Process(16);
    }
    // A second note-on for the held key 60 with velocity 0.5 / 127, which lies below the smallest
    // MIDI step, must close the gate just as a note-off does.
    host->NoteOn(0, 60, 0.9f);
    host->Process(64);
    EXPECT_EQ(host->Value(Param::Voice00_NoteGate), 1.0);
    host->NoteOn(0, 60, 0.5f / 127.0f);
    host->Process(64);
    EXPECT_EQ(host->Value(Param::Voice00_NoteGate), 0.0);
}

TEST_F(Vst3Instance, NotesWithFieldsOutOfRangeAreDropped) {
    host->Start(48000.0, 256);
    Vst3TestHost& h = *host;
    // A pitch beyond MIDI's keys, a channel beyond MIDI's 16: dropped.
    h.NoteOn(0, 60, 0.8f);
    // Key 200 lies beyond MIDI's 127, and the next note is on channel 16, past 0..15. Only key 60
    // survives, so voice 0 reports 60.
    h.NoteOn(0, 200, 0.8f);
    h.NoteOn(0, 61, 0.8f, 16);
    h.Process(256);
    EXPECT_DOUBLE_EQ(Plain(Param::Voice00_NoteNumber), 60.0);
    EXPECT_EQ(h.Value(Param::Voice00_NoteGate), 1.0);
}

TEST_F(Vst3Instance, ParametersDescribeThemselvesAndShowTheirValues) {
    IEditController* c = host->Controller();
    // One more than kNumParams: the program-change parameter at the end.
    ASSERT_EQ(c->getParameterCount(), kNumParams + 1);
    const ParameterInfo volume = Info(c, Param::MainVolume);
    EXPECT_EQ(volume.id, static_cast<ParamID>(Param::MainVolume));
    EXPECT_EQ(Narrow(volume.title, 128), "MainVolume");
    EXPECT_EQ(volume.stepCount, 0);
    EXPECT_EQ(volume.flags, ParameterInfo::kCanAutomate);
    EXPECT_DOUBLE_EQ(volume.defaultNormalizedValue, 0.8);
    // Text shows a plain value with five decimals; MainVolume's plain value equals its normalised
    // one here.
    EXPECT_EQ(host->Text(Param::MainVolume, 0.25), "0.25000");
    // 0.14 × 1000 = 140 bpm.
    EXPECT_EQ(host->Text(Param::HostTempoBpm, 0.14), "140.00000");
    ParamValue parsed = -1.0;
    String128 text{};
    const char* typed = "350";
    // Copies the ASCII digits into UTF-16. The rest of text stays zero from its initialiser, so
    // the string is terminated.
    for (int i = 0; typed[i] != '\0'; ++i) text[i] = static_cast<char16>(typed[i]);
    // "350" parses to 350 / 1000 = 0.35, and both conversions agree with that.
    EXPECT_EQ(c->getParamValueByString(Param::HostTempoBpm, text, parsed), kResultOk);
    EXPECT_DOUBLE_EQ(parsed, 0.35);
    EXPECT_DOUBLE_EQ(c->normalizedParamToPlain(Param::HostTempoBpm, 0.35), 350.0);
    EXPECT_DOUBLE_EQ(c->plainParamToNormalized(Param::HostTempoBpm, 350.0), 0.35);

    // The program-change parameter of the one program "Init", last in the list.
    const ParameterInfo program = Info(c, kNumParams);
    // The program list holds a single entry, so its stepCount is 0 and its only value, 0.0, shows
    // the name "Init".
    EXPECT_TRUE(program.flags & ParameterInfo::kIsProgramChange);
    EXPECT_TRUE(program.flags & ParameterInfo::kIsList);
    EXPECT_EQ(program.stepCount, 0);
    EXPECT_EQ(host->Text(program.id, 0.0), "Init");
    // One past the last index is refused.
    EXPECT_EQ(c->getParameterInfo(kNumParams + 1, *const_cast<ParameterInfo*>(&program)), kInvalidArgument);

    IUnitInfo* units = nullptr;
    // Fetches IUnitInfo through queryInterface. That call adds a reference, which is why it is
    // released at the end of the test.
    ASSERT_EQ(c->queryInterface(reinterpret_cast<const int8*>(IUnitInfo::iid.bytes),
                                reinterpret_cast<void**>(&units)),
              kResultOk);
    // A single root unit with no parent. It carries one program list, and that list holds one
    // program.
    ASSERT_EQ(units->getUnitCount(), 1);
    UnitInfo unit{};
    ASSERT_EQ(units->getUnitInfo(0, unit), kResultOk);
    EXPECT_EQ(unit.id, kRootUnitId);
    EXPECT_EQ(unit.parentUnitId, kNoParentUnitId);
    ASSERT_EQ(units->getProgramListCount(), 1);
    ProgramListInfo list{};
    ASSERT_EQ(units->getProgramListInfo(0, list), kResultOk);
    EXPECT_EQ(list.id, unit.programListId);
    EXPECT_EQ(list.programCount, 1);
    String128 name{};
    ASSERT_EQ(units->getProgramName(list.id, 0, name), kResultOk);
    EXPECT_EQ(Narrow(name, 128), "Init");
    // Program index 1 lies past the list's one program.
    EXPECT_EQ(units->getProgramName(list.id, 1, name), kInvalidArgument);
    units->release();
}

TEST_F(Vst3Instance, TheLastPointOfEachQueueStandsAfterTheBlock) {
    host->Start(48000.0, 256);
    // Three points for MainVolume at offsets 0, 100 and 255. The value read after the block is the
    // last point's 0.6, not the first point's value and not a blend.
    host->Change(Param::MainVolume, 0, 0.2);
    host->Change(Param::MainVolume, 100, 0.9);
    host->Change(Param::MainVolume, 255, 0.6);
    host->Change(Param::FilterCutoff_A, 17, 0.3);
    host->Process(256);
    EXPECT_DOUBLE_EQ(host->Value(Param::MainVolume), 0.6);
    EXPECT_DOUBLE_EQ(host->Value(Param::FilterCutoff_A), 0.3);
    // A non-finite value and an unknown id change nothing.
    host->Change(Param::MainVolume, 0, std::nan(""));
    host->Change(9999, 0, 1.0);
    host->Process(256);
    EXPECT_DOUBLE_EQ(host->Value(Param::MainVolume), 0.6);
}

TEST_F(Vst3Instance, ParametersThePluginWritesAreReadOnlyToTheHost) {
    host->Start(48000.0, 256);
    // Parameters written by the plug-in itself. The controller refuses a set with kResultFalse, a
    // host change sent in a block is ignored, and the value must match its earlier reading
    // exactly.
    for (int index : {Param::Voice00_NoteGate, Param::Voice00_NoteNumber, Param::Voice00_NoteVelocity,
                      Param::HostTempoBpm}) {
        const ParameterInfo info = Info(host->Controller(), index);
        EXPECT_EQ(info.flags, ParameterInfo::kIsReadOnly) << index;
        const double before = host->Value(index);
        EXPECT_EQ(host->Controller()->setParamNormalized(index, 1.0), kResultFalse) << index;
        host->Change(index, 0, 1.0);
        host->Process(256);
        EXPECT_EQ(host->Value(index), before) << index;
    }
    // A host-writable parameter, for contrast: automatable, not read-only.
    EXPECT_EQ(Info(host->Controller(), Param::MainVolume).flags, ParameterInfo::kCanAutomate);
}

TEST_F(Vst3Instance, SwitchesAndChoicesDeclareTheirStepsAndTakeWholeValues) {
    struct Case {
        int index;
        int32 steps;
    };
    // stepCount n means n + 1 values, so SequencerMode has 3 and a gate step has 2. A stepCount of
    // 0 means the parameter is continuous.
    for (const Case& c :
         {Case{Param::SequencerMode, 2}, Case{Param::FXSlot1Selector, 6}, Case{Param::SeqGateStep01_A, 1},
          Case{Param::MidiChannelInput, 15}, Case{Param::SceneSelector, 7}, Case{Param::MainVolume, 0},
          Case{Param::FilterCutoff_A, 0}}) {
        EXPECT_EQ(Info(host->Controller(), c.index).stepCount, c.steps) << c.index;
    }
    // A host's slider between two steps lands on the nearest, through the
    // processor's changes and through the controller's own set alike.
    host->Start(48000.0, 256);
    // The gate step has one step, so 0.7 lands on the nearer end, 1. SequencerMode takes 0, 0.5 or
    // 1, and 0.3 lands on 0.5, which is plain 1.
    host->Change(Param::SeqGateStep01_A, 0, 0.7);
    host->Change(Param::SequencerMode, 0, 0.3);
    host->Process(256);
    EXPECT_DOUBLE_EQ(Plain(Param::SeqGateStep01_A), 1.0);
    EXPECT_DOUBLE_EQ(Plain(Param::SequencerMode), 1.0);
    // 0.45 × 6 = 2.7, so the nearest step is 3; the test expects the controller to report plain
    // 4.0 for it.
    ASSERT_EQ(host->Controller()->setParamNormalized(Param::FXSlot1Selector, 0.45), kResultOk);
    EXPECT_DOUBLE_EQ(Plain(Param::FXSlot1Selector), 4.0);
}

TEST_F(Vst3Instance, OnlyATempoTheHostMarksValidIsUsed) {
    host->Start(48000.0, 256);
    // A valid tempo of 140 is taken. Every later step checks that it still stands, so the steps
    // must run in this order.
    host->context.tempo = 140.0;
    host->Process(256);
    EXPECT_DOUBLE_EQ(Plain(Param::HostTempoBpm), 140.0);
    host->context.tempo = 90.0;
    // Clears the validity flag, so the 90 bpm the host sends is ignored.
    host->context.state &= ~ProcessContext::kTempoValid;
    host->Process(256);
    EXPECT_DOUBLE_EQ(Plain(Param::HostTempoBpm), 140.0);
    // The next block is sent without any process context.
    host->sendContext = false;
    host->Process(256);
    EXPECT_DOUBLE_EQ(Plain(Param::HostTempoBpm), 140.0);
    host->sendContext = true;
    host->context.state |= ProcessContext::kTempoValid;
    // The flag is valid again, but the tempo is NaN.
    host->context.tempo = std::nan("");
    host->Process(256);
    EXPECT_DOUBLE_EQ(Plain(Param::HostTempoBpm), 140.0);
    host->context.tempo = 1200.0;  // held to the parameter's range
    host->Process(256);
    EXPECT_DOUBLE_EQ(Plain(Param::HostTempoBpm), kTempoRange);
}

TEST_F(Vst3Instance, AFlushWithoutBuffersActsButRendersNothing) {
    for (int32 sampleSize : {kSample32, kSample64}) {
        ASSERT_EQ(host->Start(48000.0, 256, sampleSize), kResultOk);
        // A parameter flush: no audio buses, no frames, a change and a note.
        host->Change(Param::MainVolume, 0, 0.7);
        host->NoteOn(0, 62, 0.8f);
        // Zero frames and no buffers: the volume change acts at once, and the note is sent with
        // it.
        host->Process(0, false);
        EXPECT_DOUBLE_EQ(host->Value(Param::MainVolume), 0.7);
        // Frames but no buffers: the messages of those frames act.
        host->Process(128, false);
        EXPECT_EQ(host->Value(Param::Voice00_NoteGate), 1.0);
        EXPECT_DOUBLE_EQ(Plain(Param::Voice00_NoteNumber), 62.0);
        // The next blocks with buffers sound: nothing silenced the plug-in.
        double peak = 0.0;
        // 40 blocks of 256 frames must be fully written and reach a peak above 1e-3 for each
        // sample size.
        for (int b = 0; b < 40; ++b) {
            const StereoBlock out = host->Process(256);
            EXPECT_TRUE(AllWrittenAndFinite(out));
            peak = std::max(peak, Peak(out));
        }
        EXPECT_GT(peak, 1e-3) << sampleSize;
        host->NoteOff(0, 62);
        // The note-off arrives in a zero-frame flush and is followed by a block; the gate must
        // read 0 after it.
        host->Process(0, false);
        host->Process(256);
        EXPECT_EQ(host->Value(Param::Voice00_NoteGate), 0.0);
        host->Stop();
    }
}

// A host may activate the instance before it sets processing up, and flush
// it (deactivate, activate) before or after: the set-up that follows works,
// and a flush keeps every value the host set.
TEST_F(Vst3Instance, ActivationBeforeSetUpAndFlushesKeepTheHostsValues) {
    // The component is activated, deactivated and activated again, all before any processing
    // setup.
    IComponent* component = host->Component();
    EXPECT_EQ(component->setActive(1), kResultOk);
    EXPECT_EQ(component->setActive(0), kResultOk);
    EXPECT_EQ(component->setActive(1), kResultOk);
    // These are set through the controller while the component is active but before Start.
    const std::pair<ParamID, double> hostValues[] = {
        {Param::MainVolume, 0.7}, {Param::FilterCutoff_A, 0.3}, {Param::SequencerMode, 0.0}};
    for (const auto& [id, value] : hostValues)
        EXPECT_EQ(host->Controller()->setParamNormalized(id, value), kResultOk);
    ASSERT_EQ(host->Start(48000.0, 256), kResultOk);
    host->NoteOn(0, 57, 0.8f);
    host->Process(256);
    // Two flushes. Each stops, then activates and resumes processing without a new
    // setupProcessing, and must leave the host's three values and PresetSelector 0 in place.
    for (int flush = 0; flush < 2; ++flush) {
        host->Stop();
        component->setActive(1);
        host->Processor()->setProcessing(1);
        for (const auto& [id, value] : hostValues) EXPECT_DOUBLE_EQ(host->Value(id), value) << id;
        EXPECT_EQ(Plain(Param::PresetSelector), 0.0);
    }
    host->NoteOn(0, 57, 0.8f);
    double peak = 0.0;
    for (int b = 0; b < 20; ++b) peak = std::max(peak, Peak(host->Process(256)));
    EXPECT_GT(peak, 1e-3) << "a note after the flushes sounds";
}

// The values are set through blocks, so both saved states must record them.
TEST_F(Vst3Instance, StateRoundTripThroughComponentAndController) {
    host->Start(48000.0, 256);
    host->Change(Param::MainVolume, 0, 0.33);
    host->Change(Param::FilterCutoff_C, 0, 0.77);
    host->Process(256);
    const std::vector<uint8_t> component = host->SaveComponentState();
    const std::vector<uint8_t> controller = host->SaveControllerState();
    // Component and controller states are byte-identical, 8 bytes per parameter plus 4.
    ASSERT_EQ(component.size(), kNumParams * 8u + 4u);
    EXPECT_EQ(component, controller);

    // The state is restored into a second instance running at a different rate and block size,
    // once through each path. Saving that instance again must give the same bytes.
    for (bool throughController : {false, true}) {
        Vst3TestHost other(factory);
        ASSERT_NE(other.Component(), nullptr);
        other.Start(44100.0, 512);
        const tresult result = throughController ? other.RestoreControllerState(controller)
                                                 : other.RestoreComponentState(component);
        EXPECT_EQ(result, kResultOk);
        EXPECT_DOUBLE_EQ(other.Value(Param::MainVolume), 0.33);
        EXPECT_DOUBLE_EQ(other.Value(Param::FilterCutoff_C), 0.77);
        EXPECT_EQ(other.SaveComponentState(), component);
    }

    // A stream that hands out a few bytes per read still restores.
    Vst3TestHost pieces(factory);
    MemoryStream slow(component);
    // The stream hands out at most 7 bytes per read, so the reader must gather each value over
    // several reads.
    slow.readPiece = 7;
    EXPECT_EQ(pieces.Component()->setState(&slow), kResultOk);
    EXPECT_DOUBLE_EQ(pieces.Value(Param::MainVolume), 0.33);

    // Wrong sizes and a non-finite value change nothing.
    host->Change(Param::MainVolume, 0, 0.5);
    host->Process(256);
    const std::vector<uint8_t> before = host->SaveComponentState();
    // Four states that must be refused: one byte short, one byte long, a NaN in place of
    // MainVolume, and an empty stream.
    std::vector<uint8_t> shorter(component.begin(), component.end() - 1);
    std::vector<uint8_t> longer = component;
    longer.push_back(0);
    std::vector<uint8_t> poisoned = component;
    const uint64_t nanBits = 0x7FF8000000000000ull;
    // Writes the NaN's 8 bytes low byte first at byte Param::MainVolume × 8, where the test
    // expects that parameter's value.
    for (int i = 0; i < 8; ++i)
        poisoned[Param::MainVolume * 8 + i] = static_cast<uint8_t>(nanBits >> (8 * i));
    const std::vector<uint8_t> empty;
    const std::vector<uint8_t>* bads[] = {&shorter, &longer, &poisoned, &empty};
    for (const std::vector<uint8_t>* bad : bads) {
        EXPECT_EQ(host->RestoreComponentState(*bad), kResultFalse) << bad->size();
        EXPECT_EQ(host->RestoreControllerState(*bad), kResultFalse) << bad->size();
        // Each refusal must leave the saved state exactly as it was before.
        EXPECT_EQ(host->SaveComponentState(), before);
    }
    EXPECT_EQ(host->Component()->setState(nullptr), kInvalidArgument);
}

TEST_F(Vst3Instance, TheControllersSetActsAndRacesNothing) {
    host->Start(48000.0, 256);
    // A controller set is read back at once, before any block runs.
    EXPECT_EQ(host->Controller()->setParamNormalized(Param::MainVolume, 0.4), kResultOk);
    EXPECT_DOUBLE_EQ(host->Value(Param::MainVolume), 0.4);
    EXPECT_EQ(host->Controller()->setParamNormalized(Param::MainVolume, std::nan("")), kInvalidArgument);
    EXPECT_EQ(host->Controller()->setParamNormalized(9999, 0.5), kInvalidArgument);

    // The user-interface thread sets values while the audio thread renders.
    std::atomic<bool> done{false};
    // The interface thread sweeps FilterCutoff_A through 0.00..0.99 until done is set. Meanwhile
    // the audio thread sends the same parameter in every one of its 200 blocks, and each block
    // must still be finite and fully written.
    std::thread ui([&] {
        for (int i = 0; !done.load(); ++i)
            host->Controller()->setParamNormalized(Param::FilterCutoff_A, (i % 100) / 100.0);
    });
    host->NoteOn(0, 48, 0.8f);
    for (int b = 0; b < 200; ++b) {
        host->Change(Param::FilterCutoff_A, 0, 0.5);
        EXPECT_TRUE(AllWrittenAndFinite(host->Process(256)));
    }
    // done must be set before join, because the thread's loop runs until it reads true.
    done = true;
    ui.join();
}

// A value set through the controller, followed or not by the same value in
// the next block, is one value: what the host reads, what the sound plays
// and what the saved state holds. An instance restored from that state
// sounds like the one that was set; one left at the old value does not.
TEST_F(Vst3Instance, AControllerSetIsNeverSplitFromTheSound) {
    // Far enough from the default that the note's level changes by more than 3 dB.
    constexpr double kDark = 0.15;  // FilterCutoff_A, far below its default
    const auto rmsOfANote = [](Vst3TestHost& h) { return RmsOfANote(h, 512, 40); };
    // Level ratio in decibels, 20 · log10(a / b); for example a = 2b gives about 6.02 dB.
    const auto decibels = [](double a, double b) { return 20.0 * std::log10(a / b); };
    // An instance at the default cutoff gives the reference level.
    Vst3TestHost untouched(factory);
    ASSERT_EQ(untouched.Start(48000.0, 512), kResultOk);
    const double before = rmsOfANote(untouched);
    for (bool alsoInABlock : {false, true}) {
        SCOPED_TRACE(alsoInABlock ? "and in a block" : "through the controller alone");
        Vst3TestHost set(factory);
        ASSERT_EQ(set.Start(48000.0, 512), kResultOk);
        ASSERT_EQ(set.Controller()->setParamNormalized(Param::FilterCutoff_A, kDark), kResultOk);
        if (alsoInABlock) set.Change(Param::FilterCutoff_A, 0, kDark);
        EXPECT_DOUBLE_EQ(set.Value(Param::FilterCutoff_A), kDark);
        // The state is saved before the note plays, so it holds only what the set wrote.
        const std::vector<uint8_t> state = set.SaveComponentState();
        const double played = rmsOfANote(set);
        Vst3TestHost restored(factory);
        ASSERT_EQ(restored.Start(48000.0, 512), kResultOk);
        ASSERT_EQ(restored.RestoreComponentState(state), kResultOk);
        EXPECT_DOUBLE_EQ(restored.Value(Param::FilterCutoff_A), kDark);
        // The set instance and the restored one must be within 0.5 dB of each other.
        EXPECT_NEAR(decibels(played, rmsOfANote(restored)), 0.0, 0.5) << "the sound is the saved value's";
        EXPECT_GT(std::fabs(decibels(played, before)), 3.0) << "the sound follows the set value";
    }
}

TEST_F(Vst3Instance, HostChangesAreNotEchoed) {
    host->Start(48000.0, 256);
    host->Change(Param::MainVolume, 0, 0.9);
    host->Process(256);
    // A change that came from the host must not be reported back to it through the component
    // handler.
    EXPECT_TRUE(host->handler.edits.empty());
}

TEST_F(Vst3Instance, ANoteStartsAtItsSampleOfTheBlock) {
    for (int32 sampleSize : {kSample32, kSample64}) {
        ASSERT_EQ(host->Start(48000.0, 512, sampleSize), kResultOk);
        // The note is placed at frame 200 of a 512-frame block.
        host->NoteOn(200, 69, 0.8f);
        const StereoBlock out = host->Process(512);
        // Silent up to the note's frame; the envelope rises from 0 there.
        const auto first = std::find_if(out.left.begin(), out.left.end(), [](double v) { return v != 0.0; });
        // The envelope starts from 0 at frame 200, so the first non-zero sample may come up to two
        // frames later.
        EXPECT_GE(first - out.left.begin(), 200) << sampleSize;
        EXPECT_LE(first - out.left.begin(), 202) << sampleSize;
        host->NoteOff(0, 69);
        host->Process(512);
        host->Stop();
    }
}

TEST_F(Vst3Instance, AStateSavedWithAKeyDownRestoresNoHeldNote) {
    host->Start(48000.0, 256);
    host->NoteOn(0, 60, 0.8f);
    host->Process(256);
    ASSERT_EQ(host->Value(Param::Voice00_NoteGate), 1.0);
    // Saved while key 60 is held, with voice 0's gate reading 1.
    const std::vector<uint8_t> state = host->SaveComponentState();

    Vst3TestHost restored(factory);
    restored.Start(48000.0, 256);
    ASSERT_EQ(restored.RestoreComponentState(state), kResultOk);
    // The restored gate reads 0, and 20 blocks with no new note must be exactly silent.
    EXPECT_EQ(restored.Value(Param::Voice00_NoteGate), 0.0);
    double peak = 0.0;
    for (int b = 0; b < 20; ++b) peak = std::max(peak, Peak(restored.Process(256)));
    EXPECT_EQ(peak, 0.0);
}

TEST_F(Vst3Instance, MalformedHostCallsGetDefinedAnswers) {
    ASSERT_EQ(host->Start(48000.0, 256), kResultOk);
    IComponent* c = host->Component();
    IAudioProcessor* p = host->Processor();
    IEditController* e = host->Controller();
    BusInfo bus{};
    // Media type 7, direction 5 and event direction 9 are out of range. The count call answers 0,
    // while the info calls answer kInvalidArgument.
    EXPECT_EQ(c->getBusInfo(7, kInput, 0, bus), kInvalidArgument);
    EXPECT_EQ(c->getBusInfo(kAudio, 5, 0, bus), kInvalidArgument);
    EXPECT_EQ(c->getBusCount(kEvent, 9), 0);
    // Null arrangement arrays are refused with kResultFalse.
    EXPECT_EQ(p->setBusArrangements(nullptr, 1, nullptr, 1), kResultFalse);
    SpeakerArrangement arrangement = 0;
    EXPECT_EQ(p->getBusArrangement(kOutput, 3, arrangement), kInvalidArgument);
    EXPECT_EQ(e->getParamStringByValue(Param::MainVolume, 0.5, nullptr), kInvalidArgument);
    String128 text{};
    EXPECT_EQ(e->getParamStringByValue(9999, 0.5, text), kInvalidArgument);
    ParamValue v = 0.0;
    EXPECT_EQ(e->getParamValueByString(Param::MainVolume, nullptr, v), kInvalidArgument);
    // "loud" is not a number, so parsing returns kResultFalse rather than an argument error.
    String128 words{u'l', u'o', u'u', u'd'};
    EXPECT_EQ(e->getParamValueByString(Param::MainVolume, words, v), kResultFalse);
    // An unknown id reads as 0, and a NaN converts to plain 0.
    EXPECT_EQ(e->getParamNormalized(9999), 0.0);
    EXPECT_EQ(e->normalizedParamToPlain(Param::MainVolume, std::nan("")), 0.0);
    EXPECT_EQ(e->getState(nullptr), kInvalidArgument);

    // Process calls with parts missing or odd: one channel, null channel
    // pointers, a sample size never set up, negative frames, no lists.
    std::vector<float> one(256, 0.0f);
    float* mono[1] = {one.data()};
    float* nulls[2] = {nullptr, nullptr};
    // narrow has only one output channel, and empty has two null channel pointers; both process
    // calls must still return kResultOk.
    AudioBusBuffers narrow{}, empty{};
    narrow.numChannels = 1;
    narrow.channelBuffers32 = mono;
    empty.numChannels = 2;
    empty.channelBuffers32 = nulls;
    for (AudioBusBuffers* outputs : {&narrow, &empty}) {
        ProcessData data{};
        data.symbolicSampleSize = kSample32;
        data.numSamples = 256;
        data.numOutputs = 1;
        data.outputs = outputs;
        EXPECT_EQ(p->process(data), kResultOk);
    }
    ProcessData odd{};
    // A symbolic sample size of 7 was never set up, so it is an argument error.
    odd.symbolicSampleSize = 7;
    odd.numSamples = 64;
    EXPECT_EQ(p->process(odd), kInvalidArgument);
    // Negative frames with everything else zeroed are accepted with kResultOk.
    ProcessData negative{};
    negative.numSamples = -5;
    EXPECT_EQ(p->process(negative), kResultOk);
    // Still plays afterwards.
    host->NoteOn(0, 60, 0.8f);
    double peak = 0.0;
    for (int b = 0; b < 20; ++b) {
        const StereoBlock out = host->Process(256);
        EXPECT_TRUE(AllWrittenAndFinite(out));
        peak = std::max(peak, Peak(out));
    }
    EXPECT_GT(peak, 1e-3);
}

// A restore leaves the note state such that the next note-on, even at the
// first frame of the next block, starts a new note with its attack instead of
// being taken as legato after the held key. The restore is the host's
// setState of the state saved before the note.
TEST_F(Vst3Instance, ANoteAtTheFirstFrameAfterSetStateAttacks) {
    using namespace note_after_restore;
    // Builds a fresh instance and saves its state right after Start, before any note. Host bundles
    // the three steps that PeakOfNewNote drives: a note-on with velocity scaled by 1/127, one
    // block of kFrames, and a restore of that early state.
    auto peakOfNewNote = [&](bool afterRestore) {
        Vst3TestHost plug(factory);
        plug.Start(kSampleRate, kFrames);
        const std::vector<uint8_t> state = plug.SaveComponentState();
        const Host steps{
            [&](int key, int velocity) { plug.NoteOn(0, key, static_cast<float>(velocity) / 127.0f); },
            [&] { return plug.Process(kFrames); },
            [&] { EXPECT_EQ(plug.RestoreComponentState(state), kResultOk); },
        };
        return PeakOfNewNote(steps, afterRestore);
    };
    // The baseline is a new note after an ordinary release, which must reach at least 0.05. A note
    // after the restore must then reach at least kLeastShareOfReleased of it.
    const double afterRelease = peakOfNewNote(false);
    ASSERT_GT(afterRelease, 0.05);
    EXPECT_GE(peakOfNewNote(true), kLeastShareOfReleased * afterRelease)
        << "peak after a release " << afterRelease;
}
