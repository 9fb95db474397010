// The preset commands of the built VST 2.4 library with its editor never
// opened, as a host drives them from each of its threads: from the main
// thread the preset is in place when the call returns; from the audio thread
// the call only asks, and the plug-in's own thread loads it a moment later,
// while the audio thread allocates nothing, locks nothing but the plug-in's
// lock, touches no file and calls nothing of the host for it; an offline
// block loads inside the call. And a host whose time callback takes a lock
// of its own never deadlocks with the plug-in.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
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

class Vst2PresetThreads : public ::testing::Test {
  protected:
    void SetUp() override {
        preset_threads::WriteEntries(home);
        ASSERT_TRUE(VoxtrelLibrary().IsOpen()) << VoxtrelLibrary().Error();
        host.emplace(VoxtrelLibrary().Entry("VSTPluginMain"));
        ASSERT_NE(host->Effect(), nullptr);
        host->Start(48000.0, 64);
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
    struct Press {
        int button;
        int entry;
    };
    for (const Press p :
         {Press{Param::PresetForward, 3}, Press{Param::PresetBackward, 2}, Press{Param::PresetBackward, 1}}) {
        host->SetParameter(p.button, 1.0f);
        host->SetParameter(p.button, 0.0f);
        EXPECT_TRUE(Holds(p.entry)) << p.entry;
    }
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
    EXPECT_EQ(Mismatches(1), 0);
    const realtime_scenario::AudioThreadWatch& watch = audioThread.Watch();
    EXPECT_EQ(watch.files.Total(), 0) << watch.files.Describe();
    EXPECT_EQ(watch.allocations, 0);
    EXPECT_LE(watch.mutexes.size(), 1u) << "the plug-in's lock, and no other";
    // The plug-in's thread tells the host after its run, outside the lock: in
    // a slow build, perhaps only after the last request.
    const auto heard = [&] {
        const std::vector<HostAutomation> told = host->Automations();
        return std::any_of(told.begin(), told.end(), [](const HostAutomation& a) {
            return a.opcode == audioMasterAutomate && a.index == Param::FilterCutoff_A;
        });
    };
    EXPECT_GE(preset_threads::WaitUntil(heard).count(), 0) << "the host heard of the loaded values";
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
