#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "RealtimePolicy.h"
#include "framework/IPlugBase.h"
#include "framework/IPlugHeadless.h"

// The questions a thread asks the system about itself, counted per thread:
// the program's own gettid and sched_getscheduler stand in for the C
// library's and pass each call on.
thread_local long tThreadQueries = 0;

extern "C" {
pid_t gettid() noexcept {
    ++tThreadQueries;
    return static_cast<pid_t>(syscall(SYS_gettid));
}
int sched_getscheduler(pid_t pid) noexcept {
    ++tThreadQueries;
    return static_cast<int>(syscall(SYS_sched_getscheduler, pid));
}
}

namespace {

constexpr int kTestParams = 3;

IPlugConfig TestConfig(int presets = 1) {
    IPlugConfig c;
    c.nParams = kTestParams;
    c.nPresets = presets;
    c.channelIOStr = "2-2";
    c.effectName = "Test";
    c.vendorVersion = 0x10200;
    c.uniqueID = FourCharCode("Tac4");
    return c;
}

// A plug-in that records what the base calls and what it tells the host.
class RecordingPlug : public IPlugBase {
  public:
    explicit RecordingPlug(int presets = 1) : IPlugBase(TestConfig(presets)) {
        for (int i = 0; i < kTestParams; ++i) GetParam(i)->InitDouble("p", 0.0, -1.0, 1.0, 0.00001);
    }

    void OnParamChange(int paramIdx) override {
        log.push_back("change " + std::to_string(paramIdx));
        lockHeldDuringChange = LockHeldElsewhere();
    }
    void ProcessMidiMsg(const IMidiMsg& msg) override { log.push_back("midi " + std::to_string(msg.mData1)); }
    void ProcessDoubleReplacing(double** inputs, double** outputs, int nFrames) override {
        log.push_back("process " + std::to_string(nFrames));
        if (outputs == nullptr) return;
        // Output = input * 2 + 1, so conversions and piece boundaries show.
        for (int c = 0; c < 2; ++c) {
            for (int i = 0; i < nFrames; ++i) outputs[c][i] = inputs[c][i] * 2.0 + 1.0;
        }
    }
    void InformHostOfParamChange(int paramIdx, double normalizedValue) override {
        log.push_back("inform " + std::to_string(paramIdx) + " " + std::to_string(normalizedValue));
        lockHeldDuringInform = LockHeldElsewhere();
    }

    // True when another thread cannot take the lock right now.
    bool LockHeldElsewhere() {
        bool taken = false;
        std::thread t([&] {
            taken = GetPluginLock().try_lock();
            if (taken) GetPluginLock().unlock();
        });
        t.join();
        return !taken;
    }

    // The host names another thread its main thread.
    void NameMainThread() { NoteMainThread(); }

    std::vector<std::string> log;
    bool lockHeldDuringChange = false;
    bool lockHeldDuringInform = false;
};

TEST(IPlugBase, ConfigurationAndBoundsCheckedParameterAccess) {
    RecordingPlug plug;
    EXPECT_TRUE(plug.IsConstructed());
    EXPECT_EQ(plug.NInChannels(), 2);
    EXPECT_EQ(plug.NOutChannels(), 2);
    EXPECT_EQ(plug.GetEffectVersion(false), 0x10200);
    EXPECT_EQ(plug.GetEffectVersion(true), 10200);
    EXPECT_EQ(plug.GetUniqueID(), 0x54616334);
    EXPECT_EQ(plug.GetSampleRate(), 44100.0);
    EXPECT_EQ(plug.GetParam(-1), nullptr);
    EXPECT_EQ(plug.GetParam(kTestParams), nullptr);
    EXPECT_NE(plug.GetParam(kTestParams - 1), nullptr);
    EXPECT_EQ(plug.GetGUI(), nullptr);
}

TEST(IPlugBase, StateIsLittleEndianDoublesThenBypassFlag) {
    RecordingPlug plug;
    plug.GetParam(0)->Set(1.0);
    plug.GetParam(1)->Set(-0.5);
    plug.SetBypassed(true);
    IByteChunk chunk;
    plug.SerializeState(chunk);
    ASSERT_EQ(chunk.Size(), plug.GetStateSize());
    ASSERT_EQ(chunk.Size(), size_t(kTestParams * 8 + 4));
    const uint8_t one[8] = {0, 0, 0, 0, 0, 0, 0xF0, 0x3F};  // 1.0
    EXPECT_EQ(std::memcmp(chunk.GetData(), one, 8), 0);
    EXPECT_EQ(chunk.GetData()[kTestParams * 8], 1);

    RecordingPlug other;
    ASSERT_TRUE(other.UnserializeState(chunk.GetData(), chunk.Size()));
    EXPECT_EQ(other.GetParam(0)->Value(), 1.0);
    EXPECT_EQ(other.GetParam(1)->Value(), -0.5);
    EXPECT_TRUE(other.IsBypassed());
    // The restore ends with the sweep, in index order.
    const std::vector<std::string> sweep = {"change 0", "change 1", "change 2"};
    EXPECT_EQ(other.log, sweep);
}

TEST(IPlugBase, StateOfWrongSizeOrWithNonFiniteValuesChangesNothing) {
    RecordingPlug source;
    source.GetParam(0)->Set(0.5);
    IByteChunk good;
    source.SerializeState(good);

    std::vector<uint8_t> shortBlob(good.GetData(), good.GetData() + good.Size() - 1);
    std::vector<uint8_t> longBlob(good.GetData(), good.GetData() + good.Size());
    longBlob.push_back(0);
    std::vector<uint8_t> nanBlob(good.GetData(), good.GetData() + good.Size());
    IByteChunk::WriteLE64(nanBlob.data() + 8, 0x7FF8000000000000ull);  // NaN in value 1
    std::vector<uint8_t> infBlob(good.GetData(), good.GetData() + good.Size());
    IByteChunk::WriteLE64(infBlob.data(), 0x7FF0000000000000ull);  // +inf in value 0

    for (const std::vector<uint8_t>* blob : {&shortBlob, &longBlob, &nanBlob, &infBlob}) {
        RecordingPlug plug;
        plug.GetParam(0)->Set(-0.25);
        EXPECT_FALSE(plug.UnserializeState(blob->data(), blob->size()));
        EXPECT_EQ(plug.GetParam(0)->Value(), -0.25);
        EXPECT_TRUE(plug.log.empty());
    }
    RecordingPlug plug;
    EXPECT_FALSE(plug.UnserializeState(nullptr, 0));
}

TEST(IPlugBase, DefaultPresetFillsFirstFreeSlotOnly) {
    RecordingPlug plug(2);
    plug.GetParam(0)->Set(0.5);
    plug.MakeDefaultPreset("Init", 1);
    plug.GetParam(0)->Set(-0.5);
    plug.MakeDefaultPreset("Second", 3);  // one free slot left
    plug.MakeDefaultPreset("Third", 1);   // none left
    ASSERT_EQ(plug.NPresets(), 2);
    EXPECT_STREQ(plug.GetPreset(0)->mName, "Init");
    EXPECT_STREQ(plug.GetPreset(1)->mName, "Second");
    EXPECT_EQ(plug.GetPreset(2), nullptr);

    EXPECT_TRUE(plug.RestorePreset(0));
    EXPECT_EQ(plug.GetParam(0)->Value(), 0.5);
    EXPECT_FALSE(plug.RestorePreset(5));

    RecordingPlug fresh;
    EXPECT_FALSE(fresh.RestorePreset(0));  // never initialised
}

TEST(IPlugBase, GuiEditChangesUnderTheLockThenInformsTheHostOutsideItAndIgnoresTheEcho) {
    RecordingPlug plug;
    plug.SetParameterFromGUI(1, 0.75);
    EXPECT_EQ(plug.GetParam(1)->Value(), 0.5);
    const std::vector<std::string> expected = {"change 1", "inform 1 0.750000"};
    EXPECT_EQ(plug.log, expected);
    EXPECT_TRUE(plug.lockHeldDuringChange);
    EXPECT_FALSE(plug.lockHeldDuringInform) << "a host may block on its own locks meanwhile";

    // A VST 3 host passes the edit back with a later block: it runs nothing.
    plug.log.clear();
    const IParamChange echo[] = {{1, 0.75}};
    plug.ProcessBlock(echo, 1, nullptr, 0, nullptr, nullptr, 0);
    EXPECT_EQ(plug.log, std::vector<std::string>{"process 0"});
    // Any other value is the host's own and acts at once (an automation
    // lane, an undo), even right after the edit.
    plug.log.clear();
    const IParamChange lane[] = {{1, 0.25}};
    plug.ProcessBlock(lane, 1, nullptr, 0, nullptr, nullptr, 0);
    EXPECT_EQ(plug.log, (std::vector<std::string>{"change 1", "process 0"}));
    EXPECT_EQ(plug.GetParam(1)->Value(), -0.5);
    // The echo was used up: the same value again is the host's.
    plug.log.clear();
    EXPECT_TRUE(plug.SetParameterFromHost(1, 0.75));
    EXPECT_EQ(plug.log, std::vector<std::string>{"change 1"});
}

// A run of edits whose echoes come back late, or only the last of them (a
// host that passes on the latest value of each parameter): no echo undoes a
// newer edit, and once the latest has come back, the older values are the
// host's again.
TEST(IPlugBase, EchoesMatchReportedValuesNewestFirst) {
    RecordingPlug plug;
    for (double v : {0.6, 0.7, 0.8}) plug.SetParameterFromGUI(1, v);
    plug.log.clear();
    EXPECT_TRUE(plug.SetParameterFromHost(1, 0.7));  // a late echo of an older edit
    EXPECT_TRUE(plug.SetParameterFromHost(1, 0.8));
    EXPECT_TRUE(plug.log.empty());
    EXPECT_DOUBLE_EQ(plug.GetParam(1)->GetNormalized(), 0.8);
    EXPECT_TRUE(plug.SetParameterFromHost(1, 0.6));  // retired with the newer echo
    EXPECT_DOUBLE_EQ(plug.GetParam(1)->GetNormalized(), 0.6);
    // A float host value within the tolerance is the echo.
    plug.SetParameterFromGUI(1, 0.3);
    plug.log.clear();
    EXPECT_TRUE(plug.SetParameterFromHost(1, static_cast<float>(0.3)));
    EXPECT_TRUE(plug.log.empty());
}

// Once the host has moved on, a value the plug-in reported is the host's own
// when the host sets it: after a host value of another value on that
// parameter (an undo, then a redo), and after a newer whole report of
// another value, with or without a host value between (two loads: the host
// holds the second, and its setting of the first's value is an undo).
TEST(IPlugBase, AReportTheHostMovedPastIsNoLongerItsEcho) {
    RecordingPlug plug;
    plug.SetParameterFromGUI(1, 0.75);
    EXPECT_TRUE(plug.SetParameterFromHost(1, 0.25));
    plug.log.clear();
    EXPECT_TRUE(plug.SetParameterFromHost(1, 0.75));
    EXPECT_EQ(plug.log, std::vector<std::string>{"change 1"});

    // Whole edits (a menu, a load, a dialog's answer) with a host value
    // between: the host took the first in and holds the second.
    plug.SetParameterFromGUI(0, 0.6, false);
    EXPECT_TRUE(plug.SetParameterFromHost(2, 0.5));
    plug.SetParameterFromGUI(0, 0.8, false);
    plug.log.clear();
    EXPECT_TRUE(plug.SetParameterFromHost(0, 0.6));
    EXPECT_EQ(plug.log, std::vector<std::string>{"change 0"});
    EXPECT_DOUBLE_EQ(plug.GetParam(0)->GetNormalized(), 0.6);

    // Two whole edits in a row, no host value between.
    plug.SetParameterFromGUI(0, 0.2, false);
    plug.SetParameterFromGUI(0, 0.4, false);
    plug.log.clear();
    EXPECT_TRUE(plug.SetParameterFromHost(0, 0.2));
    EXPECT_EQ(plug.log, std::vector<std::string>{"change 0"}) << "the host's undo acts";
    EXPECT_DOUBLE_EQ(plug.GetParam(0)->GetNormalized(), 0.2);
    // A host that passes both back late, in order: the older sets its value
    // for a moment, the newer sets it back.
    plug.SetParameterFromGUI(0, 0.6, false);
    plug.SetParameterFromGUI(0, 0.8, false);
    EXPECT_TRUE(plug.SetParameterFromHost(0, 0.6));
    EXPECT_TRUE(plug.SetParameterFromHost(0, 0.8));
    EXPECT_DOUBLE_EQ(plug.GetParam(0)->GetNormalized(), 0.8);
}

// A button's press and release in the editor, with automation of another
// parameter acting between the two: a host that passes both back late
// passes them in order, and the press acts no second time.
TEST(IPlugBase, AGesturesReportsStayItsEchoesWhateverTheHostDidBetween) {
    RecordingPlug plug;
    plug.SetParameterFromGUI(1, 1.0);
    EXPECT_TRUE(plug.SetParameterFromHost(2, 0.5));
    plug.SetParameterFromGUI(1, 0.0);
    plug.log.clear();
    const IParamChange passedBack[] = {{1, 1.0}, {1, 0.0}};
    plug.ProcessBlock(passedBack, 2, nullptr, 0, nullptr, nullptr, 0, IHostValueSource::kProcess);
    EXPECT_EQ(plug.log, std::vector<std::string>{"process 0"});
    EXPECT_DOUBLE_EQ(plug.GetParam(1)->GetNormalized(), 0.0);
}

// VST 3 hosts set a value through the controller and send it again with a
// block, or the other way round: each acts once, and a direct value (VST 2.4)
// has no second copy.
TEST(IPlugBase, TheSecondCopyOfAHostValueActsNoSecondTime) {
    RecordingPlug plug;
    EXPECT_TRUE(plug.SetParameterFromHost(2, 1.0, IHostValueSource::kController));
    const IParamChange copy[] = {{2, 1.0}};
    plug.ProcessBlock(copy, 1, nullptr, 0, nullptr, nullptr, 0, IHostValueSource::kProcess);
    const IParamChange later[] = {{2, 0.0}};
    plug.ProcessBlock(later, 1, nullptr, 0, nullptr, nullptr, 0, IHostValueSource::kProcess);
    EXPECT_TRUE(plug.SetParameterFromHost(2, 0.0, IHostValueSource::kController));
    const std::vector<std::string> once = {"change 2", "process 0", "change 2", "process 0"};
    EXPECT_EQ(plug.log, once);
    plug.log.clear();
    EXPECT_TRUE(plug.SetParameterFromHost(2, 1.0));
    EXPECT_TRUE(plug.SetParameterFromHost(2, 1.0));
    EXPECT_EQ(plug.log, (std::vector<std::string>{"change 2", "change 2"}));
}

// A plug-in whose idle worker runs; its parameters range over 0..1.
class WorkerPlug : public IPlugBase {
  public:
    WorkerPlug() : IPlugBase(TestConfig()) {
        for (int i = 0; i < kTestParams; ++i) GetParam(i)->InitDouble("p", 0.0, 0.0, 1.0, 0.00001);
        StartIdleWorker();
    }
    ~WorkerPlug() override { StopIdleWorker(); }
};

// A plug-in whose parameter 0 asks for idle work; while the editor's change
// tells the host, an audio thread ends a block (which wakes the worker for
// work asked).
class EditorWorkPlug : public WorkerPlug {
  public:
    void OnParamChange(int paramIdx) override {
        if (paramIdx == 0) AskForIdleWork();
    }
    void OnIdle() override {
        idleThreads.push_back(std::this_thread::get_id());
        idleRuns.fetch_add(1);
    }
    void InformHostOfParamChange(int, double) override {
        std::thread([this] { ProcessBlock(nullptr, 0, nullptr, 0, nullptr, nullptr, 0); }).join();
        // Long enough for a woken worker to have taken the work.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
        while (idleRuns.load() == 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    std::atomic<int> idleRuns{0};
    std::vector<std::thread::id> idleThreads;  // written by one runner at a time
};

// What the editor asks for runs on the editor's thread, within its edit,
// even when an audio block ends (and wakes the idle worker) in between.
TEST(IPlugBase, TheEditorsWorkRunsOnItsThreadWhateverTheAudioThreadWakes) {
    EditorWorkPlug plug;
    plug.SetParameterFromGUI(0, 1.0, false);
    EXPECT_EQ(plug.idleRuns.load(), 1);
    EXPECT_EQ(plug.idleThreads, std::vector<std::thread::id>{std::this_thread::get_id()});
}

// An editor whose host runs it with a real-time policy does no file work
// within its edit: the idle worker does it.
TEST(IPlugBase, ARealtimeEditorsWorkRunsOnTheIdleWorker) {
    EditorWorkPlug plug;
    if (!realtime_policy::MakeThisThreadRealtime()) GTEST_SKIP() << realtime_policy::kRefused;
    plug.SetParameterFromGUI(0, 1.0, false);
    const int runsWithinTheEdit = plug.idleRuns.load();
    realtime_policy::MakeThisThreadNormal();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (plug.idleRuns.load() == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(plug.idleRuns.load(), 1) << "the worker ran it once";
    EXPECT_EQ(runsWithinTheEdit, 0);
    EXPECT_NE(plug.idleThreads.front(), std::this_thread::get_id());
}

TEST(IPlugBase, HostChangesIgnoreNonFiniteValuesAndUnknownIndices) {
    RecordingPlug plug;
    plug.GetParam(0)->Set(0.25);
    EXPECT_FALSE(plug.SetParameterFromHost(0, std::numeric_limits<double>::quiet_NaN()));
    EXPECT_FALSE(plug.SetParameterValueFromHost(0, std::numeric_limits<double>::infinity()));
    EXPECT_FALSE(plug.SetParameterFromHost(kTestParams, 0.5));
    plug.SetParameterFromGUI(0, std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(plug.GetParam(0)->Value(), 0.25);
    EXPECT_TRUE(plug.log.empty());
    EXPECT_TRUE(plug.SetParameterFromHost(0, 1.0));
    EXPECT_EQ(plug.GetParam(0)->Value(), 1.0);
}

// The idle worker, already running, takes the request the host's main
// thread has just made, before the main thread's call goes to run it: the
// call still returns only once that run is done, so a host that reads the
// values back finds them loaded.
class TakenRequestPlug : public WorkerPlug {
  public:
    void OnParamChange(int paramIdx) override {
        AskForIdleWork();
        if (paramIdx != 1) return;
        // The main thread's request: the worker, let go of its first run,
        // takes this one before the call returns to run it.
        firstRunMayEnd.store(true);
        while (!secondRunBegun.load()) std::this_thread::yield();
    }
    void OnIdle() override {
        if (runs.fetch_add(1) == 0) {
            while (!firstRunMayEnd.load()) std::this_thread::yield();
            return;
        }
        secondRunBegun.store(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        secondRunDone.store(true);
    }

    std::atomic<int> runs{0};
    std::atomic<bool> firstRunMayEnd{false}, secondRunBegun{false}, secondRunDone{false};
};

TEST(IPlugBase, AHostCallReturnsOnceTheRunThatTookItsRequestIsDone) {
    TakenRequestPlug plug;
    // An audio thread's request: the worker runs it and waits there.
    std::thread([&] { plug.SetParameterFromHost(0, 1.0); }).join();
    while (plug.runs.load() == 0) std::this_thread::yield();
    ASSERT_TRUE(plug.SetParameterFromHost(1, 1.0));
    EXPECT_TRUE(plug.secondRunDone.load()) << "the call returned while its request was still being run";
}

// A load that an audio thread asked for runs long on the worker (a slow
// disk); a host call on the main thread that asked for nothing meanwhile
// returns at once instead of waiting for it.
class LongRunPlug : public WorkerPlug {
  public:
    void OnParamChange(int paramIdx) override {
        if (paramIdx == 0) AskForIdleWork();
    }
    void OnIdle() override {
        runs.fetch_add(1);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!release.load() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        finished.store(true);
    }

    std::atomic<int> runs{0};
    std::atomic<bool> release{false}, finished{false};
};

TEST(IPlugBase, AHostCallThatAskedForNothingNeverWaitsForTheWorker) {
    LongRunPlug plug;
    std::thread([&] { plug.SetParameterFromHost(0, 1.0); }).join();
    while (plug.runs.load() == 0) std::this_thread::yield();
    ASSERT_TRUE(plug.SetParameterFromHost(1, 1.0));
    EXPECT_FALSE(plug.finished.load()) << "the call waited for a run it did not ask for";
    plug.release.store(true);
}

// A block with no load waiting asks the system nothing about its thread
// (its kernel id, its scheduling policy): not on a thread that got an ended
// main thread's pthread_t, nor on the living main thread (a host's bounce).
TEST(IPlugBase, ABlockWithNoWorkWaitingAsksTheSystemNothingAboutItsThread) {
    constexpr int kBlocks = 10;
    const auto queriesOfBlocks = [](RecordingPlug& plug) {
        const long before = tThreadQueries;
        for (int i = 0; i < kBlocks; ++i) plug.ProcessBlock(nullptr, 0, nullptr, 0, nullptr, nullptr, 16);
        return tThreadQueries - before;
    };
    RecordingPlug plug;
    EXPECT_EQ(queriesOfBlocks(plug), 0) << "the living main thread";
    std::thread::id ended;
    std::thread([&] {
        plug.NameMainThread();
        ended = std::this_thread::get_id();
    }).join();
    bool sameId = false;
    long queries = -1;
    std::thread([&] {
        sameId = std::this_thread::get_id() == ended;
        queries = queriesOfBlocks(plug);
    }).join();
    ASSERT_TRUE(sameId) << "the new thread did not get the ended thread's pthread_t";
    EXPECT_EQ(queries, 0) << "an audio thread with an ended main thread's pthread_t";
}

TEST(IPlugBase, BlockAppliesChangesThenMidiThenAudio) {
    RecordingPlug plug;
    const IParamChange changes[] = {{2, 1.0}};
    const IMidiMsg msgs[] = {IMidiMsg(0, 0x90, 60, 100), IMidiMsg(3, 0x90, 61, 100)};
    double in[2][4] = {}, out[2][4] = {};
    double* inPtrs[2] = {in[0], in[1]};
    double* outPtrs[2] = {out[0], out[1]};
    plug.ProcessBlock(changes, 1, msgs, 2, inPtrs, outPtrs, 4);
    const std::vector<std::string> expected = {"change 2", "midi 60", "midi 61", "process 4"};
    EXPECT_EQ(plug.log, expected);
    plug.log.clear();
    plug.ProcessBlock(nullptr, 0, nullptr, 0, inPtrs, outPtrs, -5);
    EXPECT_EQ(plug.log, std::vector<std::string>{"process 0"});
}

TEST(IPlugBase, SinglePrecisionBlocksConvertAndSplitLongBlocks) {
    RecordingPlug plug;
    plug.SetBlockSize(4);
    float in[2][10], out[2][10];
    for (int i = 0; i < 10; ++i) in[0][i] = in[1][i] = 0.25f * static_cast<float>(i);
    float* inPtrs[2] = {in[0], in[1]};
    float* outPtrs[2] = {out[0], out[1]};
    plug.ProcessBlockFloat(nullptr, 0, nullptr, 0, inPtrs, outPtrs, 10);
    for (int i = 0; i < 10; ++i) EXPECT_FLOAT_EQ(out[1][i], 0.5f * static_cast<float>(i) + 1.0f) << i;
    const std::vector<std::string> pieces = {"process 4", "process 4", "process 2"};
    EXPECT_EQ(plug.log, pieces);

    // Missing host inputs read as silence.
    plug.ProcessBlockFloat(nullptr, 0, nullptr, 0, nullptr, outPtrs, 3);
    EXPECT_FLOAT_EQ(out[0][2], 1.0f);
}

TEST(PluginLock, IsReentrantOnOneThread) {
    PluginLock lock;
    PluginLockGuard outer(lock);
    PluginLockGuard inner(lock);
    bool takenElsewhere = true;
    std::thread t([&] {
        takenElsewhere = lock.try_lock();
        if (takenElsewhere) lock.unlock();
    });
    t.join();
    EXPECT_FALSE(takenElsewhere);
}

TEST(IPlugHeadless, SchedulesEventsIntoTheBlockThatHoldsTheirFrame) {
    auto owned = std::make_unique<RecordingPlug>();
    RecordingPlug* plug = owned.get();
    IPlugHeadless host(std::move(owned));
    ASSERT_TRUE(host.Setup(48000.0, 64));
    host.ScheduleMidi(100, IMidiMsg(0, 0x90, 1, 1));
    host.ScheduleMidi(10, IMidiMsg(0, 0x90, 2, 1));
    host.ScheduleMidi(100, IMidiMsg(0, 0x90, 3, 1));
    plug->log.clear();
    ASSERT_TRUE(host.ProcessBlock(64));
    ASSERT_TRUE(host.ProcessBlock(64));
    const std::vector<std::string> expected = {"midi 2", "process 64", "midi 1", "midi 3", "process 64"};
    EXPECT_EQ(plug->log, expected);
    EXPECT_EQ(host.GetPosition(), 128);
    EXPECT_FALSE(host.ProcessBlock(65));  // beyond the set-up block size
    EXPECT_FALSE(host.Setup(std::numeric_limits<double>::quiet_NaN(), 64));

    IPlugHeadless empty(nullptr);
    EXPECT_FALSE(empty.IsValid());
    EXPECT_FALSE(empty.ProcessBlock(16));
}

}  // namespace
