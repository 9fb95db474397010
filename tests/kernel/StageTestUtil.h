#pragma once
// Helpers for driving single kernel stages sample by sample.

#include <memory>
#include <vector>

#include "KernelTestUtil.h"
#include "kernel/Kernel.h"
#include "kernel/Stages.h"

using kernel_test::KernelPtr;
using kernel_test::MakeKernel;

inline void SetParams(KernelState* k, std::initializer_list<std::pair<int32_t, double>> values) {
    for (const auto& [index, value] : values) SetKernelParameter(k, index, value);
}

// Runs pattern select, clock and sequencer for one sample and closes the
// sample the way the output stage does (every line's read head moves on).
inline SampleSignals RunSequencerSample(KernelState* k, const BlockValues& block) {
    SampleSignals s{};
    PatternSelect(k, block, &s);
    ClockGenerator(k, block, &s);
    StepSequencer(k, block, &s);
    AdvanceDelayClock(&k->delayClock);
    return s;
}

inline BlockValues SetupBlock(KernelState* k) {
    BlockValues b{};
    BlockSetup(k, &b);
    return b;
}

// Renders `frames` samples in blocks of `blockSize`; returns left then right.
inline std::vector<double> RenderFrames(KernelState* k, int32_t frames, int32_t blockSize) {
    std::vector<double> left(frames), right(frames), zeros(blockSize);
    std::vector<double> out;
    for (int32_t done = 0; done < frames; done += blockSize) {
        const int32_t n = std::min(blockSize, frames - done);
        double* in[2] = {zeros.data(), zeros.data()};
        double* outs[2] = {left.data() + done, right.data() + done};
        RenderKernel(k, in, outs, n);
    }
    out = left;
    out.insert(out.end(), right.begin(), right.end());
    return out;
}
