// The preset commands of the built VST 3 module with its editor never
// opened, as a host drives them: set through the controller on the host's
// main thread, the preset is in place when the call returns; sent with a
// real-time block, the block only asks and the plug-in's own thread loads it
// a moment later, while the audio thread allocates nothing, locks nothing but
// the plug-in's lock, touches no file and calls nothing of the host, which
// learns the loaded values from a later block's output parameter changes; in
// an offline block the preset loads inside the call. A controller call on a
// host thread that is not the UI thread hands the load over too, and a state
// restore stands against a load under way.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>

#include "PresetThreads.h"
#include "plugin/FileHarness.h"
#include "vst3/Vst3TestHost.h"

using namespace Steinberg;
using namespace Steinberg::Vst;
using preset_threads::EntryCutoff;

namespace {

double Number(int n) { return realtime_scenario::Normalized(Param::PresetSelector, n); }

double Ms(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// The parameters whose value in `state` (a component state: each value a
// little-endian double in index order) differs from `other`'s.
int ValuesDiffering(const std::vector<uint8_t>& state, const std::vector<uint8_t>& other) {
    int differing = 0;
    for (int i = 0; i < kernel_params::kNumParams; ++i) {
        double a = 0.0, b = 0.0;
        std::memcpy(&a, state.data() + i * sizeof(double), sizeof a);
        std::memcpy(&b, other.data() + i * sizeof(double), sizeof b);
        if (a != b) ++differing;
    }
    return differing;
}

class Vst3PresetThreads : public ::testing::Test {
  protected:
    void SetUp() override {
        preset_threads::WriteEntries(home);
        ASSERT_NO_FATAL_FAILURE(StartVoxtrelInstance(factory, host, 48000.0, 64));
    }
    void TearDown() override {
        host.reset();
        if (factory != nullptr) factory->release();
    }

    double Cutoff() const { return host->Value(Param::FilterCutoff_A); }
    bool Holds(int n) const { return std::fabs(Cutoff() - EntryCutoff(n)) < 1e-6; }
    int Mismatches(int n) const {
        return preset_threads::Mismatches(n, [&](int i) { return host->Value(static_cast<ParamID>(i)); });
    }
    // True when the output parameter changes told the host entry n's cutoff.
    bool ReportedEntry(int n) const {
        const auto reported = host->Reported();
        return std::any_of(reported.begin(), reported.end(), [&](const auto& r) {
            return r.first == Param::FilterCutoff_A && std::fabs(r.second - EntryCutoff(n)) < 1e-6;
        });
    }

    TemporaryHome home;
    IPluginFactory* factory = nullptr;
    std::unique_ptr<Vst3TestHost> host;
};

}  // namespace

TEST_F(Vst3PresetThreads, ThroughTheControllerThePresetIsInPlaceWhenTheCallReturns) {
    IEditController* controller = host->Controller();
    controller->setParamNormalized(Param::PresetSelector, Number(2));
    EXPECT_EQ(Mismatches(2), 0) << "of " << preset_threads::StoredCount();
    preset_threads::ExpectStepsLoadAtOnce(
        [&](int button, double v) { controller->setParamNormalized(static_cast<ParamID>(button), v); },
        [&](int n) { return Holds(n); });
    // As a host does, the same values then come with a block: each acted
    // once, so entry 1 stays and the current number is still 1 (a step
    // forward loads entry 2).
    host->Change(Param::PresetSelector, 0, Number(2));
    host->Change(Param::PresetBackward, 0, 0.0);
    host->Process(64);
    EXPECT_TRUE(Holds(1));
    controller->setParamNormalized(Param::PresetForward, 1.0);
    EXPECT_TRUE(Holds(2));
}

TEST_F(Vst3PresetThreads, FromARealtimeBlockThePluginsOwnThreadLoads) {
    // The host's own work around process() allocates and locks: only the
    // plug-in's call is watched.
    realtime_scenario::AudioThreadWatch watch;
    host->aroundProcess = [&watch](bool entering) { entering ? watch.Arm() : watch.Disarm(); };
    preset_threads::AudioLoop audio([&] { host->Process(64); }, false);
    const auto change = [&](int param, double value) {
        return [this, param, value] { host->Change(static_cast<ParamID>(param), 0, value); };
    };
    struct Request {
        const char* name;
        std::vector<std::function<void()>> blocks;
        int entry;
    };
    const std::vector<Request> requests = {
        {"number 104", {change(Param::PresetSelector, Number(104))}, 104},
        {"number 2", {change(Param::PresetSelector, Number(2))}, 2},
        {"forward", {change(Param::PresetForward, 1.0), change(Param::PresetForward, 0.0)}, 3},
        {"backward", {change(Param::PresetBackward, 1.0), change(Param::PresetBackward, 0.0)}, 2},
        {"backward again", {change(Param::PresetBackward, 1.0), change(Param::PresetBackward, 0.0)}, 1},
    };
    audio.Ask([] {});
    audio.Flush();
    for (const Request& r : requests) {
        for (const auto& block : r.blocks) audio.Ask(block);
        const auto took = preset_threads::WaitUntil([&] { return Holds(r.entry); });
        EXPECT_GE(took.count(), 0) << r.name << ": not loaded within 2 s";
        std::printf("[ figures ] VST 3 %s: loaded %lld ms after it was asked\n", r.name,
                    static_cast<long long>(took.count()));
        EXPECT_GE(preset_threads::WaitUntil([&] { return ReportedEntry(r.entry); }).count(), 0)
            << r.name << ": the host learns the loaded values from a block's output changes";
    }
    audio.Stop();
    std::printf("[ figures ] longest request and block on the audio thread: %.3f ms\n",
                std::chrono::duration<double, std::milli>(audio.Longest()).count());
    host->aroundProcess = nullptr;
    EXPECT_EQ(watch.files.Total(), 0) << watch.files.Describe();
    EXPECT_EQ(watch.allocations, 0);
    EXPECT_EQ(watch.mallocs, 0);
    EXPECT_LE(watch.mutexes.size(), 1u) << "the plug-in's lock, and no other";
    for (const HostCall& c : host->handler.Calls())
        EXPECT_NE(c.thread, audio.Id()) << "a call into the host from the audio thread";
}

TEST_F(Vst3PresetThreads, OfflineTheBlockLoadsInsideTheCall) {
    host->processMode = kOffline;
    for (int n : {2, 104, 3}) {
        host->Change(Param::PresetSelector, 0, Number(n));
        host->Process(64);
        EXPECT_TRUE(Holds(n)) << n;
        EXPECT_TRUE(ReportedEntry(n)) << n << ": told in the same block";
    }
}

// ------------------------------------------------------------------ a lane holding a number

namespace {

struct LaneMode {
    const char* name;
    int32 processMode;
};

void PrintTo(const LaneMode& mode, std::ostream* out) { *out << mode.name; }

class Vst3PresetLane : public Vst3PresetThreads, public ::testing::WithParamInterface<LaneMode> {
  protected:
    void NewHost() {
        host = std::make_unique<Vst3TestHost>(factory);
        ASSERT_EQ(host->Start(48000.0, 64), kResultOk);
        host->processMode = GetParam().processMode;
    }
    preset_threads::LaneHost Lane() {
        return {[this] { host->Change(Param::PresetSelector, 0, Number(preset_threads::kLaneNumber)); },
                [this] { host->NoteOn(0, 48, 100.0f / 127.0f); }, [this] { return host->Process(64); },
                [this] { return std::fabs(Cutoff() - preset_threads::kLaneCutoff) < 1e-6; }};
    }
    // A value set through the controller on the main thread is loaded in its
    // call, after any load still under way on the plug-in's thread.
    void AfterEveryLoad() { host->Controller()->setParamNormalized(Param::PresetSelector, Number(3)); }
};

}  // namespace

// A host sends an automation lane's value with every block. The number the
// lane holds loads once, and a note held meanwhile sounds as it does when
// the number came once.
TEST_P(Vst3PresetLane, TheNumberLoadsOnceAndTheNoteSoundsOn) {
    host->processMode = GetParam().processMode;
    preset_threads::ExpectTheNumberLoadsOnceAndTheNoteSoundsOn(
        home, Lane(), [this] { AfterEveryLoad(); }, [this] { NewHost(); }, "VST 3", GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(Modes, Vst3PresetLane,
                         ::testing::Values(LaneMode{"real time", kRealtime}, LaneMode{"offline", kOffline}),
                         [](const auto& info) {
                             return std::string(info.param.processMode == kRealtime ? "Realtime" : "Offline");
                         });

// What else the host sends between the lane's values: a step, another
// number, a restored state makes the lane's next value load again; nothing
// else does. The values come with blocks, offline, so each is in place when
// its block returns.
TEST_F(Vst3PresetThreads, TheLanesNumberLoadsAgainOnlyAfterAnotherLoad) {
    const std::vector<uint8_t> saved = host->SaveComponentState();
    for (const preset_threads::LaneSequence& sequence : preset_threads::LaneSequences()) {
        host = std::make_unique<Vst3TestHost>(factory);
        ASSERT_EQ(host->Start(48000.0, 64), kResultOk);
        host->processMode = kOffline;
        FileOpenCounter opens(home.PresetsFolder());
        for (const preset_threads::LaneStep step : sequence.steps) {
            switch (step) {
                case preset_threads::LaneStep::kNumber2:
                    host->Change(Param::PresetSelector, 0, Number(2));
                    break;
                case preset_threads::LaneStep::kNumber30:
                    host->Change(Param::PresetSelector, 0, Number(30));
                    break;
                case preset_threads::LaneStep::kForward:
                    host->Change(Param::PresetForward, 0, 1.0);
                    host->Process(64);
                    host->Change(Param::PresetForward, 0, 0.0);
                    break;
                case preset_threads::LaneStep::kRestore:
                    ASSERT_EQ(host->RestoreComponentState(saved), kResultOk);
                    break;
            }
            host->Process(64);
        }
        EXPECT_EQ(opens.Count(), sequence.loads) << sequence.name;
    }
}

// A host that renders on a pool of 16 normal-priority threads in turn; one
// of them sets the preset number through the controller before its block (a
// script, a generic control on a worker thread). None of them is the UI
// thread, so none reads a file: the plug-in's own thread loads the preset.
TEST_F(Vst3PresetThreads, APoolOfHostThreadsNeverReadsAFile) {
    IEditController* controller = host->Controller();
    preset_threads::ExpectAPoolNeverReadsAFile(
        "VST 3", [&] { controller->setParamNormalized(Param::PresetSelector, Number(2)); },
        [&] { host->Process(64); }, [&] { return Holds(2); }, [&] { return Mismatches(2); });
}

// A block asks for entry 3 and the plug-in's thread starts reading it, on a
// slow disk; meanwhile the host restores a saved state (an undo, a host
// preset, an A/B compare). The restore is newer: it stands when setState
// returns and after the read has long ended, in the values, what the host
// reads and the sound. A load asked for after it acts as usual.
TEST_F(Vst3PresetThreads, AStateRestoreStandsAgainstALoadUnderWay) {
    IEditController* controller = host->Controller();
    ASSERT_EQ(controller->setParamNormalized(Param::FilterCutoff_A, 0.777), kResultOk);
    const std::vector<uint8_t> saved = host->SaveComponentState();
    const auto differing = [&] { return ValuesDiffering(host->SaveComponentState(), saved); };
    const auto valuesRead = [&] {
        int wrong = 0;
        for (int i = 0; i < kernel_params::kNumParams; ++i) {
            double plain = 0.0;
            std::memcpy(&plain, saved.data() + i * sizeof(double), sizeof plain);
            const kernel_params::ParamInfo& p = kernel_params::kParamInfos[i];
            if (std::fabs(host->Value(static_cast<ParamID>(i)) -
                          (plain - p.minimum) / (p.maximum - p.minimum)) > 1e-9)
                ++wrong;
        }
        return wrong;
    };
    {
        SlowPluginReads slowDisk(300);
        const long readsBefore = slowDisk.Begun();
        std::thread([&] {
            host->Change(Param::PresetSelector, 0, Number(3));
            host->Process(64);
        }).join();
        ASSERT_GE(preset_threads::WaitUntil([&] { return slowDisk.Begun() > readsBefore; }).count(), 0)
            << "the plug-in's thread never read";
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(host->RestoreComponentState(saved), kResultOk);
        const auto restoreTook = std::chrono::steady_clock::now() - start;
        const int atReturn = differing();
        EXPECT_EQ(atReturn, 0) << "values that are not the restored ones when setState returns";
        EXPECT_EQ(valuesRead(), 0) << "as the host reads them";
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const int later = differing();
        EXPECT_EQ(later, 0) << "values that are not the restored ones 500 ms later";
        EXPECT_EQ(valuesRead(), 0) << "as the host reads them, 500 ms later";
        std::printf(
            "[ figures ] VST 3 restore during a slow load: setState took %.1f ms; values not restored: "
            "%d at return, %d 500 ms later\n",
            Ms(restoreTook), atReturn, later);
    }
    // The sound is the restored state's: as an instance given the same state.
    const auto rmsOfANote = [](Vst3TestHost& h) { return RmsOfANote(h, 64, 320); };
    Vst3TestHost fresh(factory);
    ASSERT_EQ(fresh.Start(48000.0, 64), kResultOk);
    ASSERT_EQ(fresh.RestoreComponentState(saved), kResultOk);
    EXPECT_NEAR(20.0 * std::log10(rmsOfANote(*host) / rmsOfANote(fresh)), 0.0, 0.5)
        << "the sound is the restored state's";
    // A load asked for after the restore acts.
    std::thread([&] {
        host->Change(Param::PresetSelector, 0, Number(2));
        host->Process(64);
    }).join();
    EXPECT_GE(preset_threads::WaitUntil([&] { return Holds(2); }).count(), 0) << "a later load";
}

// ------------------------------------------------------------------ threads that come and go

namespace {

class Vst3AskingThread : public Vst3PresetThreads,
                         public ::testing::WithParamInterface<preset_threads::ThreadCase> {};

// The view of a VST 3 editor lives on the host's UI thread, the thread that
// made the instance: the cases of a thread that opened the instance.
std::vector<preset_threads::ThreadCase> Vst3ThreadCases() {
    std::vector<preset_threads::ThreadCase> cases;
    for (const preset_threads::ThreadCase& c : preset_threads::ThreadCases())
        if (c.asking != preset_threads::AskingThread::kAfterAnEditor) cases.push_back(c);
    return cases;
}

}  // namespace

// The host makes and initialises the instance on a loader thread that then
// ends; its audio thread gets that thread's id and sends the preset number
// with a real-time block. It is an audio thread all the same: it reads no
// file, and the plug-in's own thread loads the preset. So does the living
// thread that made the instance once it runs with a real-time policy.
TEST_P(Vst3AskingThread, ReadsNoFileAndThePresetLoads) {
    const preset_threads::ThreadCase& c = GetParam();
    const auto before = [&] {
        host = std::make_unique<Vst3TestHost>(factory);
        EXPECT_EQ(host->Start(48000.0, 64), kResultOk);
    };
    const auto ask = [&] {
        host->Change(Param::PresetSelector, 0, Number(2));
        host->Process(64);
    };
    const preset_threads::AskingRun run = preset_threads::RunAskingThread(c, before, ask);
    preset_threads::ExpectTheAskingThreadReadsNoFile("VST 3", c, run, [&] { return Holds(2); });
}

INSTANTIATE_TEST_SUITE_P(Table, Vst3AskingThread, ::testing::ValuesIn(Vst3ThreadCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------------------ loads close together, then the host

namespace {

class Vst3LoadsThenHost : public Vst3PresetThreads,
                          public ::testing::WithParamInterface<preset_threads::LoadsThenHostCase> {};

// As a host does: each value through the controller, then all of them again
// with a block.
void SetAsAHostDoes(Vst3TestHost& h, const std::vector<std::pair<int, double>>& settings) {
    for (const auto& [i, v] : settings) h.Controller()->setParamNormalized(static_cast<ParamID>(i), v);
    for (const auto& [i, v] : settings) h.Change(static_cast<ParamID>(i), 0, v);
    h.Process(64);
}

}  // namespace

// Two loads apply with no host value acting between them, then the host
// resets every parameter or undoes the second load: every parameter holds
// what the host set, as on an instance that never loaded.
TEST_P(Vst3LoadsThenHost, EveryValueIsTheHosts) {
    const preset_threads::LoadsThenHostCase& c = GetParam();
    preset_threads::WriteFirstLoadEntry(home);
    const preset_threads::LoadsHost loads{
        [&](int n) {
            host->Change(Param::PresetSelector, 0, Number(n));
            host->Process(64);
        },
        [&](int n) { host->Controller()->setParamNormalized(Param::PresetSelector, Number(n)); },
        [&] { host->Process(64); }, [&](int n) { return Mismatches(n) == 0; },
        [&](const auto& settings) { SetAsAHostDoes(*host, settings); }};
    ASSERT_NO_FATAL_FAILURE(preset_threads::RunLoadsThenHost(loads, c.loads, c.move));
    Vst3TestHost fresh(factory);
    ASSERT_EQ(fresh.Start(48000.0, 64), kResultOk);
    SetAsAHostDoes(fresh, preset_threads::HostSettings(c.move));
    preset_threads::ExpectEveryValueIsTheHosts(
        "VST 3", c, [&](int i) { return host->Value(static_cast<ParamID>(i)); },
        [&](int i) { return fresh.Value(static_cast<ParamID>(i)); });
}

INSTANTIATE_TEST_SUITE_P(Table, Vst3LoadsThenHost, ::testing::ValuesIn(preset_threads::LoadsThenHostCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// A host that passes every value the plug-in reported back into a block,
// 1 to 50 blocks late, while its lane steps from one preset number to
// another and holds it: the last preset stands, loaded once.
TEST_F(Vst3PresetThreads, LateEchoesEndOnTheLastPresetWithNoExtraLoad) {
    size_t seen = 0;
    preset_threads::ExpectLateEchoesEndOnTheLastPreset(
        home, "VST 3",
        [&] {
            host = std::make_unique<Vst3TestHost>(factory);
            EXPECT_EQ(host->Start(48000.0, 64), kResultOk);
            seen = 0;
        },
        [&] {
            return preset_threads::EchoingHost{
                [&](int param, double value) { host->Change(static_cast<ParamID>(param), 0, value); },
                [&] { host->Process(64); },
                [&] {
                    const auto reported = host->Reported();
                    std::vector<std::pair<int, double>> reports;
                    for (; seen < reported.size(); ++seen)
                        reports.emplace_back(static_cast<int>(reported[seen].first), reported[seen].second);
                    return reports;
                }};
        },
        [&](int n) { return Mismatches(n); });
}
