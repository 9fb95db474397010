// Exact values of the kernel's primitives.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "kernel/Primitives.h"

namespace {

// This owns a delay line together with its private clock. The constructor sizes it and the
// destructor frees its memory.
struct Line {
    DelayClock clock{};
    DelayLine line{};
    explicit Line(int32_t maximumDelay) { ResetDelayLine(&line, maximumDelay, &clock); }
    ~Line() { ReleaseDelayLine(&line); }
    // One sample: a write, then the advance that closes the sample.
    void Push(double v) {
        WriteDelayLine(&line, v);
        // Reads depend on the clock, so the clock must advance after each write for the next
        // sample to see it as one sample old.
        AdvanceDelayClock(&clock);
    }
};

}  // namespace

TEST(DelayLine, SizesArePowersOfTwo) {
    // Each size is the smallest power of two at or above the maximum, with a floor of 2: 0 gives
    // 2, 5 gives 8, and 65536 stays 65536.
    const std::pair<int32_t, int32_t> cases[] = {{2, 2},         {5, 8},         {0, 2},
                                                 {4410, 8192},   {5512, 8192},   {20000, 32768},
                                                 {44100, 65536}, {65536, 65536}, {500000, 524288}};
    for (auto [m, size] : cases) EXPECT_EQ(DelayLineSizeFor(m), size) << m;

    Line l(5512);
    EXPECT_EQ(l.line.size, 8192);
    EXPECT_EQ(l.line.wrapMask, 8191);
    EXPECT_EQ(l.line.maximumDelay, 5512);
    EXPECT_EQ(DelayReadHead(&l.line), 0);
    EXPECT_EQ(l.line.writeHead, 0);
    l.Push(1.0);
    // A later reset clears; a shorter maximum keeps the memory, a longer one grows it.
    l.clock.now = 0;
    // A smaller maximum keeps the 8192 allocation but zeroes it, which is why memory[0] holds 0
    // again after the push of 1.0.
    ResetDelayLine(&l.line, 3000, &l.clock);
    EXPECT_EQ(l.line.size, 8192);
    EXPECT_EQ(l.line.maximumDelay, 3000);
    EXPECT_EQ(l.line.memory[0], 0.0);
    // 12000 does not fit in 8192, so the line grows to 16384.
    ResetDelayLine(&l.line, 12000, &l.clock);
    EXPECT_EQ(l.line.size, 16384);
    EXPECT_EQ(l.line.maximumDelay, 12000);
}

TEST(DelayLine, ReadsBeforeAndAfterTheWriteOfASample) {
    Line l(100);
    l.Push(1);
    l.Push(2);
    l.Push(3);
    struct Case { bool interpolated; double delay; double expected; };
    // Before the current sample's write, delays below 1 read the newest sample, 3. Nearest rounds
    // 2.5 down to delay 2 and 2.6 up to delay 3. Interpolated 1.25 gives 3 - 0.25 × (3 - 2) =
    // 2.75.
    const Case before[] = {{false, 0, 3}, {false, 1, 3}, {false, 2, 2},   {false, 2.5, 2},
                           {false, 2.6, 1}, {true, 1.25, 2.75}, {true, 1, 3}, {true, 0.2, 3},
                           {false, std::nan(""), 3}, {true, std::nan(""), 3}};
    for (const Case& c : before) {
        const double got = c.interpolated ? ReadDelayInterpolated(&l.line, c.delay) : ReadDelayNearest(&l.line, c.delay);
        EXPECT_DOUBLE_EQ(got, c.expected) << (c.interpolated ? "interpolated " : "nearest ") << c.delay;
    }
    // Once the current sample is written, delay 0 reads it, and 0.5 interpolates halfway between 4
    // and 3.
    WriteDelayLine(&l.line, 4);
    EXPECT_EQ(ReadDelayNearest(&l.line, 0), 4);
    EXPECT_EQ(ReadDelayInterpolated(&l.line, 0.5), 3.5);
    EXPECT_EQ(ReadDelayNearest(&l.line, std::nan("")), 4);  // NaN reads at the lower bound
}

TEST(DelayLine, LongDelaysReadTheMaximum) {
    Line l(4);  // size 4, maximum 4
    // With pushes 1..10, delay 1 reads 10, so the maximum delay of 4 reads 7. Larger and infinite
    // delays clamp to 4.
    for (int i = 1; i <= 10; ++i) l.Push(i);
    // Before this sample's write, the maximum delay of 4 is the sample pushed 4 samples ago.
    EXPECT_EQ(ReadDelayNearest(&l.line, 1e9), 7);
    EXPECT_EQ(ReadDelayInterpolated(&l.line, 1e300), 7);
    EXPECT_EQ(ReadDelayInterpolated(&l.line, INFINITY), 7);
}

TEST(DelayLine, LineWithoutMemoryIsSilentAndSafe) {
    // A zero-initialised line has no memory: the write is ignored and both reads return 0.
    DelayLine line{};  // never sized
    WriteDelayLine(&line, 1.0);
    EXPECT_EQ(ReadDelayNearest(&line, 3), 0.0);
    EXPECT_EQ(ReadDelayInterpolated(&line, 3), 0.0);
}

TEST(CosineOscillator, TableValuesAndFrequency) {
    CosineTable table{};
    BuildCosineTable(&table);
    ASSERT_EQ(table.buffer.frameCount, 16384);
    // The fields are phase, increment and phase scale. The scale is 2^32 / 44100 phase units per
    // hertz.
    CosineOscillator osc{0, 0, 4294967296.0 / 44100.0};
    // At phase 0 the tick returns table entry 0, which is cos 0 = 1.
    EXPECT_EQ(TickCosineOscillator(&osc, &table), 1.0);
    // A quarter of 2^32 maps to index 4096, a quarter of the 16384-entry table. Its cosine of π/2
    // in double precision is about 6.1e-17 rather than exactly 0.
    osc.phase = 1u << 30;
    EXPECT_EQ(TickCosineOscillator(&osc, &table), table.buffer.data[4096]);
    EXPECT_NEAR(table.buffer.data[4096], 6.1e-17, 1e-18);

    // 440 Hz: 44100 ticks make 440 whole cycles, up to the increment's rounding.
    osc.phase = 0;
    SetCosineOscillatorFrequency(&osc, 440.0);
    // The increment is truncated to an integer. Truncation loses under one phase unit per tick, at
    // most 44100 units in total, about 1e-5 cycles, well inside the 1e-4 tolerance.
    EXPECT_EQ(osc.increment, static_cast<uint32_t>(4294967296.0 / 44100.0 * 440.0));
    uint64_t total = 0;
    for (int i = 0; i < 44100; ++i) {
        TickCosineOscillator(&osc, &table);
        total += osc.increment;
    }
    EXPECT_NEAR(static_cast<double>(total) / 4294967296.0, 440.0, 1e-4);
    // Negative and huge frequencies wrap instead of invoking undefined conversions.
    SetCosineOscillatorFrequency(&osc, -1.0);
    SetCosineOscillatorFrequency(&osc, 1e300);
    // A NaN frequency ends with an increment of 0. The two calls before it only need to complete.
    SetCosineOscillatorFrequency(&osc, std::nan(""));
    EXPECT_EQ(osc.increment, 0u);
    FreeSampleBuffer(&table.buffer);
}

TEST(NoiseGenerator, FirstValueFromTheFirstSeed) {
    NoiseGeneratorState noise{kFirstNoiseSeed};
    EXPECT_EQ(NextNoiseSample(&noise), -0.4726884365081787);
    EXPECT_EQ(noise.value, 1017233273u);
    for (int i = 0; i < 10000; ++i) {
        const double x = NextNoiseSample(&noise);
        // Every draw lies in [-1, 1).
        ASSERT_GE(x, -1.0);
        ASSERT_LT(x, 1.0);
    }
}

// The jump ahead lands where as many single draws land, across the bits of
// the step count; a full period (2^32 draws) comes back to the start.
TEST(NoiseGenerator, JumpAheadMatchesSingleDraws) {
    // The counts ascend, so the single draws accumulate and each jump is compared with the running
    // state.
    const uint32_t counts[] = {0, 1, 2, 3, 1000, 65537, kNoiseSeedSpacing};
    NoiseGeneratorState noise{kFirstNoiseSeed};
    uint32_t drawn = 0;
    for (uint32_t count : counts) {
        for (; drawn < count; ++drawn) NextNoiseSample(&noise);
        EXPECT_EQ(NoiseStateAfter(kFirstNoiseSeed, count), noise.value) << count;
    }
    // Two jumps of 2^31 add up to a full period of 2^32 draws and return to the seed.
    EXPECT_EQ(NoiseStateAfter(NoiseStateAfter(12345u, 0x80000000u), 0x80000000u), 12345u);
}

// Kernels created one after another start kNoiseSeedSpacing draws apart; the
// first after a restart of the counter gets the first seed again.
TEST(NoiseGenerator, SeedsOfSuccessiveKernels) {
    // Restarting the counter makes the n-th take return the state n × kNoiseSeedSpacing draws past
    // the first seed.
    SeedNoiseGenerator();
    for (uint32_t n = 0; n < 4; ++n)
        EXPECT_EQ(TakeNoiseSeed(), NoiseStateAfter(kFirstNoiseSeed, n * kNoiseSeedSpacing)) << n;
    SeedNoiseGenerator();
    EXPECT_EQ(TakeNoiseSeed(), kFirstNoiseSeed);
}

TEST(ScalarGuards, ExactValues) {
    const double tiny = std::ldexp(1.0, -1022);
    // 2^-1022, the smallest normal double, is still flushed, but 2^-1021 passes, so the cutoff
    // sits just above the normal range's bottom.
    EXPECT_EQ(FlushDenormal(tiny), 0.0);
    EXPECT_EQ(FlushDenormal(std::ldexp(1.0, -1021)), std::ldexp(1.0, -1021));
    EXPECT_TRUE(std::signbit(FlushDenormal(-0.0)));
    EXPECT_EQ(FlushDenormal(-std::numeric_limits<double>::denorm_min()), 0.0);

    // A negative base with a fractional exponent and zero to a negative power both give 0. Base 2
    // passes at 1022.5 but gives 0 at 1023.
    EXPECT_EQ(PowerOrZero(-1, 0.5), 0.0);
    EXPECT_EQ(PowerOrZero(0, -1), 0.0);
    EXPECT_EQ(PowerOrZero(2, 1022.5), std::pow(2.0, 1022.5));
    EXPECT_EQ(PowerOrZero(2, 1023), 0.0);
    EXPECT_EQ(GuardFinite(std::nan("")), 0.0);
    EXPECT_EQ(GuardFinite(-INFINITY), 0.0);
    EXPECT_EQ(GuardFinite(-0.75), -0.75);

    // Division by negative zero returns positive zero.
    EXPECT_EQ(DivideOrZero(1, -0.0), 0.0);
    EXPECT_FALSE(std::signbit(DivideOrZero(1, -0.0)));
    EXPECT_EQ(DivideOrZero(1, 4), 0.25);

    const double tri[][3] = {{1.25, 0.5, 0.5}, {0.75, 0.5, 0.5}, {0.3, 2, 0.3}, {-0.25, 0.5, 0.5}, {0.5, 0, 0.5}};
    // Phases wrap into [0, 1), so 1.25 behaves as 0.25 and -0.25 as 0.75. With skew 0.5 both give
    // 0.5.
    for (const auto& t : tri) EXPECT_DOUBLE_EQ(SkewedTriangle(t[0], t[1]), t[2]) << t[0] << " " << t[1];

    double phase = 0.9;
    // 0.9 + 200 × 0.001 = 1.1 wraps to 0.1, which is both returned and stored.
    EXPECT_NEAR(AdvancePhase(&phase, 200, 0.001), 0.1, 1e-12);
    EXPECT_NEAR(phase, 0.1, 1e-12);
    phase = 0;
    EXPECT_EQ(AdvancePhase(&phase, -1, 1), 0.0);

    // With increment 0.1, phase 0.05 gives t = 0.5 and 2t - t² - 1 = -0.25. Phase 0.95 gives t =
    // -0.5 and t² + 2t + 1 = 0.25. Phase 0.5 is outside both edges and gives 0.
    EXPECT_DOUBLE_EQ(PolyBlep(0.1, 0.05), -0.25);
    EXPECT_NEAR(PolyBlep(0.1, 0.95), 0.25, 1e-12);
    EXPECT_EQ(PolyBlep(0.1, 0.5), 0.0);
    EXPECT_EQ(RoundHalfAway(1.5), 2.0);
    EXPECT_EQ(RoundHalfAway(-1.5), -2.0);
}

TEST(ScalarGuards, TruncationSaturatesAndMapsNaNToZero) {
    const std::pair<double, int32_t> cases[] = {
        {2.9, 2}, {-2.9, -2}, {std::nan(""), 0}, {1e300, 2147483647}, {-1e300, -2147483647 - 1},
        {INFINITY, 2147483647}, {-INFINITY, -2147483647 - 1}, {2147483647.5, 2147483647}};
    // Truncation is toward zero. Out-of-range values and infinities saturate to the int32 limits,
    // and NaN gives 0.
    for (auto [x, expected] : cases) EXPECT_EQ(TruncateToInt(x), expected) << x;
}

TEST(DcBlocker, StepResponseDecaysByTheFixedCoefficient) {
    DcBlocker dc{};
    // For a step input, y = x - x_prev + 0.9997 × y_prev gives 1, then 0.9997, then 0.9997².
    EXPECT_EQ(ProcessDcBlocker(&dc, 1.0), 1.0);
    EXPECT_EQ(ProcessDcBlocker(&dc, 1.0), 0.9997);
    EXPECT_EQ(ProcessDcBlocker(&dc, 1.0), 0.9997 * 0.9997);
}
