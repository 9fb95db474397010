// Creation, reset at other rates, the null-buffer latch and block splitting.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "StageTestUtil.h"

TEST(KernelLifecycle, FreshKernelHeaderAndLines) {
    KernelPtr k = MakeKernel(44100.0);
    ASSERT_TRUE(k);
    EXPECT_EQ(k->errorCode, 0);
    EXPECT_EQ(k->sampleRate, 44100.0);
    EXPECT_EQ(k->vectorSize, 1024);
    EXPECT_EQ(k->numInputs, 2);
    EXPECT_EQ(k->numOutputs, 2);
    EXPECT_STREQ(k->inputNames[0], "in1");
    EXPECT_STREQ(k->inputNames[1], "in2");
    EXPECT_STREQ(k->outputNames[0], "audio_out_1");
    EXPECT_STREQ(k->outputNames[1], "audio_out_2");
    EXPECT_EQ(k->numParams, 836);

    struct Row { DelayLineId line; int32_t maximum; int32_t size; };
    const Row rows[] = {
        {kPulseShaperLineAdditive, 44100, 65536}, {kSwingLine, 44100, 65536},
        {kFlangerLineR, 4410, 8192},              {kEchoLineL, 500000, 524288},
        {kCombShaperLineSaw1, 20000, 32768},      {kReverbAllpassL2, 22050, 32768},
        {kReverbAllpassR3, 11025, 16384},         {kReverbInputAllpass, 5512, 8192},
        {kReverbFdnLine2, 44100, 65536},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(k->lines[r.line].maximumDelay, r.maximum) << r.line;
        EXPECT_EQ(k->lines[r.line].size, r.size) << r.line;
        EXPECT_EQ(k->lines[r.line].wrapMask, r.size - 1) << r.line;
    }
    int64_t total = 0;
    for (const DelayLine& l : k->lines) total += l.size;
    EXPECT_EQ(total, 2056192);
}

// The kernel is first dirtied at 44100 Hz: a non-default volume, a nonzero sample in the swing
// line, and a clock and write head at 9. Each reset must then undo all of these.
TEST(KernelLifecycle, ResetAtHigherRatesKeepsDelayTimesRight) {
    KernelPtr k = MakeKernel(44100.0);
    SetKernelParameter(k.get(), Param::MainVolume, 0.3);
    // Index 7 was written before the clock reached 9, so it holds live history that a reset has to
    // zero.
    k->lines[kSwingLine].memory[7] = 1.0;
    k->delayClock.now = 9;
    k->lines[kSwingLine].writeHead = 9;

    for (double sr : {48000.0, 96000.0, 192000.0}) {
        SCOPED_TRACE(sr);
        ResetKernel(k.get(), sr, 1024);
        EXPECT_EQ(k->errorCode, 0);
        EXPECT_EQ(k->kernelSampleRate, sr);
        EXPECT_EQ(k->inverseSampleRate, 1.0 / sr);
        // A 32-bit phase has 2^32 steps per cycle, so the scale is phase units per hertz at this
        // rate: 4294967296 / 48000 ≈ 89478.5 at 48 kHz.
        EXPECT_EQ(k->chorusLfoL.phaseScale, 4294967296.0 / sr);
        // The reset brings every value back to its table default, so the 0.3 set above becomes 0.8
        // again.
        EXPECT_EQ(k->values[Param::MainVolume], 0.8);
        // One second of swing line at every rate, a tenth of a second of flanger line.
        EXPECT_EQ(k->lines[kSwingLine].maximumDelay, static_cast<int32_t>(sr));
        // The size is a power of two at or above the rate, so it may exceed it: 48000 rounds up to
        // 65536.
        EXPECT_GE(k->lines[kSwingLine].size, static_cast<int32_t>(sr));
        EXPECT_EQ(k->lines[kFlangerLineL].maximumDelay, static_cast<int32_t>(sr * 0.1));
        // The echo line's maximum is a fixed sample count and does not scale with the rate.
        EXPECT_EQ(k->lines[kEchoLineR].maximumDelay, 500000);
        EXPECT_EQ(k->delayClock.now, 0u);
        for (const DelayLine& l : k->lines) {
            EXPECT_EQ(DelayReadHead(&l), 0);
            EXPECT_EQ(l.writeHead, 0);
            EXPECT_NE(l.memory, nullptr);
        }
    }
    // After 192000 Hz the swing line has grown to 262144, the smallest power of two at or above
    // 192000.
    EXPECT_EQ(k->lines[kSwingLine].size, 262144);
    EXPECT_EQ(k->lines[kSwingLine].memory[7], 0.0);

    // Back at 44100 the lines keep their memory and shorten their maximum.
    ResetKernel(k.get(), 44100.0, 1024);
    EXPECT_EQ(k->lines[kSwingLine].maximumDelay, 44100);
    // Going down to 44100 keeps the 262144-sample allocation; only the maximum delay returns to
    // 44100.
    EXPECT_EQ(k->lines[kSwingLine].size, 262144);
}

TEST(KernelLifecycle, ResetRefusesRatesThatAreNotFiniteAndPositive) {
    KernelPtr k = MakeKernel(44100.0);
    // Zero, negative, NaN and infinite rates are each refused, so the rate and its inverse stay as
    // they were at creation.
    for (double bad : {0.0, -48000.0, std::nan(""), static_cast<double>(INFINITY)}) {
        ResetKernel(k.get(), bad, 1024);
        EXPECT_EQ(k->kernelSampleRate, 44100.0) << bad;
        EXPECT_EQ(k->inverseSampleRate, 1.0 / 44100.0) << bad;
    }
    // Creation applies the same rule and returns null instead of a kernel.
    EXPECT_EQ(CreateKernel(std::nan("")), nullptr);
    EXPECT_EQ(CreateKernel(0.0), nullptr);
}

TEST(KernelRender, NullBufferLatchesUntilReset) {
    KernelPtr k = MakeKernel();
    double l[8], r[8], zeros[8] = {};
    double* good_in[2] = {zeros, zeros};
    double* bad_in[2] = {zeros, nullptr};
    double* out[2] = {l, r};
    // A single null input pointer is enough for the render to fail with KernelErrorNullBuffer.
    EXPECT_EQ(RenderKernel(k.get(), bad_in, out, 8), KernelErrorNullBuffer);
    std::fill(l, l + 8, 7.0);
    // The failure latches: valid buffers on the next call still get the error.
    EXPECT_EQ(RenderKernel(k.get(), good_in, out, 8), KernelErrorNullBuffer);
    EXPECT_EQ(l[0], 7.0);  // nothing written
    // Parameters are still stored while failed.
    SetKernelParameter(k.get(), Param::MainVolume, 0.5);
    EXPECT_EQ(k->values[Param::MainVolume], 0.5);
    // Only a reset clears the latch. After it, silent input with default parameters renders 0 in
    // the first frame.
    ResetKernel(k.get(), 44100.0, 1024);
    EXPECT_EQ(RenderKernel(k.get(), good_in, out, 8), 0);
    EXPECT_EQ(l[0], 0.0);

    l[0] = 5.0;
    // A frame count of zero or below returns success without writing, so the 5.0 placed in the
    // output survives.
    EXPECT_EQ(RenderKernel(k.get(), good_in, out, 0), 0);
    EXPECT_EQ(RenderKernel(k.get(), good_in, out, -3), 0);
    EXPECT_EQ(l[0], 5.0);
}

// A pattern with accents, slides and rests, in the transpose mode, held key.
static void SetBusyPattern(KernelState* k) {
    // Mode 1 is the transpose mode. The held key 45 at velocity 100, together with the swing and
    // drift amounts, makes the render depend on clock, sequencer and modulation state.
    SetParams(k, {{Param::SequencerMode, 1}, {Param::SequencerSteps_A, 16}, {Param::Voice00_NoteGate, 1},
                  {Param::Voice00_NoteNumber, 45}, {Param::Voice00_NoteVelocity, 100},
                  {Param::ClockGenSwingAmt_A, 0.6}, {Param::ACSCmpDriftAmt, 0.7}});
    for (int step = 0; step < 16; ++step) {
        // Family indices point at step 01 of bank A, and a family's eight banks sit together, so
        // +8 per step reaches the next step's bank A. Steps 3, 8 and 13 are rests.
        SetKernelParameter(k, Family::SeqGateStep01 + 8 * step, step % 5 == 3 ? 0.0 : 1.0);
        // This spreads the pitches over [-0.5, 0.5]: step 2 gives (14 % 13) / 12 - 0.5 = 1/12 -
        // 0.5 ≈ -0.417.
        SetKernelParameter(k, Family::SeqPitchStep01 + 8 * step, ((step * 7) % 13) / 12.0 - 0.5);
        // Steps 0, 3, 6, 9, 12 and 15 get an accent of 0.4, and steps 1, 5, 9 and 13 below get a
        // full slide.
        SetKernelParameter(k, Family::SeqAccentStep01 + 8 * step, step % 3 == 0 ? 0.4 : 0.0);
        SetKernelParameter(k, Family::SeqSlideStep01 + 8 * step, step % 4 == 1 ? 1.0 : 0.0);
    }
}

// The three kernels are identical apart from block size. Since 44100 = 132 × 333 + 144, the 333
// split also ends on a short block.
TEST(KernelRender, BlockSplitsGiveBitIdenticalOutput) {
    const int32_t frames = 44100;
    KernelPtr a = MakeKernel();
    KernelPtr b = MakeKernel();
    KernelPtr c = MakeKernel();
    SetBusyPattern(a.get());
    SetBusyPattern(b.get());
    SetBusyPattern(c.get());
    const std::vector<double> whole = RenderFrames(a.get(), frames, 4096);
    const std::vector<double> single = RenderFrames(b.get(), frames, 1);
    const std::vector<double> odd = RenderFrames(c.get(), frames, 333);
    ASSERT_EQ(whole.size(), single.size());
    // The comparison uses memcmp rather than a tolerance, so any per-block rounding difference
    // fails the test.
    EXPECT_EQ(std::memcmp(whole.data(), single.data(), whole.size() * sizeof(double)), 0);
    EXPECT_EQ(std::memcmp(whole.data(), odd.data(), whole.size() * sizeof(double)), 0);
    // Beyond the audio, the sequencer and VCA envelope state must end byte-identical after
    // one-sample and 4096-sample blocks.
    EXPECT_EQ(std::memcmp(&a->sequencer, &b->sequencer, sizeof a->sequencer), 0);
    EXPECT_EQ(std::memcmp(&a->vcaEnvelope, &b->vcaEnvelope, sizeof a->vcaEnvelope), 0);
}

TEST(KernelRender, OutputLimit) {
    const std::pair<double, double> cases[] = {{1.2, 1.2}, {-1.2, -1.2}, {5, 1.2},           {-5, -1.2},
                                               {0.3, 0.3}, {std::nan(""), 0}, {INFINITY, 1.2}, {-INFINITY, -1.2}};
    // The limit is ±1.2. NaN becomes 0, and infinities go to the nearest limit.
    for (auto [in, out] : cases) EXPECT_EQ(LimitOutput(in), out) << in;
}

// Notes starting and stopping between calls, rendered in blocks of the given size.
static std::vector<double> RenderNoteSequence(int32_t blockSize) {
    KernelPtr k = MakeKernel();
    SetBusyPattern(k.get());
    struct Segment { double gate, mode; int32_t frames; };
    // The segments alternate gate on and off across modes 1, 0 and 2. Mode 2 uses key 62 so that
    // the key lands inside a key window.
    const Segment segments[] = {{1, 1, 20000}, {0, 1, 30000}, {1, 0, 9000}, {0, 0, 70000},
                                {1, 2, 12000}, {0, 2, 5000},  {1, 1, 3000}};
    std::vector<double> all;
    for (const Segment& seg : segments) {
        SetParams(k.get(), {{Param::Voice00_NoteGate, seg.gate}, {Param::SequencerMode, seg.mode},
                            {Param::Voice00_NoteNumber, seg.mode == 2 ? 62 : 45}});
        const std::vector<double> part = RenderFrames(k.get(), seg.frames, blockSize);
        all.insert(all.end(), part.begin(), part.end());
        // The state after each segment, lines included.
        const double* clock = &k->clock.previousBarPulse;
        // The clock and sequencer structs are read as runs of doubles starting at their first
        // field, so every state field after each segment joins the compared output.
        all.insert(all.end(), clock, clock + sizeof k->clock / sizeof(double));
        const double* seq = &k->sequencer.stepCounter;
        all.insert(all.end(), seq, seq + sizeof k->sequencer / sizeof(double));
        for (DelayLineId id : {kSwingLine, kSlideLine}) {
            const DelayLine& l = k->lines[id];
            // The whole memory of the swing and slide lines is appended, plus the write head, so
            // history written in different block patterns must match sample for sample.
            all.insert(all.end(), l.memory, l.memory + l.size);
            all.push_back(l.writeHead);
        }
    }
    return all;
}

TEST(KernelRender, NotesAndRestsGiveTheSameOutputForAnyBlockSize) {
    // A 4096-block render is the reference, and blocks of 1, 64 and 1000 must reproduce it bit for
    // bit.
    const std::vector<double> reference = RenderNoteSequence(4096);
    for (int32_t blockSize : {1, 64, 1000}) {
        const std::vector<double> other = RenderNoteSequence(blockSize);
        ASSERT_EQ(other.size(), reference.size());
        EXPECT_EQ(std::memcmp(other.data(), reference.data(), other.size() * sizeof(double)), 0) << blockSize;
    }
}
