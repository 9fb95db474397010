// Speed of the effect slots: the whole kernel (RenderKernel) with each effect,
// and the two slots alone on a test signal, each with the real-time factor at
// 44.1 kHz.

#include <cmath>

#include "KernelBench.h"
#include "kernel/Stages.h"

namespace {

using Setting = std::pair<int32_t, double>;

// Each slot holds two settings, a parameter index and its value: the effect's selector and then
// its on switch, with kNone filling the entries a setup leaves empty.
struct EffectSetup {
    Setting slotOne[2];  // selector and switch, or nothing
    Setting slotTwo[2];
};

// Index -1 with value 0; Apply passes it to SetKernelParameter like any other setting.
constexpr Setting kNone{-1, 0.0};

// Sets slot one's two settings, then slot two's, each in array order, so a selector is always set
// before its switch.
void Apply(KernelState* k, const EffectSetup& e) {
    for (const Setting& s : e.slotOne) SetKernelParameter(k, s.first, s.second);
    for (const Setting& s : e.slotTwo) SetKernelParameter(k, s.first, s.second);
}

// Slot one's setups below use selector values 2 to 7 and slot two's use 2 and 3, each paired with
// that effect's on switch.
constexpr Setting kSlotOne(double route) { return {Param::FXSlot1Selector, route}; }
constexpr Setting kSlotTwo(double path) { return {Param::FXSlot2Selector, path}; }

// Only kNone entries, so both slots keep what CreateKernel gave them.
const EffectSetup kOff{{kNone, kNone}, {kNone, kNone}};
const EffectSetup kChorus{{kSlotOne(2), {Param::FXSlot1ChorusOffOn, 1}}, {kNone, kNone}};
const EffectSetup kFlanger{{kSlotOne(3), {Param::FXSlot1FlangerOffOn, 1}}, {kNone, kNone}};
const EffectSetup kTube{{kSlotOne(4), {Param::FXSlot1TubeDistOffOn, 1}}, {kNone, kNone}};
const EffectSetup kTransistor{{kSlotOne(5), {Param::FXSlot1TransistorDistOffOn, 1}}, {kNone, kNone}};
const EffectSetup kFoldback{{kSlotOne(6), {Param::FXSlot1FoldbackDistOffOn, 1}}, {kNone, kNone}};
const EffectSetup kBitcrusher{{kSlotOne(7), {Param::FXSlot1BitcrushDistOffOn, 1}}, {kNone, kNone}};
const EffectSetup kDelay{{kNone, kNone}, {kSlotTwo(2), {Param::FXSlot2DelayOffOn, 1}}};
const EffectSetup kReverb{{kNone, kNone}, {kSlotTwo(3), {Param::FXSlot2ReverbOffOn, 1}}};
// The costliest pair: the tube (eight exponentials a sample) into the reverb.
const EffectSetup kHeaviest{{kSlotOne(4), {Param::FXSlot1TubeDistOffOn, 1}},
                            {kSlotTwo(3), {Param::FXSlot2ReverbOffOn, 1}}};

// The whole kernel with a key held running a pattern, plus the effects.
void BM_KernelWithEffect(benchmark::State& state, EffectSetup effects) {
    // The lambda copies the setup; RunKernelBenchmark calls it once, before its settling blocks,
    // and the pattern goes in before the effects.
    RunKernelBenchmark(state, [effects](KernelState* k) {
        ConfigureRunningPattern(k);
        Apply(k, effects);
    });
}

// The two slots alone on a voice-like signal, one block set-up per block,
// closing each sample as the output stage does.
void BM_EffectSlots(benchmark::State& state, EffectSetup effects) {
    const int32_t frames = static_cast<int32_t>(state.range(0));
    KernelState* k = CreateKernel(kBenchSampleRate);
    Apply(k, effects);
    // A buffer of 64 blocks (16384 samples at 256 frames), two sines with peaks of 0.7 and 0.2, so
    // no sample exceeds 0.9 in magnitude; `at` wraps back to 0 at its end.
    std::vector<double> voice(static_cast<size_t>(frames) * 64);
    for (size_t i = 0; i < voice.size(); ++i) {
        voice[i] =
            std::sin(static_cast<double>(i) * 0.0157) * 0.7 + std::sin(static_cast<double>(i) * 0.0031) * 0.2;
    }
    size_t at = 0;
    double sink = 0.0;
    for (auto _ : state) {
        // A zeroed BlockValues filled by BlockSetup once per iteration, as for one host block.
        BlockValues block{};
        BlockSetup(k, &block);
        for (int32_t i = 0; i < frames; ++i) {
            // Slot one takes the mono sample and gives stereo, which slot two takes; the delay
            // clock then steps once per sample.
            const StereoSample one = FxSlot1(k, block, voice[at]);
            const SlotTwoOutput two = FxSlot2(k, block, one);
            AdvanceDelayClock(&k->delayClock);
            // Only the left channel of the three outputs is summed; DoNotOptimize on the sum keeps
            // the slot work from being dropped.
            sink += (two.delay.left + two.reverb.left) + two.direct.left;
            at = (at + 1 == voice.size()) ? 0 : at + 1;
        }
        benchmark::DoNotOptimize(sink);
    }
    // The same counters as RunKernelBenchmark: realtime_x is samples / 44100 per second, so 441000
    // samples in one second reads 10.
    const double samples = static_cast<double>(state.iterations()) * frames;
    state.SetItemsProcessed(static_cast<int64_t>(samples));
    state.counters["realtime_x"] =
        benchmark::Counter(samples / kBenchSampleRate, benchmark::Counter::kIsRate);
    DestroyKernel(k);
}

}  // namespace

// Each setup runs at 256-frame blocks, named by its capture label.
BENCHMARK_CAPTURE(BM_KernelWithEffect, voice_only, kOff)->Arg(256);
BENCHMARK_CAPTURE(BM_KernelWithEffect, chorus, kChorus)->Arg(256);
BENCHMARK_CAPTURE(BM_KernelWithEffect, flanger, kFlanger)->Arg(256);
BENCHMARK_CAPTURE(BM_KernelWithEffect, tube, kTube)->Arg(256);
BENCHMARK_CAPTURE(BM_KernelWithEffect, transistor, kTransistor)->Arg(256);
BENCHMARK_CAPTURE(BM_KernelWithEffect, foldback, kFoldback)->Arg(256);
BENCHMARK_CAPTURE(BM_KernelWithEffect, bitcrusher, kBitcrusher)->Arg(256);
BENCHMARK_CAPTURE(BM_KernelWithEffect, delay, kDelay)->Arg(256);
BENCHMARK_CAPTURE(BM_KernelWithEffect, reverb, kReverb)->Arg(256);
BENCHMARK_CAPTURE(BM_KernelWithEffect, heaviest, kHeaviest)->Arg(256);

BENCHMARK_CAPTURE(BM_EffectSlots, off, kOff)->Arg(256);
BENCHMARK_CAPTURE(BM_EffectSlots, chorus, kChorus)->Arg(256);
BENCHMARK_CAPTURE(BM_EffectSlots, flanger, kFlanger)->Arg(256);
BENCHMARK_CAPTURE(BM_EffectSlots, tube, kTube)->Arg(256);
BENCHMARK_CAPTURE(BM_EffectSlots, transistor, kTransistor)->Arg(256);
BENCHMARK_CAPTURE(BM_EffectSlots, foldback, kFoldback)->Arg(256);
BENCHMARK_CAPTURE(BM_EffectSlots, bitcrusher, kBitcrusher)->Arg(256);
BENCHMARK_CAPTURE(BM_EffectSlots, delay, kDelay)->Arg(256);
BENCHMARK_CAPTURE(BM_EffectSlots, reverb, kReverb)->Arg(256);
BENCHMARK_CAPTURE(BM_EffectSlots, heaviest, kHeaviest)->Arg(256);
