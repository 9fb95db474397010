// Property: whatever the parameters, notes and sample rate, the output is
// finite and within +-1.2, and no NaN or infinity settles in the voice's state.

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "KernelTestUtil.h"

using namespace kernel_test;

namespace {

// Every double of the voice's state and its DC blockers is finite.
bool VoiceStateIsFinite(const KernelState* k) {
    const auto* fields = reinterpret_cast<const double*>(&k->voice);
    for (size_t i = 0; i < sizeof(VoiceState) / sizeof(double); ++i) {
        if (!std::isfinite(fields[i])) return false;
    }
    for (const DcBlocker& dc : k->dcBlockers) {
        if (!std::isfinite(dc.x1) || !std::isfinite(dc.y1)) return false;
    }
    return true;
}

// A random value of parameter `index`: often an end of its range, else uniform.
double RandomValue(std::mt19937& rng, int32_t index) {
    const kernel_params::ParamInfo& info = kernel_params::kParamInfos[index];
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const double pick = unit(rng);
    if (pick < 0.15) return info.minimum;
    if (pick < 0.3) return info.maximum;
    return info.minimum + (info.maximum - info.minimum) * unit(rng);
}

}  // namespace

TEST(VoiceProperty, OutputStaysFiniteAndBoundedForRandomParameters) {
    constexpr int kSeeds = 120;
    constexpr int kBlocks = 12;
    // Odd rates included: a reset accepts any positive rate.
    const double rates[] = {8000.0, 22050.0, 44100.0, 48000.0, 96000.0, 150.0, 1000.0};
    KernelPtr k = MakeKernel(44100.0);
    KernelState* kp = k.get();
    for (int seed = 1; seed <= kSeeds; ++seed) {
        std::mt19937 rng(static_cast<uint32_t>(seed));
        ResetKernel(kp, rates[seed % 7], kKernelVectorSize);
        for (int32_t i = 0; i < kernel_params::kNumParams; ++i)
            SetKernelParameter(kp, i, RandomValue(rng, i));
        Set(kp, "Voice00_NoteGate", 1.0);
        std::uniform_int_distribution<int> blockSize(1, 700), anyParam(0, kernel_params::kNumParams - 1);
        for (int block = 0; block < kBlocks; ++block) {
            // Between blocks: a few parameter changes and now and then a new note.
            for (int j = 0; j < 8; ++j) {
                const int32_t index = anyParam(rng);
                SetKernelParameter(kp, index, RandomValue(rng, index));
            }
            if (block % 4 == 3) Set(kp, "Voice00_NoteGate", 1.0);
            const Stereo out = Render(kp, blockSize(rng), 1024);
            for (size_t i = 0; i < out.left.size(); ++i) {
                ASSERT_TRUE(std::isfinite(out.left[i]) && std::isfinite(out.right[i])) << "seed " << seed;
                ASSERT_LE(std::fabs(out.left[i]), 1.2) << "seed " << seed;
                ASSERT_LE(std::fabs(out.right[i]), 1.2) << "seed " << seed;
            }
            ASSERT_TRUE(VoiceStateIsFinite(kp)) << "seed " << seed << " block " << block;
        }
    }
}

// The loudest corner: full volume, resonance, accent and envelope depth on a
// high, held note with a narrow pulse. The voice stays finite and its level
// sane (the output stage then limits it to +-1.2).
TEST(VoiceProperty, LoudestSettingsStayFinite) {
    SeedNoiseGenerator();
    KernelPtr k = MakeKernel(44100.0);
    KernelState* kp = k.get();
    Set(kp, "MainVolume", 1.0);
    Set(kp, "FilterResonance_A", 1.0);
    Set(kp, "FilterEnvModAmt_A", 1.0);
    Set(kp, "FilterAmpAccentAmt_A", 1.0);
    Set(kp, "FilterCutoff_A", 1.0);
    Set(kp, "OscWaveform_A", 1.0);
    Set(kp, "OscWaveshaper_A", 1.0);
    Set(kp, "MainTuning_A", 1.0);
    Set(kp, "VCAPolarityInversion", 1.0);
    HoldKey(kp, 127, 115);  // velocity 110..119: accented key
    const Stereo out = Render(kp, 22050);
    EXPECT_TRUE(VoiceStateIsFinite(kp));
    EXPECT_GT(Peak(out.left), 0.05);
    EXPECT_LE(Peak(out.left), 1.2);
}
