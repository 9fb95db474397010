// One host block through the VST 2.4 process calls of the built Voxtrel.so
// against the same block through the headless host, with a held note. The
// difference is the wrapper's own cost per block: the host's time-info call
// for the tempo, the lock, and in single precision the conversion to and from
// doubles.
//
// Compare BM_Vst2Double/N and BM_Vst2Float/N with BM_Headless/N.

#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <vector>

#include "HeadlessBlock.h"
#include "framework/vst2/Vst2Abi.h"
#include "plugin/Voxtrel.h"

using namespace vst2;

namespace {

constexpr double kSampleRate = 48000.0;  // Hz
constexpr double kTempo = 120.0;         // BPM
constexpr uint8_t kKey = 57;
constexpr uint8_t kVelocity = 90;

VstTimeInfo timeInfo{};

intptr_t BenchHost(AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
    switch (opcode) {
        case audioMasterVersion:
            return kVstVersion;
        case audioMasterGetTime:
            timeInfo.sampleRate = kSampleRate;
            timeInfo.tempo = kTempo;
            timeInfo.flags = kVstTransportPlaying | kVstTempoValid;
            return reinterpret_cast<intptr_t>(&timeInfo);
        default:
            return 0;
    }
}

// The library opened as a host opens it, kept for the whole run.
EntryProc VoxtrelEntry() {
    static void* library = dlopen(VOXTREL_VST2_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    return library ? reinterpret_cast<EntryProc>(dlsym(library, "VSTPluginMain")) : nullptr;
}

// An instance started as a host starts it, with the note held.
AEffect* StartVst2(int blockSize) {
    EntryProc entry = VoxtrelEntry();
    AEffect* e = entry ? entry(&BenchHost) : nullptr;
    if (!e) return nullptr;
    e->dispatcher(e, effOpen, 0, 0, nullptr, 0.0f);
    e->dispatcher(e, effSetSampleRate, 0, 0, nullptr, static_cast<float>(kSampleRate));
    e->dispatcher(e, effSetBlockSize, 0, blockSize, nullptr, 0.0f);
    e->dispatcher(e, effMainsChanged, 0, 1, nullptr, 0.0f);
    VstMidiEvent note{};
    note.type = kVstMidiType;
    note.byteSize = sizeof note;
    note.midiData[0] = static_cast<char>(0x90);
    note.midiData[1] = static_cast<char>(kKey);
    note.midiData[2] = static_cast<char>(kVelocity);
    VstEvents events{};
    events.numEvents = 1;
    events.events[0] = reinterpret_cast<VstEvent*>(&note);
    e->dispatcher(e, effProcessEvents, 0, 0, &events, 0.0f);
    return e;
}

template <typename Sample>
void RunVst2(benchmark::State& state, void (*process)(AEffect*, Sample**, Sample**, int32_t), AEffect* e,
             int blockSize) {
    std::vector<Sample> in(2 * static_cast<size_t>(blockSize), Sample(0)), out(in.size(), Sample(0));
    Sample* inputs[2] = {in.data(), in.data() + blockSize};
    Sample* outputs[2] = {out.data(), out.data() + blockSize};
    for (auto _ : state) {
        process(e, inputs, outputs, blockSize);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * blockSize);
}

void BM_Vst2Double(benchmark::State& state) {
    const int blockSize = static_cast<int>(state.range(0));
    AEffect* e = StartVst2(blockSize);
    if (!e) {
        state.SkipWithError("Voxtrel.so could not be loaded");
        return;
    }
    RunVst2<double>(state, e->processDoubleReplacing, e, blockSize);
    e->dispatcher(e, effClose, 0, 0, nullptr, 0.0f);
}

void BM_Vst2Float(benchmark::State& state) {
    const int blockSize = static_cast<int>(state.range(0));
    AEffect* e = StartVst2(blockSize);
    if (!e) {
        state.SkipWithError("Voxtrel.so could not be loaded");
        return;
    }
    RunVst2<float>(state, e->processReplacing, e, blockSize);
    e->dispatcher(e, effClose, 0, 0, nullptr, 0.0f);
}

void BM_Headless(benchmark::State& state) {
    HeadlessBlock headless(static_cast<int>(state.range(0)), kSampleRate, kTempo, kKey, kVelocity);
    for (auto _ : state) headless.Process();
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

}  // namespace

BENCHMARK(BM_Headless)->Arg(64)->Arg(512);
BENCHMARK(BM_Vst2Double)->Arg(64)->Arg(512);
BENCHMARK(BM_Vst2Float)->Arg(64)->Arg(512);
