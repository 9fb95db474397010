// The built library's audio path allocates nothing, locks only the plug-in's
// own lock and makes no file call: the real-time scenario's blocks as a host
// sends them (setParameter, effProcessEvents, then the 32-bit, 64-bit or
// accumulating audio call), watched on the calling thread after a warm-up
// pass. The library allocates, locks and calls files through this program's
// operator new, pthread_mutex_lock, open, read and the like. The test host
// cannot reach the editor without a window, so the editor's edits arrive as
// their echo alone: the value the edit leaves, set again on the audio thread.

#include <gtest/gtest.h>

#include <cstddef>
#include <thread>
#include <vector>

#include "RealtimeScenario.h"
#include "plugin/FileHarness.h"
#include "vst2/Vst2TestHost.h"

using namespace vst2;

namespace {

// The host's side of a block, made before the counting starts.
struct HostBlock {
    std::vector<VstMidiEvent> events;
    std::vector<unsigned char> list;  // a VstEvents with room for every event
    std::vector<float> audio32;       // inputs then outputs, kFrames each
    std::vector<double> audio64;

    explicit HostBlock(const realtime_scenario::Block& block)
        : audio32(4 * realtime_scenario::kFrames), audio64(4 * realtime_scenario::kFrames) {
        for (const realtime_scenario::Midi& m : block.midi) {
            VstMidiEvent e{};
            e.type = kVstMidiType;
            e.byteSize = sizeof e;
            e.deltaFrames = m.offset;
            e.midiData[0] = static_cast<char>(m.status);
            e.midiData[1] = static_cast<char>(m.data1);
            e.midiData[2] = static_cast<char>(m.data2);
            events.push_back(e);
        }
        list.assign(offsetof(VstEvents, events) + (events.size() + 2) * sizeof(VstEvent*), 0);
        auto* header = reinterpret_cast<VstEvents*>(list.data());
        header->numEvents = static_cast<int32_t>(events.size());
        auto** entries = reinterpret_cast<VstEvent**>(list.data() + offsetof(VstEvents, events));
        for (size_t i = 0; i < events.size(); ++i) entries[i] = reinterpret_cast<VstEvent*>(&events[i]);
    }
};

realtime_scenario::AudioThreadWatch PlayScenarioHere(Vst2TestHost& host,
                                                     const std::vector<realtime_scenario::Block>& blocks) {
    AEffect* effect = host.Effect();
    constexpr int n = realtime_scenario::kFrames;
    realtime_scenario::AudioThreadWatch watch;
    int call = 0;  // 32-bit, 64-bit, accumulating in turn
    for (const realtime_scenario::Block& block : blocks) {
        HostBlock hb(block);
        host.transport.tempo = block.tempo;
        float* in32[2] = {&hb.audio32[0], &hb.audio32[n]};
        float* out32[2] = {&hb.audio32[2 * n], &hb.audio32[3 * n]};
        double* in64[2] = {&hb.audio64[0], &hb.audio64[n]};
        double* out64[2] = {&hb.audio64[2 * n], &hb.audio64[3 * n]};
        std::vector<realtime_scenario::Change> changes = block.changes;
        for (const realtime_scenario::Edit& e : block.edits) {
            // A file selector's delivery toggles its value.
            const float toggled = 1.0f - effect->getParameter(effect, e.param);
            changes.push_back({e.param, e.file.empty() ? e.normalized : toggled});
        }
        watch.Arm();
        for (const realtime_scenario::Change& c : changes)
            effect->setParameter(effect, c.param, static_cast<float>(c.normalized));
        effect->dispatcher(effect, effProcessEvents, 0, 0, hb.list.data(), 0.0f);
        if (call == 0) effect->processReplacing(effect, in32, out32, n);
        if (call == 1) effect->processDoubleReplacing(effect, in64, out64, n);
        if (call == 2) effect->process(effect, in32, out32, n);
        watch.Disarm();
        call = (call + 1) % 3;
    }
    return watch;
}

// As a host plays: on an audio thread of its own, not the thread that
// opened the plug-in (its main thread).
realtime_scenario::AudioThreadWatch PlayScenario(Vst2TestHost& host,
                                                 const std::vector<realtime_scenario::Block>& blocks) {
    realtime_scenario::AudioThreadWatch watch;
    std::thread audio([&] { watch = PlayScenarioHere(host, blocks); });
    audio.join();
    return watch;
}

void ExpectRealtimeSafe(const realtime_scenario::AudioThreadWatch& watch) {
    EXPECT_EQ(watch.allocations, 0);
    EXPECT_EQ(watch.mallocs, 0);
    EXPECT_FALSE(watch.tooManyMutexes);
    EXPECT_EQ(watch.mutexes.size(), 1u) << "the plug-in's lock, and no other";
    EXPECT_EQ(watch.files.Total(), 0) << watch.files.Describe();
}

}  // namespace

TEST(Vst2Realtime, ProcessCallsAllocateNothingLockOnlyThePluginLockAndTouchNoFile) {
    ASSERT_TRUE(VoxtrelLibrary().IsOpen()) << VoxtrelLibrary().Error();
    Vst2TestHost host(VoxtrelLibrary().Entry("VSTPluginMain"));
    ASSERT_NE(host.Effect(), nullptr);
    host.Start(44100.0, realtime_scenario::kFrames);
    const std::vector<realtime_scenario::Block> blocks = realtime_scenario::Blocks();
    PlayScenario(host, blocks);
    ExpectRealtimeSafe(PlayScenario(host, blocks));
}

// The preset number, the step buttons and the file commands set from the
// audio thread (automation, or a value the editor has just set) do no file
// work there, and allocate and lock nothing else.
TEST(Vst2Realtime, PresetAndFileCommandsTouchNoFileOnTheAudioPath) {
    TemporaryHome home;
    realtime_scenario::WriteScenarioPresets(home);
    ASSERT_TRUE(VoxtrelLibrary().IsOpen()) << VoxtrelLibrary().Error();
    Vst2TestHost host(VoxtrelLibrary().Entry("VSTPluginMain"));
    ASSERT_NE(host.Effect(), nullptr);
    host.Start(44100.0, realtime_scenario::kFrames);
    const std::vector<realtime_scenario::Block> blocks =
        realtime_scenario::PresetBlocks(home.PresetsFolder());
    PlayScenario(host, blocks);
    ExpectRealtimeSafe(PlayScenario(host, blocks));
}

// A host's audio thread is made before the host loads the library. Its first
// automated blocks allocate nothing: not even the C library's block of the
// library's thread-local data, which a dynamic TLS model allocates at the
// thread's first touch.
TEST(Vst2Realtime, AnAudioThreadMadeBeforeTheLoadAllocatesNothingInItsFirstBlocks) {
    if (!malloc_watch::Available()) GTEST_SKIP() << "a sanitizer's runtime owns malloc here";
    if (realtime_scenario::ThreadMadeBeforeLoad::IsLoaded(VOXTREL_VST2_MODULE_PATH))
        GTEST_SKIP() << "the library is loaded already: run this test in a process of its own";
    realtime_scenario::ThreadMadeBeforeLoad audio;
    ASSERT_TRUE(VoxtrelLibrary().IsOpen()) << VoxtrelLibrary().Error();
    Vst2TestHost host(VoxtrelLibrary().Entry("VSTPluginMain"));
    ASSERT_NE(host.Effect(), nullptr);
    host.Start(44100.0, realtime_scenario::kFrames);
    realtime_scenario::AudioThreadWatch watch;
    audio.Run([&] { watch = PlayScenarioHere(host, realtime_scenario::AutomatedBlocks(3)); });
    EXPECT_EQ(watch.mallocs, 0);
    EXPECT_EQ(watch.allocations, 0);
}
