// The built module's audio path allocates nothing and locks only the plug-in's
// own lock: the real-time scenario's blocks through process() (parameter
// changes, note events, tempo), in both sample sizes, watched on the calling
// thread after a warm-up pass. The module allocates and locks through this
// program's operator new and pthread_mutex_lock. A VST 3 host sends notes as
// events and controllers as parameter changes, so only the scenario's notes
// travel as events.

#include <gtest/gtest.h>

#include <vector>

#include "RealtimeScenario.h"
#include "vst3/Vst3TestHost.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

realtime_scenario::AudioThreadWatch PlayScenario(Vst3TestHost& host, int32 sampleSize, const std::vector<realtime_scenario::Block>& blocks) {
    constexpr int n = realtime_scenario::kFrames;
    std::vector<float> audio32(4 * n);
    std::vector<double> audio64(4 * n);
    float* in32[2] = {&audio32[0], &audio32[n]};
    float* out32[2] = {&audio32[2 * n], &audio32[3 * n]};
    double* in64[2] = {&audio64[0], &audio64[n]};
    double* out64[2] = {&audio64[2 * n], &audio64[3 * n]};
    AudioBusBuffers input{}, output{};
    input.numChannels = output.numChannels = 2;
    if (sampleSize == kSample64) {
        input.channelBuffers64 = in64;
        output.channelBuffers64 = out64;
    } else {
        input.channelBuffers32 = in32;
        output.channelBuffers32 = out32;
    }
    ProcessContext context{};
    context.sampleRate = 44100.0;
    context.state = ProcessContext::kTempoValid;

    realtime_scenario::AudioThreadWatch watch;
    for (const realtime_scenario::Block& block : blocks) {
        EventList events;
        for (const realtime_scenario::Midi& m : block.midi) {
            const int kind = m.status >> 4;
            if (kind != 8 && kind != 9) continue;
            Event e{};
            e.sampleOffset = m.offset;
            e.type = kind == 9 ? Event::kNoteOnEvent : Event::kNoteOffEvent;
            if (kind == 9) {
                e.noteOn = {0, static_cast<int16>(m.data1), 0.0f, m.data2 / 127.0f, 0, -1};
            } else {
                e.noteOff = {0, static_cast<int16>(m.data1), 0.0f, -1, 0.0f};
            }
            events.events.push_back(e);
        }
        ParameterChanges changes;
        for (const realtime_scenario::Change& c : block.changes) {
            int32 index = 0;
            changes.addParameterData(static_cast<ParamID>(c.param), index)->addPoint(0, c.normalized, index);
        }
        context.tempo = block.tempo;

        ProcessData data{};
        data.processMode = kRealtime;
        data.symbolicSampleSize = sampleSize;
        data.numSamples = n;
        data.numInputs = data.numOutputs = 1;
        data.inputs = &input;
        data.outputs = &output;
        data.inputParameterChanges = &changes;
        data.inputEvents = &events;
        data.processContext = &context;
        watch.Arm();
        host.Processor()->process(data);
        watch.Disarm();
        context.projectTimeSamples += n;
    }
    return watch;
}

}  // namespace

TEST(Vst3Realtime, ProcessAllocatesNothingAndLocksOnlyThePluginLock) {
    ASSERT_TRUE(VoxtrelModule().IsOpen()) << VoxtrelModule().Error();
    const std::vector<realtime_scenario::Block> blocks = realtime_scenario::Blocks();
    for (int32 sampleSize : {kSample32, kSample64}) {
        Vst3TestHost host(VoxtrelModule().Factory());
        ASSERT_NE(host.Component(), nullptr);
        ASSERT_EQ(host.Start(44100.0, realtime_scenario::kFrames, sampleSize), kResultOk);
        PlayScenario(host, sampleSize, blocks);
        const realtime_scenario::AudioThreadWatch watch = PlayScenario(host, sampleSize, blocks);
        EXPECT_EQ(watch.allocations, 0) << "sample size " << sampleSize;
        EXPECT_FALSE(watch.tooManyMutexes);
        EXPECT_EQ(watch.mutexes.size(), 1u) << "the plug-in's lock, and no other";
    }
}
