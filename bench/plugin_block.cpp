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

// The plug-in's own work per block against the kernel's, interleaved block by
// block so a busy machine slows both alike. The plug-in's own work is a block
// with everything but the render: the lock, the parameter changes, the MIDI
// filter, queue and note logic, the tempo (a block without output buffers
// renders nothing). The bare kernel holds the same parameter values and key.
// Counters: time per block of the kernel render, of a whole plug-in block and
// of the plug-in's own work, and the own work in percent of the kernel's.
void BM_PluginOverhead64(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    std::unique_ptr<Voxtrel> plug = MakeHeldNotePlug();
    KernelState* k = CreateKernel(kRate);
    for (int i = 0; i < kernel_params::kNumParams; ++i)
        SetKernelParameter(k, i, GetKernelParameter(plug->GetKernel(), i));
    const bool withEvents = state.range(0) != 0;
    IMidiMsg msgs[2];
    msgs[0].MakeNoteOnMsg(kKey, kVelocity, 3);
    msgs[1].MakeNoteOffMsg(kKey + 5, 40);
    const IParamChange change{Param::FilterCutoff_A, GetKernelParameter(k, Param::FilterCutoff_A)};
    Buffers pb, kb;
    double* noOutputs[2] = {nullptr, nullptr};

    auto renderKernel = [&] {
        SetKernelParameter(k, Param::HostTempoBpm, 120.0);
        RenderKernel(k, kb.inPtrs, kb.outPtrs, kBlock);
    };
    auto plugBlock = [&](double** outputs) {
        if (withEvents) {
            plug->ProcessBlock(&change, 1, msgs, 2, pb.inPtrs, outputs, kBlock);
        } else {
            plug->ProcessBlock(nullptr, 0, nullptr, 0, pb.inPtrs, outputs, kBlock);
        }
    };
    auto timed = [](auto&& work) {
        const auto start = Clock::now();
        work();
        return std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    };
    double kernelNs = 0.0, plugNs = 0.0, ownNs = 0.0;
    bool kernelFirst = true;  // the order alternates, so neither pays for running second
    for (auto _ : state) {
        if (kernelFirst) kernelNs += timed(renderKernel);
        plugNs += timed([&] { plugBlock(pb.outPtrs); });
        ownNs += timed([&] { plugBlock(noOutputs); });
        if (!kernelFirst) kernelNs += timed(renderKernel);
        kernelFirst = !kernelFirst;
        benchmark::DoNotOptimize(kb.out[0][kBlock - 1]);
        benchmark::DoNotOptimize(pb.out[0][kBlock - 1]);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["kernel_ns"] = kernelNs / n;
    state.counters["plugin_ns"] = plugNs / n;
    state.counters["own_ns"] = ownNs / n;
    state.counters["own_pct"] = 100.0 * ownNs / kernelNs;
    DestroyKernel(k);
}
BENCHMARK(BM_PluginOverhead64)->Arg(0)->Arg(1)->ArgName("events");

}  // namespace
