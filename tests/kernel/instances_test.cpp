// Several kernels in one process: each one's output depends only on its own
// notes and parameters, never on the others or on the threads they run on,
// and two kernels made one after the other still drift differently.

#include <gtest/gtest.h>

#include <array>
#include <latch>
#include <thread>

#include "KernelTestUtil.h"

using namespace kernel_test;

namespace {

constexpr double kRate = 44100.0;
// The drift first samples its noise after 1.1628 s of running time; before
// that its output is 0 whatever the noise.
constexpr int kFirstDriftSampling = 51280;  // samples at 44.1 kHz
constexpr int kFrames = 66304;              // 1.5 s: past the first sampling

// A held key with the analogue drift at full depth.
void DriftingKey(KernelState* k) {
    Set(k, "ACSCmpDriftAmt", 1.0);
    Set(k, "FilterResonance_A", 0.5);
    HoldKey(k, 45.0);
}

// Two fresh kernels, created in the same order after a restart of the seed
// counter, so every run gives them the same seeds.
std::array<KernelPtr, 2> TwoDriftingKernels() {
    SeedNoiseGenerator();
    std::array<KernelPtr, 2> kernels{MakeKernel(kRate), MakeKernel(kRate)};
    for (KernelPtr& k : kernels) DriftingKey(k.get());
    return kernels;
}

std::array<Stereo, 2> RenderOneAfterTheOther(std::array<KernelPtr, 2>& kernels) {
    return {Render(kernels[0].get(), kFrames), Render(kernels[1].get(), kFrames)};
}

// Both kernels rendered at once, each on its own thread, started together.
std::array<Stereo, 2> RenderSideBySide(std::array<KernelPtr, 2>& kernels) {
    std::array<Stereo, 2> out;
    std::latch start(2);
    auto play = [&](int i) {
        start.arrive_and_wait();
        out[static_cast<size_t>(i)] = Render(kernels[static_cast<size_t>(i)].get(), kFrames);
    };
    std::thread first(play, 0), second(play, 1);
    first.join();
    second.join();
    return out;
}

bool SameSamples(const Stereo& a, const Stereo& b) { return a.left == b.left && a.right == b.right; }

}  // namespace

// Every way of running the two gives each the output it has when rendered
// alone: on one thread one after the other, and twice on two threads at once.
TEST(KernelInstances, EachRendersTheSameAloneAndSideBySide) {
    auto kernels = TwoDriftingKernels();
    const std::array<Stereo, 2> alone = RenderOneAfterTheOther(kernels);
    ASSERT_GT(Rms(alone[0].left), 0.01);
    const struct {
        const char* label;
        std::array<Stereo, 2> (*render)(std::array<KernelPtr, 2>&);
    } runs[] = {{"side by side", RenderSideBySide}, {"side by side again", RenderSideBySide}};
    for (const auto& run : runs) {
        auto fresh = TwoDriftingKernels();
        const std::array<Stereo, 2> out = run.render(fresh);
        EXPECT_TRUE(SameSamples(out[0], alone[0])) << run.label << ": first instance";
        EXPECT_TRUE(SameSamples(out[1], alone[1])) << run.label << ": second instance";
    }
}

// Same patch, same notes: identical until the drift first samples its noise,
// different from then on, because each kernel draws from its own seed.
TEST(KernelInstances, TwoWithTheSamePatchAndNotesDriftApart) {
    auto kernels = TwoDriftingKernels();
    EXPECT_EQ(kernels[0]->noiseSeed, kFirstNoiseSeed);  // the first keeps the seed of a lone instance
    EXPECT_NE(kernels[1]->noiseSeed, kernels[0]->noiseSeed);
    const std::array<Stereo, 2> out = RenderOneAfterTheOther(kernels);
    EXPECT_EQ(Slice(out[0].left, 0, kFirstDriftSampling), Slice(out[1].left, 0, kFirstDriftSampling));
    EXPECT_NE(Slice(out[0].left, kFirstDriftSampling, kFrames),
              Slice(out[1].left, kFirstDriftSampling, kFrames));
    EXPECT_NE(kernels[0]->voice.heldPitchNoise, kernels[1]->voice.heldPitchNoise);
}

// A reset kernel draws its noise from its own seed again: the same notes after
// a reset give the same output as after creation.
TEST(KernelInstances, ResetReplaysTheDriftFromTheKernelsOwnSeed) {
    auto kernels = TwoDriftingKernels();
    KernelState* k = kernels[1].get();  // not the first seed, so the seed is the kernel's own
    const Stereo first = Render(k, kFrames);
    ResetKernel(k, kRate, kKernelVectorSize);
    DriftingKey(k);
    EXPECT_TRUE(SameSamples(Render(k, kFrames), first));
}
