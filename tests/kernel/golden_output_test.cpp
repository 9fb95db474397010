// Bit-exact guard on the kernel's output: a handful of scenarios are rendered
// and the raw bytes of every output double are hashed, in both math forms of
// the render. The exact form (the formulas on the C library) keeps the hashes
// recorded before the fast form existed; the fast form (what RenderKernel
// plays) has its own, and stays within 1e-7 of the exact form at every sample.
// Any change of the arithmetic (a reordered sum, a different libm call, a value
// cached at the wrong time) changes the hashes. A speed-up of the kernel must
// leave them as they are; a deliberate change of the sound must record them
// anew.
//
// Each scenario runs at block sizes 1 and 512 and must give the same hash at
// both: parameter changes fall on sample positions that are multiples of 512,
// so both renders see the same parameter stream, and whatever the kernel
// works out once per call must not depend on where a call starts.

#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "KernelTestUtil.h"
#include "kernel/Stages.h"

using namespace kernel_test;

namespace {

constexpr int kEventGrid = 512;  // samples: parameter changes fall on multiples of it

// 64-bit FNV-1a over raw bytes.
constexpr uint64_t kFnvOffset = 14695981039346656037ull;
constexpr uint64_t kFnvPrime = 1099511628211ull;

void HashBytes(uint64_t* hash, const void* data, size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i) {
        *hash ^= bytes[i];
        *hash *= kFnvPrime;
    }
}

// A parameter change before sample `at` (a multiple of kEventGrid).
struct Event {
    int at;
    const char* name;
    double value;
};

struct Scenario {
    const char* label;
    double sampleRate;
    int frames;  // a multiple of kEventGrid
    std::function<void(KernelState*)> setup;
    std::vector<Event> events;
    uint64_t expectedHash;  // the exact form
    uint64_t fastHash;      // the fast form
};

struct Rendered {
    uint64_t hash;
    double peak;
    std::vector<double> samples;  // left, right, left, ...
};

using RenderFunction = int32_t (*)(KernelState*, double**, double**, int32_t);

Rendered RenderScenario(const Scenario& sc, int blockSize,
                        RenderFunction render = RenderKernelWith<ExactMath>) {
    SeedNoiseGenerator();
    KernelPtr k = MakeKernel(sc.sampleRate);
    sc.setup(k.get());
    std::vector<double> left(static_cast<size_t>(blockSize)), right(static_cast<size_t>(blockSize));
    std::vector<double> silence(static_cast<size_t>(blockSize), 0.0);
    double* in[2] = {silence.data(), silence.data()};
    double* out[2] = {left.data(), right.data()};
    Rendered r{kFnvOffset, 0.0, {}};
    r.samples.reserve(2 * static_cast<size_t>(sc.frames));
    size_t nextEvent = 0;
    for (int done = 0; done < sc.frames; done += blockSize) {
        while (nextEvent < sc.events.size() && sc.events[nextEvent].at <= done) {
            Set(k.get(), sc.events[nextEvent].name, sc.events[nextEvent].value);
            ++nextEvent;
        }
        EXPECT_EQ(render(k.get(), in, out, blockSize), 0);
        for (int i = 0; i < blockSize; ++i) {
            HashBytes(&r.hash, &left[static_cast<size_t>(i)], sizeof(double));
            HashBytes(&r.hash, &right[static_cast<size_t>(i)], sizeof(double));
            r.samples.push_back(left[static_cast<size_t>(i)]);
            r.samples.push_back(right[static_cast<size_t>(i)]);
            r.peak = std::max(r.peak, std::max(std::fabs(left[static_cast<size_t>(i)]),
                                               std::fabs(right[static_cast<size_t>(i)])));
        }
    }
    return r;
}

// ---- scenario set-ups

// Different sounds in banks A, C and H, so a change of bank changes the voice.
void VaryBanks(KernelState* k) {
    Set(k, "FilterResonance_A", 0.6);
    Set(k, "FilterEnvModAmt_A", 0.7);
    Set(k, "FilterCutoff_A", 0.45);
    Set(k, "OscWaveform_A", 0.3);
    Set(k, "OscWaveshaper_A", 0.4);
    Set(k, "ModLFORate_A", 0.5);
    Set(k, "FilterCutoffModAmt_A", 0.4);
    Set(k, "OscWaveformModAmt_A", 0.3);
    Set(k, "OscWaveshaperModAmt_A", 0.2);

    Set(k, "FilterResonance_C", 0.9);
    Set(k, "FilterCutoff_C", 0.3);
    Set(k, "EnvFilterDecay_C", 0.2);
    Set(k, "MainTuning_C", 0.25);
    Set(k, "OscWaveform_C", 0.8);
    Set(k, "ClockGenMode_C", 1.0);  // triplets
    Set(k, "FilterAmpAccentAmt_C", 1.0);

    Set(k, "FilterCutoff_H", 0.7);
    Set(k, "ClockGenBeatDivider_H", 2.0);
    Set(k, "ClockGenSwingAmt_H", 0.8);
    Set(k, "ModLFORate_H", 1.0);
    Set(k, "OscWaveshaper_H", 1.0);
}

// A 16-step pattern in each of banks A, C and H: pitches, octaves, gaps,
// accents and slides that differ from step to step.
void WritePatterns(KernelState* k) {
    const int banks[] = {0, 2, 7};
    for (int b : banks) {
        SetKernelParameter(k, Family::SequencerSteps + b, b == 2 ? 12.0 : 16.0);
        for (int step = 0; step < 16; ++step) {
            const int at = 8 * step + b;
            SetKernelParameter(k, Family::SeqGateStep01 + at, (step + b) % 7 == 3 ? 0.0 : 1.0);
            SetKernelParameter(k, Family::SeqPitchStep01 + at, ((step * 5 + b) % 13) / 12.0 - 0.3);
            SetKernelParameter(k, Family::SeqOctaveStep01 + at, (step % 6 == 5) ? 0.1 : 0.0);
            SetKernelParameter(k, Family::SeqAccentStep01 + at, (step + b) % 4 == 0 ? 0.5 : 0.1 * (step % 3));
            SetKernelParameter(k, Family::SeqSlideStep01 + at, (step + b) % 3 == 0 ? 1.0 : 0.55);
        }
    }
}

void RunningPattern(KernelState* k) {
    VaryBanks(k);
    WritePatterns(k);
    Set(k, "SequencerMode", 1.0);
    Set(k, "ClockGenTempoAmt", 0.9);
    Set(k, "OscSlideTime", 0.6);
    Set(k, "Voice00_NoteNumber", 45.0);
    Set(k, "Voice00_NoteGate", 1.0);
}

void KeyPlay(KernelState* k) {
    VaryBanks(k);
    Set(k, "SequencerMode", 0.0);
    Set(k, "VCASmooth", 0.4);
    Set(k, "OscSlideTime", 0.7);
    Set(k, "ACSCmpDriftAmt", 1.0);
    Set(k, "DcBlockFilterCutoff", 0.5);
    Set(k, "EnvFilterDecayMin", 0.3);
}

// Effect slot settings on a running pattern.
std::function<void(KernelState*)> PatternWith(std::vector<std::pair<const char*, double>> settings) {
    return [settings](KernelState* k) {
        RunningPattern(k);
        for (const auto& s : settings) Set(k, s.first, s.second);
    };
}

std::vector<Scenario> Scenarios() {
    std::vector<Scenario> s;
    // Key play: notes with plain, slide, accent and slide+accent velocities,
    // legato changes, a release and a new attack from a sounding level.
    s.push_back({"key play with velocity accents and slides",
                 48000.0,
                 40 * kEventGrid,
                 KeyPlay,
                 {{0, "Voice00_NoteNumber", 48.0},
                  {0, "Voice00_NoteVelocity", 64.0},
                  {0, "Voice00_NoteGate", 1.0},
                  {6 * 512, "Voice00_NoteNumber", 55.0},
                  {6 * 512, "Voice00_NoteVelocity", 105.0},
                  {12 * 512, "Voice00_NoteNumber", 43.0},
                  {12 * 512, "Voice00_NoteVelocity", 115.0},
                  {18 * 512, "Voice00_NoteGate", 0.0},
                  {20 * 512, "Voice00_NoteNumber", 60.0},
                  {20 * 512, "Voice00_NoteVelocity", 125.0},
                  {20 * 512, "Voice00_NoteGate", 1.0},
                  {24 * 512, "SceneSelector", 2.0},
                  {28 * 512, "Voice00_NoteVelocity", 64.0},
                  {28 * 512, "Voice00_NoteNumber", 36.0},
                  {32 * 512, "Voice00_NoteGate", 0.0},
                  {33 * 512, "VCAPolarityInversion", 1.0},
                  {34 * 512, "Voice00_NoteGate", 1.0}},
                 0xb4c7b27f9ec58279ull,
                 0x9f1af0801ed641a1ull});
    // Transpose mode across banks A, C (triplets) and H (swing, half speed).
    s.push_back({"transpose pattern with accents, slides, swing and banks",
                 44100.0,
                 80 * kEventGrid,
                 RunningPattern,
                 {{20 * 512, "SceneSelector", 2.0},
                  {40 * 512, "SceneSelector", 7.0},
                  {55 * 512, "Voice00_NoteNumber", 52.0},
                  {70 * 512, "Voice00_NoteGate", 0.0}},
                 0x79860c7c9c8fcaa5ull,
                 0x9449a78427a5a085ull});
    s.push_back({"transpose pattern at 96 kHz",
                 96000.0,
                 80 * kEventGrid,
                 RunningPattern,
                 {{30 * 512, "SceneSelector", 7.0}, {60 * 512, "FilterResonance_H", 1.0}},
                 0x3296a977aa8ecd85ull,
                 0x240616b04ada4fc1ull});
    // Key window: keys 60..67 choose banks A..H and restart the pattern.
    s.push_back({"key window",
                 48000.0,
                 60 * kEventGrid,
                 [](KernelState* k) {
                     RunningPattern(k);
                     Set(k, "SequencerMode", 2.0);
                     Set(k, "Voice00_NoteNumber", 60.0);
                 },
                 {{15 * 512, "Voice00_NoteNumber", 62.0},
                  {30 * 512, "Voice00_NoteNumber", 67.0},
                  {38 * 512, "Voice00_NoteNumber", 50.0},
                  {42 * 512, "SequencerKtgSet", 1.0},
                  {44 * 512, "Voice00_NoteNumber", 74.0}},
                 0xb0fb11edc7944a05ull,
                 0xd0f521d2fe6af01dull});
    // Notes in and above the oscillator crossfade (pitch 0.7..0.85 is MIDI
    // note 93 to about 110), where partials pass half the rate.
    s.push_back({"high notes in the oscillator crossfade",
                 44100.0,
                 40 * kEventGrid,
                 [](KernelState* k) {
                     KeyPlay(k);
                     Set(k, "OscSlideTime", 0.3);
                     Set(k, "FilterCutoff_A", 0.9);
                 },
                 {{0, "Voice00_NoteNumber", 95.0},
                  {0, "Voice00_NoteGate", 1.0},
                  {8 * 512, "Voice00_NoteNumber", 101.0},
                  {8 * 512, "Voice00_NoteVelocity", 105.0},
                  {16 * 512, "Voice00_NoteNumber", 108.0},
                  {24 * 512, "Voice00_NoteNumber", 115.0},
                  {32 * 512, "Voice00_NoteNumber", 93.0},
                  {32 * 512, "Voice00_NoteVelocity", 64.0}},
                 0xae17f1675c7f02f9ull,
                 0xa332f7f27ba38255ull});
    // A held key long enough for the drift to sample its noise twice (at 1.16
    // and 3.49 s of running time): the only scenario whose bits depend on the
    // noise generator's draws.
    s.push_back({"held key through two drift samplings at full depth",
                 44100.0,
                 350 * kEventGrid,
                 KeyPlay,
                 {{0, "Voice00_NoteNumber", 45.0},
                  {0, "Voice00_NoteVelocity", 64.0},
                  {0, "Voice00_NoteGate", 1.0},
                  {200 * 512, "Voice00_NoteNumber", 52.0}},
                 0x7a8cf0d15a70a179ull,
                 0xf982a5c5039edd85ull});
    s.push_back({"high resonance",
                 44100.0,
                 40 * kEventGrid,
                 [](KernelState* k) {
                     RunningPattern(k);
                     Set(k, "FilterResonance_A", 1.0);
                     Set(k, "FilterAmpAccentAmt_A", 1.0);
                     Set(k, "FilterCutoff_A", 0.2);
                 },
                 {{10 * 512, "FilterCutoff_A", 0.6}, {20 * 512, "FilterCutoff_A", 1.0}},
                 0x46eb8fa346da38c9ull,
                 0x92eee84b3203c9c9ull});
    // Each effect on a running pattern.
    const int fx = 24 * kEventGrid;
    s.push_back({"chorus",
                 44100.0,
                 fx,
                 PatternWith({{"FXSlot1Selector", 2.0}, {"FXSlot1ChorusOffOn", 1.0}}),
                 {},
                 0xae68cbb130681a7cull,
                 0x586ad2e7ab5ecbf4ull});
    s.push_back({"flanger",
                 48000.0,
                 fx,
                 PatternWith({{"FXSlot1Selector", 3.0}, {"FXSlot1FlangerOffOn", 1.0}}),
                 {},
                 0xf080ad221878cd29ull,
                 0x4586f06e7b7b638bull});
    s.push_back({"tube",
                 44100.0,
                 fx,
                 PatternWith({{"FXSlot1Selector", 4.0}, {"FXSlot1TubeDistOffOn", 1.0}}),
                 {},
                 0x2ad0ce7adbea5d65ull,
                 0x1163ebcdf0fd3de5ull});
    s.push_back({"transistor",
                 44100.0,
                 fx,
                 PatternWith({{"FXSlot1Selector", 5.0}, {"FXSlot1TransistorDistOffOn", 1.0}}),
                 {},
                 0x5a26250ca0701285ull,
                 0xfa94c885865b92cdull});
    s.push_back({"foldback",
                 44100.0,
                 fx,
                 PatternWith({{"FXSlot1Selector", 6.0}, {"FXSlot1FoldbackDistOffOn", 1.0}}),
                 {},
                 0x184c37cd5e0badc5ull,
                 0x1f8fea8a7a3e6bc1ull});
    s.push_back({"bitcrusher",
                 44100.0,
                 fx,
                 PatternWith({{"FXSlot1Selector", 7.0}, {"FXSlot1BitcrushDistOffOn", 1.0}}),
                 {},
                 0x8262ad90fb455771ull,
                 0x8262ad90fb455771ull});
    s.push_back({"tempo delay",
                 48000.0,
                 fx,
                 PatternWith({{"FXSlot2Selector", 2.0}, {"FXSlot2DelayOffOn", 1.0}}),
                 {},
                 0x280a582e6679ae91ull,
                 0xf7d8395f896ad0cdull});
    s.push_back({"reverb",
                 96000.0,
                 fx,
                 PatternWith({{"FXSlot2Selector", 3.0}, {"FXSlot2ReverbOffOn", 1.0}}),
                 {},
                 0x37277ccdec9c036cull,
                 0xd2c0612d5bfcfcc8ull});
    return s;
}

}  // namespace

constexpr double kFastFormBound = 1e-7;  // -140 dBFS

TEST(GoldenOutput, EveryScenarioRendersItsRecordedBitsAtBlockSizes1And512) {
    for (const Scenario& sc : Scenarios()) {
        const Rendered single = RenderScenario(sc, 1);
        const Rendered block = RenderScenario(sc, 512);
        // A silent scenario would guard nothing.
        EXPECT_GT(block.peak, 0.01) << sc.label;
        EXPECT_EQ(single.hash, block.hash) << sc.label << ": block size 1 and 512 differ";
        EXPECT_EQ(block.hash, sc.expectedHash)
            << sc.label << ": got 0x" << std::hex << block.hash << "ull, recorded 0x" << sc.expectedHash;
    }
}

TEST(GoldenOutput, TheFastFormRendersItsRecordedBitsWithinTheBoundOfTheExactForm) {
    for (const Scenario& sc : Scenarios()) {
        const Rendered exact = RenderScenario(sc, 512);
        const Rendered single = RenderScenario(sc, 1, RenderKernel);
        const Rendered block = RenderScenario(sc, 512, RenderKernel);
        EXPECT_EQ(single.hash, block.hash) << sc.label << ": block size 1 and 512 differ";
        EXPECT_EQ(block.hash, sc.fastHash)
            << sc.label << ": got 0x" << std::hex << block.hash << "ull, recorded 0x" << sc.fastHash;
        double largest = 0.0;
        for (size_t i = 0; i < exact.samples.size(); ++i)
            largest = std::max(largest, std::fabs(block.samples[i] - exact.samples[i]));
        EXPECT_LE(largest, kFastFormBound) << sc.label;
        std::printf("%-58s largest difference %.3g\n", sc.label, largest);
    }
}

// A pattern that glides up and down through the oscillator's crossfade (pitch
// 0.7, where the additive path starts to sound): the fast form follows the
// exact one within the bound at every sample, on the way in and out.
TEST(GoldenOutput, AGlideThroughTheCrossfadeStaysWithinTheBoundOfTheExactForm) {
    const auto setup = [](KernelState* k) {
        Set(k, "SequencerMode", 1.0);
        Set(k, "SequencerSteps_A", 4.0);
        Set(k, "ClockGenTempoAmt", 0.0);  // 40 BPM: a step lasts 0.375 s
        Set(k, "OscSlideTime", 0.7);      // glide time constant 0.13 s
        Set(k, "ACSCmpDriftAmt", 1.0);
        Set(k, "FilterCutoff_A", 0.9);
        Set(k, "OscWaveform_A", 0.4);
        Set(k, "OscWaveshaper_A", 0.5);
        for (int step = 0; step < 4; ++step) {
            SetKernelParameter(k, Family::SeqGateStep01 + 8 * step, 1.0);
            SetKernelParameter(k, Family::SeqSlideStep01 + 8 * step, 1.0);
            // Key 81 is pitch 0.6; the odd steps rise by an octave and a half.
            SetKernelParameter(k, Family::SeqOctaveStep01 + 8 * step, step % 2 == 1 ? 1.0 : 0.0);
            SetKernelParameter(k, Family::SeqPitchStep01 + 8 * step, step % 2 == 1 ? 0.5 : 0.0);
        }
        Set(k, "Voice00_NoteNumber", 81.0);
        Set(k, "Voice00_NoteGate", 1.0);
    };
    // Each render draws the shared noise generator's sequence from its seed.
    constexpr int kBlock = 64;
    constexpr int kFrames = 2070 * kBlock;  // 3 s
    std::vector<double> silence(kBlock, 0.0);
    double* in[2] = {silence.data(), silence.data()};
    double lowest = 1.0, highest = 0.0;
    const auto render = [&](RenderFunction renderBlock) {
        SeedNoiseGenerator();
        KernelPtr k = MakeKernel(44100.0);
        setup(k.get());
        std::vector<double> left(kFrames), right(kFrames);
        for (int done = 0; done < kFrames; done += kBlock) {
            double* out[2] = {left.data() + done, right.data() + done};
            renderBlock(k.get(), in, out, kBlock);
            lowest = std::min(lowest, k->voice.glidedPitch);
            highest = std::max(highest, k->voice.glidedPitch);
        }
        left.insert(left.end(), right.begin(), right.end());
        return left;
    };
    const std::vector<double> exact = render(RenderKernelWith<ExactMath>);
    const std::vector<double> fast = render(RenderKernel);
    double largest = 0.0, peak = 0.0;
    for (size_t i = 0; i < exact.size(); ++i) {
        largest = std::max(largest, std::fabs(fast[i] - exact[i]));
        peak = std::max(peak, std::fabs(exact[i]));
    }
    EXPECT_LT(lowest, 0.65);
    EXPECT_GT(highest, 0.72);
    EXPECT_GT(peak, 0.01);
    EXPECT_LE(largest, kFastFormBound);
    std::printf("glide through the crossfade: pitch %.3f..%.3f, largest difference %.3g\n", lowest, highest,
                largest);
}
