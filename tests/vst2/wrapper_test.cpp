// The VST 2.4 wrapper on its own: a probe plug-in on IPlugVST records what the
// wrapper makes of each host call, driven through the plug-in record by the
// test host exactly as the real library is.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "framework/vst2/IPlugVST.h"
#include "vst2/Vst2TestHost.h"

using namespace vst2;

namespace {

// Both the parameter count and the first index past the end, which the parameter and text tests
// use as an out-of-range index.
constexpr int kProbeParams = 4;
// Longer than a host's parameter-name buffer: the texts test expects only its first 31 characters
// back.
constexpr const char* kLongName = "AParameterNameOfThirtyNineCharactersXYZ";  // 39 characters

// Each field is read back by a test: one preset gives numPrograms 1, "2-2" gives two inputs and
// two outputs, latency 32 becomes initialDelay, and the instrument flag shows as effFlagsIsSynth
// and kPlugCategSynth. The vendor version 0x010203 is expected as 10203. The effect name overruns
// the name buffer and the product name is empty, so the texts test covers both cutting and empty
// strings.
IPlugConfig ProbeConfig() {
    IPlugConfig config;
    config.nParams = kProbeParams;
    config.nPresets = 1;
    config.channelIOStr = "2-2";
    config.effectName = "ProbeEffectWithANameLongerThanThirtyTwo";
    config.productName = "";
    config.mfrName = "Maker";
    config.vendorVersion = 0x010203;
    config.uniqueID = FourCharCode('P', 'r', 'b', '1');
    config.latency = 32;
    config.plugDoesMidi = true;
    config.plugIsInstrument = true;
    return config;
}

// Whether another thread could take the lock now (false while some thread,
// for example this one, holds it).
bool LockIsFree(PluginLock& lock) {
    // The attempt runs on a new thread, so a hold by the caller makes it fail without calling
    // try_lock on a thread that already owns the lock; join makes the result visible before it is
    // read.
    bool free = false;
    std::thread probe([&] {
        free = lock.try_lock();
        // Unlocks only what it took, so the lock is left as it was found.
        if (free) lock.unlock();
    });
    probe.join();
    return free;
}

// A plug-in that only records what the wrapper hands to each hook; tests read its fields after
// each host call. The fields shared between the audio thread and the test thread in the close test
// are atomics.
class ProbePlug final : public IPlugVST {
  public:
    explicit ProbePlug(const IPlugInstanceInfo& info) : IPlugVST(ProbeConfig(), info) {
        // Parameter 0 has a label longer than the label buffer, and the display strings the texts
        // test expects follow from these defaults: "120.000", "0.50000", "16" for the whole-step
        // parameter, and "-1.0000".
        GetParam(0)->InitDouble(kLongName, 120.0, 0.0, 1000.0, 0.00001, "LabelTooLong");
        GetParam(1)->InitDouble("Gain", 0.5, 0.0, 1.0, 0.00001);
        GetParam(2)->InitDouble("Steps", 16.0, 1.0, 16.0, 1.0);
        GetParam(3)->InitDouble("Big", -1.0, -1.0, 10000.0, 0.00001);
        // The one program, named "Init", which effGetProgramName and index 0 of
        // effGetProgramNameIndexed return.
        MakeDefaultPreset("Init", 1);
    }
    // Lets the close test see the deletion from outside, since it cannot use the probe pointer
    // once the object is gone.
    ~ProbePlug() override {
        if (destroyed) *destroyed = true;
    }

    // Rate and block size are read inside Reset, so the test sees the values in force when the
    // wrapper asked for the reset.
    void Reset() override {
        ++resets;
        resetRate = GetSampleRate();
        resetBlock = GetBlockSize();
        // Combined with AND, so a single call made without the lock leaves lockHeld false for
        // good.
        lockHeld = lockHeld && !LockIsFree(GetPluginLock());
        // Throws on request, so a test can check that an exception does not escape a dispatcher
        // call.
        if (throwOnReset) throw std::bad_alloc();
    }
    // Kept in order: the open test expects exactly 0, 1, 2, 3.
    void OnParamChange(int paramIdx) override { changes.push_back(paramIdx); }
    void ProcessDoubleReplacing(double** inputs, double** outputs, int nFrames) override {
        // One entry per call: a 600-frame float block at block size 256 records 256, 256, 88.
        pieces.push_back(nFrames);
        lastInputs = inputs;
        lastOutputs = outputs;
        tempo = GetTempo();
        // Keeps a call in flight: it reports that it is inside, then spins until the test clears
        // holdInProcess.
        if (holdInProcess) {
            insideProcess = true;
            while (holdInProcess) std::this_thread::yield();
        }
        for (int c = 0; c < 2; ++c) {
            // Indexed by frames rendered so far, so pieces join up: the second piece of 256 starts
            // at frame 256.
            for (int i = 0; i < nFrames; ++i) outputs[c][i] = Sample(c, rendered + i);
        }
        rendered += nFrames;
    }
    void ProcessMidiMsg(const IMidiMsg& msg) override {
        messages.push_back(msg);
        lockHeld = lockHeld && !LockIsFree(GetPluginLock());
    }

    // What the probe renders: a distinct value for every channel and frame,
    // exact in single precision.
    static double Sample(int channel, int frame) { return (channel + 1) * 0.25 + (frame % 1024) / 4096.0; }

    int resets = 0;
    double resetRate = 0.0;
    int resetBlock = 0;
    bool lockHeld = true;  // every Reset and message ran under PluginLock
    bool throwOnReset = false;
    std::vector<int> changes;
    std::vector<int> pieces;
    std::vector<IMidiMsg> messages;
    double** lastInputs = nullptr;
    double** lastOutputs = nullptr;
    // The start value -1 differs from every tempo a test expects, including 0.
    double tempo = -1.0;
    int rendered = 0;
    // Atomic because the test thread sets and clears it while the audio thread spins on it.
    std::atomic<bool> holdInProcess{false};
    std::atomic<bool> insideProcess{false};
    // Null unless a test points it at a flag of its own.
    std::atomic<bool>* destroyed = nullptr;
};

// ProbeEntry is a plain function pointer and carries no state, so the fixture finds the new probe
// here.
ProbePlug* lastProbe = nullptr;

// Same shape as the library's entry: builds a probe that keeps the host's callback and returns the
// probe's AEffect record.
AEffect* ProbeEntry(HostCallback host) {
    IPlugInstanceInfo info;
    info.hostCallback = reinterpret_cast<void*>(host);
    lastProbe = new ProbePlug(info);
    return lastProbe->GetAEffect();
}

class Wrapper : public ::testing::Test {
  protected:
    // Members start in declaration order, so host (declared first) has called ProbeEntry before
    // probe reads lastProbe; swapping the declarations would read the previous test's probe.
    Wrapper() : host(&ProbeEntry), probe(lastProbe) {}
    Vst2TestHost host;
    ProbePlug* probe;
};

}  // namespace

TEST_F(Wrapper, RecordComesFromTheConfiguration) {
    const AEffect& e = *host.Effect();
    EXPECT_EQ(e.magic, FourCharCode('V', 's', 't', 'P'));
    EXPECT_EQ(e.numPrograms, 1);
    EXPECT_EQ(e.numParams, kProbeParams);
    EXPECT_EQ(e.numInputs, 2);
    EXPECT_EQ(e.numOutputs, 2);
    EXPECT_EQ(e.flags, effFlagsCanReplacing | effFlagsCanDoubleReplacing | effFlagsIsSynth);
    EXPECT_EQ(e.initialDelay, 32);
    EXPECT_EQ(e.ioRatio, 1.0f);
    EXPECT_EQ(e.object, static_cast<void*>(probe));
    EXPECT_EQ(e.uniqueID, FourCharCode('P', 'r', 'b', '1'));
    // The vendor version 0x010203 is expected here, and from effGetVendorVersion, as the decimal
    // 10203.
    EXPECT_EQ(e.version, 10203);
    EXPECT_EQ(host.Dispatch(effGetVendorVersion), 10203);
    EXPECT_EQ(host.Dispatch(effGetVstVersion), 2400);
    EXPECT_EQ(host.Dispatch(effGetPlugCategory), kPlugCategSynth);
    // Before any effSetBlockSize, the block size is the wrapper's default.
    EXPECT_EQ(probe->GetBlockSize(), IPlugVST::kDefaultBlockSize);
}

TEST_F(Wrapper, OpenSweepsEveryParameterOnceInOrder) {
    EXPECT_TRUE(probe->changes.empty());
    host.Dispatch(effOpen);
    // effOpen runs the change hook once per parameter, in index order, and does not reset.
    EXPECT_EQ(probe->changes, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(probe->resets, 0);
}

TEST_F(Wrapper, ResetFollowsRateBlockSizeAndProcessingOff) {
    host.Dispatch(effOpen);
    struct Case {
        int32_t opcode;
        intptr_t value;
        float opt;
        int resets;  // Reset calls it causes
    };
    // Changing the rate or block size resets, switching processing off resets, switching it on or
    // starting and stopping does not, and a negative block size is ignored.
    const Case cases[] = {
        {effSetSampleRate, 0, 48000.0f, 1}, {effSetBlockSize, 256, 0.0f, 1}, {effMainsChanged, 1, 0.0f, 0},
        {effStartProcess, 0, 0.0f, 0},      {effStopProcess, 0, 0.0f, 0},    {effMainsChanged, 0, 0.0f, 1},
        {effSetBlockSize, -5, 0.0f, 0},
    };
    for (const Case& c : cases) {
        const int before = probe->resets;
        host.Dispatch(c.opcode, 0, c.value, nullptr, c.opt);
        EXPECT_EQ(probe->resets - before, c.resets) << "opcode " << c.opcode;
    }
    // After the table, the last reset saw 48000 and 256, because the -5 block size changed
    // nothing.
    EXPECT_EQ(probe->resetRate, 48000.0);
    EXPECT_EQ(probe->resetBlock, 256);
    EXPECT_TRUE(probe->lockHeld);

    // 2^40 does not fit an int; the expected result is kMaxBlockSize.
    host.Dispatch(effSetBlockSize, 0, intptr_t{1} << 40);
    EXPECT_EQ(probe->GetBlockSize(), IPlugVST::kMaxBlockSize);
}

TEST_F(Wrapper, EveryShortMidiEventReachesThePluginInOrder) {
    host.Start(44100.0, 64);
    host.Midi(0, 0x90, 60, 100);
    host.Midi(5, 0xB3, 74, 127);
    // An offset of 70 in a 64-frame block, and -1 below it, are delivered unchanged, like the
    // bytes above 127.
    host.Midi(70, 0xE0, 0x00, 0x40);  // beyond the block: the plug-in decides
    host.Midi(-1, 0x80, 0xFF, 0x80);  // bytes out of MIDI range pass unchanged
    host.ProcessDouble(64);
    const std::vector<IMidiMsg>& got = probe->messages;
    ASSERT_EQ(got.size(), 4u);
    const int32_t offsets[] = {0, 5, 70, -1};
    const uint8_t bytes[][3] = {{0x90, 60, 100}, {0xB3, 74, 127}, {0xE0, 0, 0x40}, {0x80, 0xFF, 0x80}};
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].mOffset, offsets[i]);
        EXPECT_EQ(got[i].mStatus, bytes[i][0]);
        EXPECT_EQ(got[i].mData1, bytes[i][1]);
        EXPECT_EQ(got[i].mData2, bytes[i][2]);
    }
    EXPECT_TRUE(probe->lockHeld);
}

TEST_F(Wrapper, SysexNullAndMalformedEventListsAreIgnored) {
    host.Start(44100.0, 64);
    VstMidiEvent note{};
    note.type = kVstMidiType;
    note.midiData[0] = static_cast<char>(0x90);
    note.midiData[1] = 64;
    note.midiData[2] = 1;
    char dump[] = {static_cast<char>(0xF0), 0x7E, static_cast<char>(0xF7)};
    VstMidiSysexEvent sysex{};
    sysex.type = kVstSysExType;
    sysex.dumpBytes = sizeof dump;
    sysex.sysexDump = dump;

    // Laid out like a VstEvents header with room for three entries: a sysex event, a null entry
    // and a note.
    struct {
        int32_t numEvents;
        intptr_t reserved;
        VstEvent* events[3];
    } list{3, 0, {reinterpret_cast<VstEvent*>(&sysex), nullptr, reinterpret_cast<VstEvent*>(&note)}};
    // Only the note reaches the plug-in; the sysex event and the null entry are skipped.
    EXPECT_EQ(host.Dispatch(effProcessEvents, 0, 0, &list), 1);
    ASSERT_EQ(probe->messages.size(), 1u);
    EXPECT_EQ(probe->messages[0].mData1, 64);

    // A negative count and a null list both deliver nothing.
    list.numEvents = -3;
    host.Dispatch(effProcessEvents, 0, 0, &list);
    host.Dispatch(effProcessEvents, 0, 0, nullptr);
    EXPECT_EQ(probe->messages.size(), 1u);
}

TEST_F(Wrapper, TempoIsAskedWithTheTempoFlagAndZeroWhenNotValid) {
    host.Start(44100.0, 64);
    struct Case {
        bool answers;
        double tempo;
        int32_t flags;
        double expected;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Only a host that answers, with the tempo flag set and a positive finite tempo, gives a
    // tempo; each other case gives 0, whatever other flags are set.
    const Case cases[] = {
        {true, 140.0, kVstTempoValid, 140.0}, {true, 140.0, kVstTransportPlaying, 0.0},
        {false, 140.0, kVstTempoValid, 0.0},  {true, -20.0, kVstTempoValid, 0.0},
        {true, nan, kVstTempoValid, 0.0},     {true, 1200.0, kVstTempoValid | kVstPpqPosValid, 1200.0},
    };
    for (const Case& c : cases) {
        host.transport = HostTransport{c.answers, c.tempo, c.flags};
        host.ProcessDouble(16);
        EXPECT_EQ(probe->tempo, c.expected) << c.tempo << " flags " << c.flags;
        // Each request for time info includes kVstTempoValid, whatever the host answered.
        EXPECT_TRUE(host.lastTimeRequestFlags & kVstTempoValid);
    }
}

TEST_F(Wrapper, SinglePrecisionIsConvertedAndLongBlocksComeInPieces) {
    host.Start(44100.0, 256);
    const StereoBlock out = host.ProcessFloat(600);
    EXPECT_EQ(probe->pieces, (std::vector<int>{256, 256, 88}));
    for (int i = 0; i < 600; ++i) {
        // Exact comparison is possible because Sample's values survive the conversion to single
        // precision unchanged.
        ASSERT_EQ(out.left[i], ProbePlug::Sample(0, i)) << i;
        ASSERT_EQ(out.right[i], ProbePlug::Sample(1, i)) << i;
    }
}

TEST_F(Wrapper, DoublePrecisionPassesTheHostsBuffers) {
    host.Start(44100.0, 256);
    double left[600], right[600], inLeft[600] = {}, inRight[600] = {};
    double* inputs[2] = {inLeft, inRight};
    double* outputs[2] = {left, right};
    host.Effect()->processDoubleReplacing(host.Effect(), inputs, outputs, 600);
    // The double call is neither split nor copied: 600 frames arrive as one piece, in the host's
    // own arrays.
    EXPECT_EQ(probe->pieces, (std::vector<int>{600}));
    EXPECT_EQ(probe->lastInputs, inputs);
    EXPECT_EQ(probe->lastOutputs, outputs);
    EXPECT_EQ(right[599], ProbePlug::Sample(1, 599));
}

TEST_F(Wrapper, AccumulatingCallAddsToTheOutputs) {
    host.Start(44100.0, 128);
    // The outputs start at 1 and 2, so each sample must be that value plus the probe's output.
    std::vector<float> left(300, 1.0f), right(300, 2.0f), in(300, 0.0f);
    float* inputs[2] = {in.data(), in.data()};
    float* outputs[2] = {left.data(), right.data()};
    host.Effect()->process(host.Effect(), inputs, outputs, 300);
    for (int i = 0; i < 300; ++i) {
        ASSERT_EQ(left[i], 1.0f + static_cast<float>(ProbePlug::Sample(0, i))) << i;
        ASSERT_EQ(right[i], 2.0f + static_cast<float>(ProbePlug::Sample(1, i))) << i;
    }
}

TEST_F(Wrapper, HostParameterCallsSetValueRunTheHookAndTellNobody) {
    host.Dispatch(effOpen);
    probe->changes.clear();
    host.SetParameter(1, 0.25f);
    EXPECT_FLOAT_EQ(host.Parameter(1), 0.25f);
    EXPECT_EQ(probe->changes, (std::vector<int>{1}));
    // Above 1 is clamped, and the hook still runs; NaN is ignored and does not run it, which is
    // why changes ends as {1, 1}.
    host.SetParameter(1, 1.5f);  // clamped
    EXPECT_FLOAT_EQ(host.Parameter(1), 1.0f);
    host.SetParameter(1, std::numeric_limits<float>::quiet_NaN());  // ignored
    EXPECT_FLOAT_EQ(host.Parameter(1), 1.0f);
    // Indices below 0, equal to the count, or at the int32 maximum set nothing, run no hook and
    // read back as 0.
    for (int32_t bad : {-1, kProbeParams, std::numeric_limits<int32_t>::max()}) {
        host.SetParameter(bad, 0.5f);
        EXPECT_EQ(host.Parameter(bad), 0.0f);
    }
    EXPECT_EQ(probe->changes, (std::vector<int>{1, 1}));
    // Host-side changes are not echoed back to the host as automation.
    EXPECT_TRUE(host.automations.empty());
}

TEST_F(Wrapper, EditsInThePluginAreReportedToTheHost) {
    probe->BeginInformHostOfParamChange(2);
    probe->SetParameterFromGUI(2, 0.75);
    probe->EndInformHostOfParamChange(2);
    ASSERT_EQ(host.automations.size(), 3u);
    // A GUI edit reaches the host as begin, automate, end, in that order.
    EXPECT_EQ(host.automations[0].opcode, audioMasterBeginEdit);
    EXPECT_EQ(host.automations[1].opcode, audioMasterAutomate);
    EXPECT_EQ(host.automations[1].index, 2);
    EXPECT_FLOAT_EQ(host.automations[1].value, 0.75f);
    EXPECT_EQ(host.automations[2].opcode, audioMasterEndEdit);
}

TEST_F(Wrapper, TextsFitTheBuffersHostsProvide) {
    struct Case {
        int32_t opcode;
        int32_t index;
        size_t size;
        std::string expected;
    };
    const Case cases[] = {
        {effGetEffectName, 0, kVstMaxEffectNameLen, "ProbeEffectWithANameLongerThanT"},
        {effGetVendorString, 0, kVstMaxVendorStrLen, "Maker"},
        {effGetProductString, 0, kVstMaxProductStrLen, ""},
        {effGetProgramName, 0, kVstMaxProgNameLen, "Init"},
        {effGetProgramNameIndexed, 0, kVstMaxProgNameLen, "Init"},
        {effGetProgramNameIndexed, 1, kVstMaxProgNameLen, ""},
        {effGetParamName, 0, kHostParamNameBufferLen, std::string(kLongName).substr(0, 31)},
        {effGetParamName, 1, kHostParamNameBufferLen, "Gain"},
        {effGetParamLabel, 0, kVstMaxParamStrLen, "LabelTo"},
        {effGetParamDisplay, 0, kVstMaxParamStrLen, "120.000"},
        {effGetParamDisplay, 1, kVstMaxParamStrLen, "0.50000"},
        {effGetParamDisplay, 2, kVstMaxParamStrLen, "16"},
        {effGetParamDisplay, 3, kVstMaxParamStrLen, "-1.0000"},
        {effGetParamName, -1, kHostParamNameBufferLen, ""},
        {effGetParamDisplay, kProbeParams, kVstMaxParamStrLen, ""},
        {effGetParamLabel, std::numeric_limits<int32_t>::min(), kVstMaxParamStrLen, ""},
    };
    for (const Case& c : cases) {
        // Starts true, so each case passes only if Text reports that the buffer was not overrun.
        bool overrun = true;
        EXPECT_EQ(host.Text(c.opcode, c.index, c.size, &overrun), c.expected) << c.opcode << " " << c.index;
        EXPECT_FALSE(overrun) << c.opcode << " " << c.index;
    }
    // Requests without a buffer are answered without writing.
    for (int32_t opcode :
         {effGetEffectName, effGetParamName, effGetParamDisplay, effGetProgramName, effCanDo}) {
        host.Dispatch(opcode, 0, 0, nullptr);
    }
}

TEST_F(Wrapper, CanDoAnswersForAnInstrumentThatReceivesMidi) {
    struct Case {
        const char* capability;
        intptr_t answer;
    };
    const Case cases[] = {
        {"receiveVstEvents", 1},
        {"receiveVstMidiEvent", 1},
        {"receiveVstTimeInfo", 1},
        {"sendVstEvents", 0},
        {"sendVstMidiEvent", 0},
        {"receiveVstEventsX", 0},
        {"", 0},
    };
    for (const Case& c : cases) {
        // Copied into a std::string because the dispatcher takes a non-const pointer.
        std::string text = c.capability;
        EXPECT_EQ(host.Dispatch(effCanDo, 0, 0, text.data()), c.answer) << c.capability;
    }
}

TEST_F(Wrapper, TheOneProgramStaysAndKeepsTheHostsValues) {
    host.Dispatch(effOpen);
    host.SetParameter(1, 0.1f);
    EXPECT_EQ(host.Dispatch(effGetProgram), 0);
    host.Dispatch(effSetProgram, 0, 0);
    // A program number past the single program is ignored, and setting program 0 keeps the
    // parameter value the host set.
    host.Dispatch(effSetProgram, 0, 7);
    EXPECT_EQ(host.Dispatch(effGetProgram), 0);
    EXPECT_FLOAT_EQ(host.Parameter(1), 0.1f);
    // No chunk is offered, so the host saves the state as the list of parameter values.
    EXPECT_EQ(host.Dispatch(effGetChunk), 0);  // the host state is the list of values
}

TEST_F(Wrapper, AnExceptionInsideARequestStaysInThePlugin) {
    probe->throwOnReset = true;
    // The exception thrown by Reset ends as a 0 answer from the dispatcher.
    EXPECT_EQ(host.Dispatch(effSetSampleRate, 0, 0, nullptr, 48000.0f), 0);
    probe->throwOnReset = false;
    EXPECT_EQ(host.Dispatch(effGetVstVersion), 2400);  // the lock was let go
}

TEST_F(Wrapper, CloseWaitsForARunningCallThenDeletesTheObject) {
    host.Start(44100.0, 64);
    std::atomic<bool> destroyed{false};
    probe->destroyed = &destroyed;
    AEffect* effect = host.Effect();
    probe->holdInProcess = true;
    std::thread audio([&] { host.ProcessDouble(64); });
    while (!probe->insideProcess) std::this_thread::yield();
    std::thread closer([&] { host.Close(); });
    // Gives close time to run; the object still existing afterwards shows that it waits for the
    // running call.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(destroyed);  // the block still runs
    probe->holdInProcess = false;
    audio.join();
    closer.join();
    // Once the held call returns, close finishes and deletes the probe.
    EXPECT_TRUE(destroyed);
    (void)effect;
}
