// Property tests: random effect settings (every extreme among them), sample
// rates 22050..192000 and block sizes 1..4096 keep every sample finite and
// within the output limit, and splitting the same run into other blocks gives
// bit-identical output. Lengths are bounded so the sanitised run stays short.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "EffectsTestUtil.h"

namespace {

using Params = std::vector<std::pair<int32_t, double>>;

constexpr double kRates[] = {22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0};

// Every parameter of the two slots and the tempo the delay follows.
std::vector<int32_t> EffectParameters() {
    std::vector<int32_t> ids;
    for (int32_t i = Param::FXSlot1BitcrushDistBitDepth; i <= Param::FXSlot2Selector; ++i) ids.push_back(i);
    ids.push_back(Param::ClockGenTempoAmt);
    ids.push_back(Param::ClockGenTempoExtOffOn);
    ids.push_back(Param::HostTempoBpm);
    return ids;
}

// Case 0 puts everything at its minimum, case 1 at its maximum; later cases
// mix extremes, the switch values 0, 0.5 and 1, and values in between.
Params RandomSettings(std::mt19937& rng, int32_t caseNumber, const std::vector<int32_t>& ids) {
    Params p;
    std::uniform_int_distribution<int> pick(0, 4);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int32_t id : ids) {
        const double lo = kernel_params::kParamInfos[id].minimum;
        const double hi = kernel_params::kParamInfos[id].maximum;
        double v = 0.0;
        if (caseNumber == 0) {
            v = lo;
        } else if (caseNumber == 1) {
            v = hi;
        } else {
            switch (pick(rng)) {
                case 0:
                    v = lo;
                    break;
                case 1:
                    v = hi;
                    break;
                case 2:
                    v = lo + (hi - lo) * 0.5;
                    break;
                default:
                    v = lo + (hi - lo) * unit(rng);
                    break;
            }
        }
        p.emplace_back(id, v);
    }
    // Make sure every case runs some effect in each slot.
    if (caseNumber >= 2) {
        p.emplace_back(Param::FXSlot1Selector, 1 + static_cast<int>(unit(rng) * 7));
        p.emplace_back(Param::FXSlot2Selector, 1 + static_cast<int>(unit(rng) * 3));
    }
    return p;
}

// A loud, busy voice: saws, bursts of noise, steps, silence and a few
// samples far beyond full scale.
std::vector<double> HarshSignal(size_t n, double sampleRate, std::mt19937& rng) {
    std::vector<double> v = TestSignal(n, sampleRate);
    std::uniform_real_distribution<double> noise(-4.0, 4.0);
    for (size_t i = 0; i < n; ++i) {
        const size_t section = (i * 8) / n;
        if (section == 2) v[i] = noise(rng);
        if (section == 4) v[i] = (i / 500) % 2 == 0 ? 3.0 : -3.0;
        if (section == 6) v[i] = 0.0;
        if (i % 9973 == 0) v[i] = (i % 2 == 0) ? 1e6 : -1e6;
    }
    return v;
}

// A block size 1..4096, often a very short one.
size_t RandomBlockSize(std::mt19937& rng) {
    std::uniform_int_distribution<int> size(1, 4096);
    std::uniform_int_distribution<int> tiny(1, 8);
    return static_cast<size_t>(rng() % 3 == 0 ? tiny(rng) : size(rng));
}

// Random block sizes covering n samples.
std::vector<size_t> RandomSplit(size_t n, std::mt19937& rng) {
    std::vector<size_t> blocks;
    for (size_t done = 0; done < n;) {
        const size_t b = std::min(RandomBlockSize(rng), n - done);
        blocks.push_back(b);
        done += b;
    }
    return blocks;
}

std::vector<StereoSample> RenderSplit(double sampleRate, const Params& settings,
                                      const std::vector<double>& input, const std::vector<size_t>& blocks) {
    EffectsRig rig(sampleRate);
    rig.Set(settings);
    std::vector<StereoSample> out;
    out.reserve(input.size());
    size_t at = 0;
    for (size_t b : blocks) {
        rig.NewCall();  // each block is a render call of its own
        for (size_t i = 0; i < b; ++i) out.push_back(rig.Step(input[at++]));
    }
    return out;
}

}  // namespace

TEST(EffectsRobustness, RandomSettingsStayFiniteBoundedAndSplitInvariant) {
    std::mt19937 rng(20261214);
    const std::vector<int32_t> ids = EffectParameters();
    constexpr int kCases = 8;
    for (int32_t c = 0; c < kCases; ++c) {
        const double rate = c < 6 ? kRates[c] : 22050.0 + (192000.0 - 22050.0) * (rng() % 1000) / 999.0;
        const Params settings = RandomSettings(rng, c, ids);
        const size_t frames = static_cast<size_t>(rate * 1.0);
        const std::vector<double> input = HarshSignal(frames, rate, rng);
        const std::vector<StereoSample> a = RenderSplit(rate, settings, input, RandomSplit(frames, rng));
        const std::vector<StereoSample> b = RenderSplit(rate, settings, input, RandomSplit(frames, rng));
        ASSERT_TRUE(SameBits(a, b)) << "case " << c << " at " << rate << " Hz";
        for (size_t i = 0; i < a.size(); ++i) {
            ASSERT_TRUE(std::isfinite(a[i].left) && std::isfinite(a[i].right))
                << "case " << c << " sample " << i;
            const double left = LimitOutput(a[i].left);
            ASSERT_TRUE(left >= -1.2 && left <= 1.2);
        }
    }
}

TEST(EffectsRobustness, WholeKernelWithRandomParametersAndAHeldKey) {
    // Every one of the 836 parameters drawn at random (extremes included),
    // a key held, through RenderKernel in random block sizes.
    std::mt19937 rng(836);
    std::vector<int32_t> all(kernel_params::kNumParams);
    for (int32_t i = 0; i < kernel_params::kNumParams; ++i) all[i] = i;
    for (int32_t c = 0; c < 3; ++c) {
        const double rate = kRates[(c * 5) % 6];
        Params settings = RandomSettings(rng, c, all);
        settings.emplace_back(Param::Voice00_NoteGate, 1);
        settings.emplace_back(Param::Voice00_NoteVelocity, 100);
        const int32_t frames = static_cast<int32_t>(rate * 0.6);
        std::vector<double> outputs[2];
        for (int run = 0; run < 2; ++run) {
            KernelPtr k = MakeKernel(44100.0);
            ResetKernel(k.get(), rate, 1024);
            for (auto [index, value] : settings) SetKernelParameter(k.get(), index, value);
            std::vector<double> left(frames), right(frames), zeros(4096);
            for (size_t done = 0; done < static_cast<size_t>(frames);) {
                const size_t n = std::min(RandomBlockSize(rng), frames - done);
                double* in[2] = {zeros.data(), zeros.data()};
                double* out[2] = {left.data() + done, right.data() + done};
                ASSERT_EQ(RenderKernel(k.get(), in, out, static_cast<int32_t>(n)), 0);
                done += n;
            }
            for (int32_t i = 0; i < frames; ++i) {
                ASSERT_TRUE(std::isfinite(left[i]) && std::abs(left[i]) <= 1.2) << c << " " << i;
                ASSERT_TRUE(std::isfinite(right[i]) && std::abs(right[i]) <= 1.2) << c << " " << i;
            }
            // Nothing that the effects keep for later has gone bad.
            for (int32_t id = 0; id < kNumDelayLines; ++id) {
                const DelayLine& line = k->lines[id];
                for (int32_t j = 0; j < line.size; ++j) ASSERT_TRUE(std::isfinite(line.memory[j])) << id;
            }
            outputs[run] = left;
            outputs[run].insert(outputs[run].end(), right.begin(), right.end());
        }
        EXPECT_EQ(std::memcmp(outputs[0].data(), outputs[1].data(), outputs[0].size() * sizeof(double)), 0)
            << c;
    }
}
