// The preset commands of the built VST 2.4 library with its editor never
// opened, as a host drives them from each of its threads: from the main
// thread the preset is in place when the call returns; from the audio thread
// the call only asks, and the plug-in's own thread loads it a moment later,
// while the audio thread allocates nothing, locks nothing but the plug-in's
// lock, touches no file and calls nothing of the host for it; an offline
// block loads inside the call. The same holds for a host that renders on a
// pool of many threads. A host whose time callback takes a lock of its own
// never deadlocks with the plug-in. And once the host closes the plug-in it
// is told nothing more, and the close waits for every call still inside.

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <future>
#include <mutex>
#include <thread>

#include "PresetThreads.h"
#include "Vst2TestHost.h"
#include "plugin/FileHarness.h"

using namespace vst2;
using preset_threads::EntryCutoff;

namespace {

float Number(int n) { return static_cast<float>(realtime_scenario::Normalized(Param::PresetSelector, n)); }

// One 64-frame block through the 32-bit call, with buffers on the stack.
void Block64(AEffect* effect) {
    std::array<float, 64> inL{}, inR{}, outL{}, outR{};
    float* in[2] = {inL.data(), inR.data()};
    float* out[2] = {outL.data(), outR.data()};
    effect->processReplacing(effect, in, out, 64);
}

class Vst2PresetThreads : public ::testing::Test {
  protected:
    void SetUp() override {
        preset_threads::WriteEntries(home);
        ASSERT_NO_FATAL_FAILURE(StartVoxtrelInstance(host, 48000.0, 64));
    }
    void TearDown() override { host.reset(); }

    double Cutoff() const { return host->Parameter(Param::FilterCutoff_A); }
    int Mismatches(int n) const {
        return preset_threads::Mismatches(n, [&](int i) { return static_cast<double>(host->Parameter(i)); });
    }
    bool Holds(int n) const { return std::fabs(Cutoff() - EntryCutoff(n)) < 1e-6; }

    TemporaryHome home;
    std::optional<Vst2TestHost> host;
};

}  // namespace

TEST_F(Vst2PresetThreads, FromTheMainThreadThePresetIsInPlaceWhenTheCallReturns) {
    host->SetParameter(Param::PresetSelector, Number(2));
    EXPECT_EQ(Mismatches(2), 0) << "of " << preset_threads::StoredCount();
    preset_threads::ExpectStepsLoadAtOnce(
        [&](int button, double v) { host->SetParameter(button, static_cast<float>(v)); },
        [&](int n) { return Holds(n); });
    // The host heard of the loaded values, from this thread.
    const std::vector<HostAutomation> told = host->Automations();
    EXPECT_TRUE(std::any_of(told.begin(), told.end(), [](const HostAutomation& a) {
        return a.opcode == audioMasterAutomate && a.index == Param::FilterCutoff_A &&
               std::fabs(a.value - static_cast<float>(EntryCutoff(1))) < 1e-6f;
    }));
}

// Automation on the audio thread, blocks running back to back: each preset
// asked for is in place within a generous bound, and the audio thread did no
// file work and told the host nothing for it. A MIDI program change passed on
// as effSetProgram on the audio thread, while a load is waiting, runs nothing
// there either.
TEST_F(Vst2PresetThreads, FromTheAudioThreadThePluginsOwnThreadLoads) {
    AEffect* effect = host->Effect();
    std::vector<float> audio(4 * 64);
    preset_threads::AudioLoop audioThread([&] {
        float* in[2] = {&audio[0], &audio[64]};
        float* out[2] = {&audio[128], &audio[192]};
        effect->processReplacing(effect, in, out, 64);
    });
    const auto set = [&](int param, float value) {
        return [effect, param, value] { effect->setParameter(effect, param, value); };
    };
    struct Request {
        const char* name;
        std::vector<std::function<void()>> blocks;  // one request per block
        int entry;
    };
    const std::vector<Request> requests = {
        {"number 104", {set(Param::PresetSelector, Number(104))}, 104},
        {"number 2", {set(Param::PresetSelector, Number(2))}, 2},
        {"forward", {set(Param::PresetForward, 1.0f), set(Param::PresetForward, 0.0f)}, 3},
        {"backward", {set(Param::PresetBackward, 1.0f), set(Param::PresetBackward, 0.0f)}, 2},
        {"number 1, then a program change",
         {[effect] {
             effect->setParameter(effect, Param::PresetSelector, Number(1));
             effect->dispatcher(effect, effSetProgram, 0, 0, nullptr, 0.0f);
         }},
         1},
    };
    // The host has been playing for a while: its thread has run blocks.
    audioThread.Ask([] {});
    audioThread.Flush();
    for (const Request& r : requests) {
        for (const auto& block : r.blocks) audioThread.Ask(block);
        const auto took = preset_threads::WaitUntil([&] { return Holds(r.entry); });
        EXPECT_GE(took.count(), 0) << r.name << ": not loaded within 2 s";
        std::printf("[ figures ] VST 2.4 %s: loaded %lld ms after it was asked\n", r.name,
                    static_cast<long long>(took.count()));
    }
    audioThread.Stop();
    std::printf("[ figures ] longest request and block on the audio thread: %.3f ms\n",
                std::chrono::duration<double, std::milli>(audioThread.Longest()).count());
    const realtime_scenario::AudioThreadWatch& watch = audioThread.Watch();
    EXPECT_EQ(watch.files.Total(), 0) << watch.files.Describe();
    EXPECT_EQ(watch.allocations, 0);
    EXPECT_EQ(watch.mallocs, 0);
    EXPECT_LE(watch.mutexes.size(), 1u) << "the plug-in's lock, and no other";
    // The worker tells the host right after it has applied a load.
    const auto toldEntryOne = [&] {
        const std::vector<HostAutomation> told = host->Automations();
        return std::any_of(told.begin(), told.end(), [](const HostAutomation& a) {
            return a.opcode == audioMasterAutomate && a.index == Param::FilterCutoff_A &&
                   std::fabs(a.value - static_cast<float>(EntryCutoff(1))) < 1e-6f;
        });
    };
    EXPECT_GE(preset_threads::WaitUntil(toldEntryOne).count(), 0) << "the host heard of the loaded values";
    // Told after the whole entry is applied: every value is in place.
    EXPECT_EQ(Mismatches(1), 0);
    const std::vector<HostAutomation> told = host->Automations();
    EXPECT_EQ(std::count_if(told.begin(), told.end(),
                            [&](const HostAutomation& a) { return a.thread == audioThread.Id(); }),
              0)
        << "calls into the host from the audio thread";
}

// Offline (the host answers the process level with offline), a value that
// waits on the audio thread is loaded inside the next block's call.
TEST_F(Vst2PresetThreads, OfflineTheBlockLoadsInsideTheCall) {
    host->ProcessFloat(64);  // this thread plays the host's audio thread
    host->processLevel = kVstProcessLevelOffline;
    for (int n : {2, 104, 3}) {
        host->SetParameter(Param::PresetSelector, Number(n));
        host->ProcessFloat(64);
        EXPECT_TRUE(Holds(n)) << n;
    }
}

// While the audio thread is inside the host's time callback, which waits for
// a lock the host's main thread holds, the main thread's calls finish: the
// plug-in calls the host with none of its locks held.
TEST_F(Vst2PresetThreads, TheMainThreadIsNeverKeptWaitingByATimeCallback) {
    std::mutex hostLock;
    std::atomic<bool> inTimeCallback{false};
    host->duringTimeRequest = [&] {
        inTimeCallback.store(true);
        std::lock_guard<std::mutex> wait(hostLock);
        inTimeCallback.store(false);
    };
    std::unique_lock<std::mutex> held(hostLock);
    std::thread audio([&] { host->ProcessFloat(64); });
    ASSERT_GE(preset_threads::WaitUntil([&] { return inTimeCallback.load(); }).count(), 0);
    auto calls = std::async(std::launch::async, [&] {
        int finished = 0;
        for (int i = 0; i < 5; ++i) {
            host->Parameter(Param::FilterCutoff_A);
            host->Text(effGetParamDisplay, Param::FilterCutoff_A, kVstMaxParamStrLen);
            ++finished;
        }
        return finished;
    });
    const bool finished = calls.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
    held.unlock();  // whatever happened, let the audio thread go
    audio.join();
    EXPECT_TRUE(finished) << "the main thread waited for the audio thread inside the host";
    EXPECT_EQ(calls.get(), 5);
    host->duringTimeRequest = nullptr;
}

// ------------------------------------------------------------------ a lane holding a number

namespace {

struct LaneMode {
    const char* name;
    int32_t processLevel;  // the host's answer to the process level
};

void PrintTo(const LaneMode& mode, std::ostream* out) { *out << mode.name; }

class Vst2PresetLane : public Vst2PresetThreads, public ::testing::WithParamInterface<LaneMode> {
  protected:
    preset_threads::LaneHost Lane() {
        return {[this] { host->SetParameter(Param::PresetSelector, Number(preset_threads::kLaneNumber)); },
                [this] { host->Midi(0, 0x90, 48, 100); }, [this] { return host->ProcessFloat(64); },
                [this] { return std::fabs(Cutoff() - preset_threads::kLaneCutoff) < 1e-6; }};
    }
    // Any load still under way on the plug-in's thread ends before a value
    // set from the main thread is loaded in its call.
    void AfterEveryLoad() { host->SetParameter(Param::PresetSelector, Number(3)); }
    void NewHost() {
        ASSERT_NO_FATAL_FAILURE(StartVoxtrelInstance(host, 48000.0, 64));
        host->processLevel = GetParam().processLevel;
    }
};

}  // namespace

// A host sends an automation lane's value with every block. The number the
// lane holds loads once, and a note held meanwhile sounds as it does when
// the number came once.
TEST_P(Vst2PresetLane, TheNumberLoadsOnceAndTheNoteSoundsOn) {
    host->processLevel = GetParam().processLevel;
    preset_threads::ExpectTheNumberLoadsOnceAndTheNoteSoundsOn(
        home, Lane(), [this] { AfterEveryLoad(); }, [this] { NewHost(); }, "VST 2.4", GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(Modes, Vst2PresetLane,
                         ::testing::Values(LaneMode{"real time", 0},
                                           LaneMode{"offline", kVstProcessLevelOffline}),
                         [](const auto& info) {
                             return std::string(info.param.processLevel == 0 ? "Realtime" : "Offline");
                         });

// What else the host sends between the lane's values: a step, another
// number, a restored session (every value set again) makes the lane's next
// value load again; nothing else does.
TEST_F(Vst2PresetThreads, TheLanesNumberLoadsAgainOnlyAfterAnotherLoad) {
    std::vector<float> saved(static_cast<size_t>(host->Effect()->numParams));
    for (size_t i = 0; i < saved.size(); ++i) saved[i] = host->Parameter(static_cast<int32_t>(i));
    for (const preset_threads::LaneSequence& sequence : preset_threads::LaneSequences()) {
        ASSERT_NO_FATAL_FAILURE(StartVoxtrelInstance(host, 48000.0, 64));
        FileOpenCounter opens(home.PresetsFolder());
        for (const preset_threads::LaneStep step : sequence.steps) {
            switch (step) {
                case preset_threads::LaneStep::kNumber2:
                    host->SetParameter(Param::PresetSelector, Number(2));
                    break;
                case preset_threads::LaneStep::kNumber30:
                    host->SetParameter(Param::PresetSelector, Number(30));
                    break;
                case preset_threads::LaneStep::kForward:
                    host->SetParameter(Param::PresetForward, 1.0f);
                    host->SetParameter(Param::PresetForward, 0.0f);
                    break;
                case preset_threads::LaneStep::kRestore:
                    for (size_t i = 0; i < saved.size(); ++i)
                        host->SetParameter(static_cast<int32_t>(i), saved[i]);
                    break;
            }
            host->ProcessFloat(64);
        }
        EXPECT_EQ(opens.Count(), sequence.loads) << sequence.name;
    }
}

// A host that renders on a pool of 16 normal-priority threads in turn; one
// of them sets the preset number before its block, as automation does. None
// of the pool's threads is the main thread or the editor's, so none reads a
// file: the plug-in's own thread loads the preset.
TEST_F(Vst2PresetThreads, APoolOfHostThreadsNeverReadsAFile) {
    AEffect* effect = host->Effect();
    preset_threads::ExpectAPoolNeverReadsAFile(
        "VST 2.4", [&] { effect->setParameter(effect, Param::PresetSelector, Number(2)); },
        [&] { Block64(effect); }, [&] { return Holds(2); }, [&] { return Mismatches(2); });
}

// The host closes the plug-in while the plug-in's thread tells it of a
// load's values, each call into the host taking 50 µs: from the close on, at
// most the one call already on its way begins.
TEST_F(Vst2PresetThreads, OnceCloseBeginsTheHostIsToldNothingMore) {
    using Clock = std::chrono::steady_clock;
    AEffect* effect = host->Effect();
    std::atomic<long> told{0};
    host->duringEdit = [&] {
        told.fetch_add(1);
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    };
    // The host's audio thread plays, and a later block asks for entry 2.
    std::thread([&] {
        Block64(effect);
        effect->setParameter(effect, Param::PresetSelector, Number(2));
        Block64(effect);
    }).join();
    ASSERT_GE(preset_threads::WaitUntil([&] { return told.load() >= 10; }).count(), 0)
        << "the plug-in's thread never told the host of the load";
    const Clock::time_point closeBegan = Clock::now();
    host->Close();
    const std::vector<HostAutomation> calls = host->Automations();
    const long after = std::count_if(calls.begin(), calls.end(),
                                     [&](const HostAutomation& a) { return a.began >= closeBegan; });
    EXPECT_LE(after, 1) << "calls into the host that began after the close began";
    std::printf(
        "[ figures ] VST 2.4 close during a load's report: %zu host calls, %ld began after the close "
        "began\n",
        calls.size(), after);
}

// The host closes the plug-in while its audio thread is inside the block's
// time callback: the close returns only after the process call has.
TEST_F(Vst2PresetThreads, CloseReturnsAfterAProcessCallInsideTheTimeCallback) {
    AEffect* effect = host->Effect();
    std::atomic<bool> inTimeCallback{false}, goOn{false}, closing{false};
    std::atomic<int> order{0};
    int processEnded = 0, closeEnded = 0;
    host->duringTimeRequest = [&] {
        inTimeCallback.store(true);
        while (!goOn.load()) std::this_thread::sleep_for(std::chrono::microseconds(100));
    };
    std::thread audio([&] {
        Block64(effect);
        processEnded = order.fetch_add(1) + 1;
    });
    ASSERT_GE(preset_threads::WaitUntil([&] { return inTimeCallback.load(); }).count(), 0);
    std::thread closer([&] {
        closing.store(true);
        host->Close();
        closeEnded = order.fetch_add(1) + 1;
    });
    ASSERT_GE(preset_threads::WaitUntil([&] { return closing.load(); }).count(), 0);
    // Give a close that would not wait the time to return (the order is the
    // test, not the time).
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    goOn.store(true);
    audio.join();
    closer.join();
    EXPECT_EQ(processEnded, 1) << "the process call ended first";
    EXPECT_EQ(closeEnded, 2);
}

// ------------------------------------------------------------------ threads that come and go

namespace {

class Vst2AskingThread : public Vst2PresetThreads,
                         public ::testing::WithParamInterface<preset_threads::ThreadCase> {};

}  // namespace

// The host opens the instance on a loader thread, or idles its editor on a
// thread, that then ends; its audio thread gets that thread's id and sets
// the preset number before a block, as automation does. It is an audio
// thread all the same: it reads no file, and the plug-in's own thread loads
// the preset. So does the living main thread once it runs with a real-time
// policy.
TEST_P(Vst2AskingThread, ReadsNoFileAndThePresetLoads) {
    const preset_threads::ThreadCase& c = GetParam();
    const auto before = [&] {
        if (c.asking == preset_threads::AskingThread::kAfterAnEditor) {
            host->Dispatch(effEditIdle);
        } else {
            StartVoxtrelInstance(host, 48000.0, 64);
        }
    };
    const auto ask = [&] {
        AEffect* effect = host->Effect();
        effect->setParameter(effect, Param::PresetSelector, Number(2));
        Block64(effect);
    };
    const preset_threads::AskingRun run = preset_threads::RunAskingThread(c, before, ask);
    preset_threads::ExpectTheAskingThreadReadsNoFile("VST 2.4", c, run, [&] { return Holds(2); });
}

INSTANTIATE_TEST_SUITE_P(Table, Vst2AskingThread, ::testing::ValuesIn(preset_threads::ThreadCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------------------ loads close together, then the host

namespace {

class Vst2LoadsThenHost : public Vst2PresetThreads,
                          public ::testing::WithParamInterface<preset_threads::LoadsThenHostCase> {};

}  // namespace

// Two loads apply with no host value acting between them, then the host
// resets every parameter or undoes the second load from its main thread:
// every parameter holds what the host set, as on an instance that never
// loaded.
TEST_P(Vst2LoadsThenHost, EveryValueIsTheHosts) {
    const preset_threads::LoadsThenHostCase& c = GetParam();
    preset_threads::WriteFirstLoadEntry(home);
    AEffect* effect = host->Effect();
    const auto set = [](Vst2TestHost& h, const std::vector<std::pair<int, double>>& settings) {
        for (const auto& [i, v] : settings) h.SetParameter(i, static_cast<float>(v));
    };
    const preset_threads::LoadsHost loads{
        [&](int n) {
            effect->setParameter(effect, Param::PresetSelector, Number(n));
            Block64(effect);
        },
        [&](int n) { host->SetParameter(Param::PresetSelector, Number(n)); }, [&] { Block64(effect); },
        [&](int n) { return Mismatches(n) == 0; }, [&](const auto& settings) { set(*host, settings); }};
    ASSERT_NO_FATAL_FAILURE(preset_threads::RunLoadsThenHost(loads, c.loads, c.move));
    std::optional<Vst2TestHost> fresh;
    ASSERT_NO_FATAL_FAILURE(StartVoxtrelInstance(fresh, 48000.0, 64));
    set(*fresh, preset_threads::HostSettings(c.move));
    preset_threads::ExpectEveryValueIsTheHosts(
        "VST 2.4", c, [&](int i) { return host->Parameter(i); }, [&](int i) { return fresh->Parameter(i); });
}

INSTANTIATE_TEST_SUITE_P(Table, Vst2LoadsThenHost, ::testing::ValuesIn(preset_threads::LoadsThenHostCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// A host that calls setParameter back with every value the plug-in told it
// of, 1 to 50 blocks late, while its lane steps from one preset number to
// another and holds it: the last preset stands, loaded once.
TEST_F(Vst2PresetThreads, LateEchoesEndOnTheLastPresetWithNoExtraLoad) {
    size_t seen = 0;
    preset_threads::ExpectLateEchoesEndOnTheLastPreset(
        home, "VST 2.4",
        [&] {
            StartVoxtrelInstance(host, 48000.0, 64);
            seen = 0;
        },
        [&] {
            AEffect* effect = host->Effect();
            return preset_threads::EchoingHost{
                [effect](int param, double value) {
                    effect->setParameter(effect, param, static_cast<float>(value));
                },
                [effect] { Block64(effect); },
                [&] {
                    std::vector<std::pair<int, double>> reports;
                    const std::vector<HostAutomation> told = host->Automations();
                    for (; seen < told.size(); ++seen) {
                        if (told[seen].opcode == audioMasterAutomate)
                            reports.emplace_back(told[seen].index, told[seen].value);
                    }
                    return reports;
                }};
        },
        [&](int n) { return Mismatches(n); });
}
