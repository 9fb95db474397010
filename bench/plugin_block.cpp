// A host block through the plug-in (lock, MIDI queue, tempo, parameter
// changes, render) against the bare kernel render of the same sound, at block
// size 64. The plug-in's own work is the difference.

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "framework/IPlugBase.h"
#include "kernel/Kernel.h"
#include "plugin/Voxtrel.h"

namespace {

constexpr double kRate = 48000.0;  // Hz
constexpr int kBlock = 64;         // frames
constexpr int kKey = 69;
constexpr int kVelocity = 100;

struct Buffers {
    double in[2][kBlock] = {};
    double out[2][kBlock] = {};
    double* inPtrs[2] = {in[0], in[1]};
    double* outPtrs[2] = {out[0], out[1]};
};

void BM_KernelBlock64(benchmark::State& state) {
    KernelState* k = CreateKernel(kRate);
    SetKernelParameter(k, Param::Voice00_NoteGate, 1.0);
    SetKernelParameter(k, Param::Voice00_NoteNumber, kKey);
    SetKernelParameter(k, Param::Voice00_NoteVelocity, kVelocity);
    Buffers b;
    for (auto _ : state) {
        SetKernelParameter(k, Param::HostTempoBpm, 120.0);
        RenderKernel(k, b.inPtrs, b.outPtrs, kBlock);
        benchmark::DoNotOptimize(b.out[0][kBlock - 1]);
    }
    DestroyKernel(k);
}
BENCHMARK(BM_KernelBlock64);

// A plug-in set up as a host does, with the key held.
std::unique_ptr<Voxtrel> MakeHeldNotePlug() {
    std::unique_ptr<Voxtrel> plug = Voxtrel::Create();
    plug->OnParamReset();
    plug->SetSampleRate(kRate);
    plug->SetBlockSize(kBlock);
    plug->Reset();
    plug->SetTempo(120.0);
    IMidiMsg on;
    on.MakeNoteOnMsg(kKey, kVelocity, 0);
    Buffers b;
    plug->ProcessBlock(nullptr, 0, &on, 1, b.inPtrs, b.outPtrs, kBlock);
    return plug;
}

void BM_PluginBlock64(benchmark::State& state) {
    std::unique_ptr<Voxtrel> plug = MakeHeldNotePlug();
    Buffers b;
    for (auto _ : state) {
        plug->ProcessBlock(nullptr, 0, nullptr, 0, b.inPtrs, b.outPtrs, kBlock);
        benchmark::DoNotOptimize(b.out[0][kBlock - 1]);
    }
}
BENCHMARK(BM_PluginBlock64);

// Each block also brings two MIDI messages (the held key pressed again and a
// release of another key) and one automated parameter.
void BM_PluginBlock64WithEvents(benchmark::State& state) {
    std::unique_ptr<Voxtrel> plug = MakeHeldNotePlug();
    Buffers b;
    IMidiMsg msgs[2];
    msgs[0].MakeNoteOnMsg(kKey, kVelocity, 3);
    msgs[1].MakeNoteOffMsg(kKey + 5, 40);
    const IParamChange change{Param::FilterCutoff_A, 0.5};
    for (auto _ : state) {
        plug->ProcessBlock(&change, 1, msgs, 2, b.inPtrs, b.outPtrs, kBlock);
        benchmark::DoNotOptimize(b.out[0][kBlock - 1]);
    }
}
BENCHMARK(BM_PluginBlock64WithEvents);

// The two renders interleaved block by block, so a busy machine slows both
// alike: the counters give the time per block of each and the plug-in's share
// on top of the kernel's, in percent. The bare kernel holds the same parameter
// values as the plug-in's kernel and the same key.
void BM_PluginOverhead64(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    std::unique_ptr<Voxtrel> plug = MakeHeldNotePlug();
    KernelState* k = CreateKernel(kRate);
    for (int i = 0; i < kernel_params::kNumParams; ++i) SetKernelParameter(k, i, GetKernelParameter(plug->GetKernel(), i));
    const bool withEvents = state.range(0) != 0;
    IMidiMsg msgs[2];
    msgs[0].MakeNoteOnMsg(kKey, kVelocity, 3);
    msgs[1].MakeNoteOffMsg(kKey + 5, 40);
    const IParamChange change{Param::FilterCutoff_A, GetKernelParameter(k, Param::FilterCutoff_A)};
    Buffers pb, kb;
    double kernelNs = 0.0, plugNs = 0.0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        SetKernelParameter(k, Param::HostTempoBpm, 120.0);
        RenderKernel(k, kb.inPtrs, kb.outPtrs, kBlock);
        const auto t1 = Clock::now();
        if (withEvents) {
            plug->ProcessBlock(&change, 1, msgs, 2, pb.inPtrs, pb.outPtrs, kBlock);
        } else {
            plug->ProcessBlock(nullptr, 0, nullptr, 0, pb.inPtrs, pb.outPtrs, kBlock);
        }
        const auto t2 = Clock::now();
        benchmark::DoNotOptimize(kb.out[0][kBlock - 1]);
        benchmark::DoNotOptimize(pb.out[0][kBlock - 1]);
        kernelNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
        plugNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["kernel_ns"] = kernelNs / n;
    state.counters["plugin_ns"] = plugNs / n;
    state.counters["overhead_pct"] = 100.0 * (plugNs - kernelNs) / kernelNs;
    DestroyKernel(k);
}
BENCHMARK(BM_PluginOverhead64)->Arg(0)->Arg(1)->ArgName("events");

}  // namespace
