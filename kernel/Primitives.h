#pragma once
// Runtime primitives of the synthesis kernel: sample buffers, delay lines, the
// cosine table oscillator, the noise generator, the fixed DC blocker and the
// scalar guards every stage is written against.
//
// Everything here that runs per sample is allocation-free and lock-free.

#include <cmath>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Converts a double to int32 by dropping the fraction, saturating at the int32
// range; NaN gives 0. Every double-to-integer truncation of the kernel uses it.
inline int32_t TruncateToInt(double x) {
#if defined(__SSE2__)
    // The hardware conversion gives INT32_MIN for NaN and out-of-range values;
    // only then is the slow path needed.
    const int32_t fast = _mm_cvttsd_si32(_mm_set_sd(x));
    if (fast != INT32_MIN) return fast;
#endif
    if (!(x == x)) return 0;
    if (x >= 2147483647.0) return 2147483647;
    if (x <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(x);
}

// ---------------------------------------------------------------- buffers

struct SampleBuffer {
    int32_t frameCount;
    int32_t channelCount;
    double* data;
};

constexpr int32_t kMaxSampleBufferFrames = 33554432;  // 256 MB of doubles

// Allocates `frames` cleared frames for a buffer that holds none. On failure it
// retries with 512 frames (4 when at most 512 were asked) and finally gives up
// with no data; the caller checks frameCount.
void ResizeSampleBuffer(SampleBuffer* buffer, int32_t frames);
// The cosine table's fallback allocation (its own messages; retries with 512).
void ReallocSampleBuffer(SampleBuffer* buffer, int32_t frames);
void FreeSampleBuffer(SampleBuffer* buffer);

// ---------------------------------------------------------------- delay line

// The read position shared by a group of delay lines. Every line of a kernel
// advances by exactly one sample per sample, so their read heads move together:
// one counter stands for all of them, and a line's read head is the counter
// masked to the line's size.
struct DelayClock {
    uint32_t now;  // samples since the last reset, modulo 2^32
};

inline void AdvanceDelayClock(DelayClock* clock) { ++clock->now; }

// A power-of-two ring of doubles. Per sample a line sees at most one write
// (which puts the write head at the read head) and the one advance of its
// clock at the end of the sample.
struct DelayLine {
    double* memory;           // null while the line holds no memory
    int32_t size;             // samples in memory, a power of two >= 2
    int32_t wrapMask;         // size - 1
    int32_t maximumDelay;     // longest delay a read returns, in samples
    int32_t writeHead;        // where the last write went
    const DelayClock* clock;  // gives the read head
    SampleBuffer* buffer;     // the line's own buffer record
};

inline int32_t DelayReadHead(const DelayLine* line) {
    return static_cast<int32_t>(line->clock->now & static_cast<uint32_t>(line->wrapMask));
}

// Smallest power of two that is at least max(m, 2).
int32_t DelayLineSizeFor(int32_t maximumDelay);
// First call: sizes the line for `maximumDelay`. Later calls clear it; when
// `maximumDelay` is longer than the line was made for, the line grows so the
// requested delay time still fits (never called on the audio path). The
// caller resets the shared clock to 0 with its lines.
void ResetDelayLine(DelayLine* line, int32_t maximumDelay, const DelayClock* clock);
void ReleaseDelayLine(DelayLine* line);

inline void WriteDelayLine(DelayLine* line, double value) {
    if (line->memory == nullptr) return;  // a line without memory stays silent
    line->writeHead = DelayReadHead(line);
    line->memory[line->writeHead] = value;
}

// WriteDelayLine for a line known to hold memory, with the kernel's delay
// clock `now` read once for all lines of a sample.
inline void WriteAtClock(DelayLine* line, uint32_t now, double value) {
    line->writeHead = static_cast<int32_t>(now & static_cast<uint32_t>(line->wrapMask));
    line->memory[line->writeHead] = value;
}

// Clamps a requested delay to [lower, maximum], the lower bound being 1 until
// the line is written in this sample and 0 after; NaN reads at the lower bound.
inline double ClampDelay(const DelayLine* line, double delay) {
    const double lower = (DelayReadHead(line) != line->writeHead) ? 1.0 : 0.0;
    if (!(delay >= lower)) delay = lower;
    const double maximum = static_cast<double>(line->maximumDelay);
    if (delay > maximum) delay = maximum;
    return delay;
}

// Where ReadDelayNearest reads a line (that has memory) for `delay`.
inline int32_t NearestReadIndex(const DelayLine* line, double delay) {
    const double c = ClampDelay(line, delay - 0.5);
    const double r = static_cast<double>(line->size) + static_cast<double>(DelayReadHead(line));
    return TruncateToInt(r - c) & line->wrapMask;
}

// The sample `delay` samples back, the delay rounded to the nearest whole
// number (halves to the shorter delay). A line without memory reads 0.
inline double ReadDelayNearest(const DelayLine* line, double delay) {
    if (line->memory == nullptr) return 0.0;
    return line->memory[NearestReadIndex(line, delay)];
}

// Where ReadDelayInterpolated reads a line (that has memory) for `delay`: the
// two neighbouring slots and the weight of the later one.
struct InterpolatedReadPosition {
    int32_t earlier;
    int32_t later;
    double fraction;
};

inline InterpolatedReadPosition InterpolatedReadPositionFor(const DelayLine* line, double delay) {
    const double c = ClampDelay(line, delay);
    const double p = static_cast<double>(line->size) + static_cast<double>(DelayReadHead(line)) - c;
    const int32_t i = TruncateToInt(p);
    return {i & line->wrapMask, (i + 1) & line->wrapMask, p - static_cast<double>(i)};
}

inline double ReadAtPosition(const DelayLine* line, const InterpolatedReadPosition& at) {
    const double a = line->memory[at.earlier];
    const double b = line->memory[at.later];
    return (b - a) * at.fraction + a;
}

// The value at a fractional delay, linearly interpolated.
inline double ReadDelayInterpolated(const DelayLine* line, double delay) {
    if (line->memory == nullptr) return 0.0;
    return ReadAtPosition(line, InterpolatedReadPositionFor(line, delay));
}

// Fixed-delay reads. Slot 2 and the sequencer read lines at delays that hold
// for a whole call. A delay of at least one sample is clamped only by the
// line's maximum, whatever the lower bound of the read is in that sample, so
// the clamp can be done once per call. Returns false when the per-sample read
// must do it (a shorter delay, or a line without memory).
inline bool FixDelay(const DelayLine& line, double* delay) {
    if (line.memory == nullptr || !(*delay >= 1.0)) return false;
    const double maximum = static_cast<double>(line.maximumDelay);
    if (*delay > maximum) *delay = maximum;
    return true;
}

// ReadDelayInterpolated at a delay already fixed by FixDelay: the same value.
inline double ReadFixedDelay(const DelayLine* line, uint32_t now, double delay) {
    const int32_t head = static_cast<int32_t>(now & static_cast<uint32_t>(line->wrapMask));
    const double p = static_cast<double>(line->size) + static_cast<double>(head) - delay;
    const int32_t i = static_cast<int32_t>(p);  // 0 <= p < 2^31: the delay is at most the size
    const double f = p - static_cast<double>(i);
    const double a = line->memory[i & line->wrapMask];
    const double b = line->memory[(i + 1) & line->wrapMask];
    return (b - a) * f + a;
}

// True when two lines hold memory of one size and maximum delay and were last
// written at the same place. Lines that stay so (written in the same samples
// from then on) read and write at the same positions: the position can be
// worked out once for all of them.
inline bool DelayLinesAlike(const DelayLine& a, const DelayLine& b) {
    return a.memory != nullptr && b.memory != nullptr && a.size == b.size &&
           a.maximumDelay == b.maximumDelay && a.writeHead == b.writeHead && a.clock == b.clock;
}

// ---------------------------------------------------------------- cosine

constexpr int32_t kCosineTableSize = 16384;

struct CosineTable {
    SampleBuffer buffer;
    // Addressing of the table by a 32-bit phase: index = phase >> indexShift.
    // 18 for the full table; larger for the small fallback table.
    int32_t indexShift;
    uint32_t fractionMask;
    double fractionScale;
};

struct CosineOscillator {
    uint32_t phase;        // 2^32 is one full cycle
    uint32_t increment;    // phase step per sample
    double phaseScale;   // 2^32 / sample rate
};

// Allocates and fills one cosine cycle (falls back to 512 entries).
void BuildCosineTable(CosineTable* table);
void SetCosineOscillatorFrequency(CosineOscillator* osc, double frequencyHz);
double TickCosineOscillator(CosineOscillator* osc, const CosineTable* table);

// ---------------------------------------------------------------- noise

// The drift's noise source: a 32-bit linear congruential sequence. Each kernel
// owns one, so what a kernel draws depends only on its own running samples,
// never on other kernels or on the threads they run on.
struct NoiseGeneratorState {
    uint32_t value;
};

// The seed of the first kernel a process creates.
constexpr uint32_t kFirstNoiseSeed = 2;

// Steps the generator and returns a value uniform in [-1, 1) in steps of 2^-22.
inline double NextNoiseSample(NoiseGeneratorState* noise) {
    noise->value = noise->value * 1664525u + 1013904223u;  // modulo 2^32
    // A float in [1, 2) from the low 23 bits, mapped to [-1, 1) in single precision.
    const uint32_t bits = 0x3F800000u | (noise->value & 0x7FFFFFu);
    float f = 0.0f;
    std::memcpy(&f, &bits, sizeof f);
    const float scaled = f * 2.0f - 3.0f;
    return static_cast<double>(scaled);
}

// The generator's state after `steps` draws from `state`, in O(log steps).
uint32_t NoiseStateAfter(uint32_t state, uint32_t steps);

// Seeds for kernels being created, from a process-wide counter: the first
// since the library was loaded (or since SeedNoiseGenerator) is
// kFirstNoiseSeed, and the n-th later one is the state the generator reaches
// after n * kNoiseSeedSpacing draws from it. So kernels created one after the
// other draw different stretches of one sequence and drift differently.
// Any thread; called at creation only, never per sample.
uint32_t TakeNoiseSeed();
// Puts the seed counter back as it is at load: the next TakeNoiseSeed gives
// kFirstNoiseSeed again, as for the first kernel of a process. Lets tests
// render fresh kernels that all draw alike.
void SeedNoiseGenerator();

// Draws between the starts of two consecutive seeds: 2^23 divided by the
// golden ratio. The drawn values come from the low 23 bits of the state, which
// repeat every 2^23 draws (190 s at 44.1 kHz); this spacing keeps the starts
// of many kernels far apart within that cycle (at 44.1 kHz the first two lie
// 118 s apart one way round it and 73 s the other).
constexpr uint32_t kNoiseSeedSpacing = 5184445;

// ---------------------------------------------------------------- DC blocker

struct DcBlocker {
    double x1;  // previous input
    double y1;  // previous output
};

// Fixed first-order DC blocker: y = (x - x1) + 0.9997 * y1 (corner about
// 2.1 Hz at 44.1 kHz, moving with the sample rate).
inline double ProcessDcBlocker(DcBlocker* dc, double x) {
    const double y = (x - dc->x1) + 0.9997 * dc->y1;
    dc->x1 = x;
    dc->y1 = y;
    return y;
}

// ---------------------------------------------------------------- scalars


// The scalar guards and shapes below run several times per sample, so they are
// defined here to be inlined.

// +0 for 0 < |x| < 2^-1021 (subnormals and the smallest normals: exponent
// field 0 or 1), else x; a zero keeps its sign.
inline double FlushDenormal(double x) {
    return (std::fabs(x) < 0x1p-1021 && x != 0.0) ? 0.0 : x;
}
// 0 when b is +0 or -0, else a / b.
inline double DivideOrZero(double a, double b) { return (b == 0.0) ? 0.0 : a / b; }
// The guard PowerOrZero(x, 1) without the pow call: x, or 0 for NaN, infinities
// and magnitudes of at least 2^1023 (exponent field 0x7FE or 0x7FF).
inline double GuardFinite(double x) { return (std::fabs(x) < 0x1p1023) ? x : 0.0; }
// pow(a, b), or 0 when the result is a NaN, infinite or at least 2^1023 in magnitude.
inline double PowerOrZero(double a, double b) { return GuardFinite(std::pow(a, b)); }
// Rises 0..1 over [0, duty), falls back over [duty, 1).
double SkewedTriangle(double phase, double duty);
// phase := wrap(frequency * inverseSampleRate + phase) into [0, 1); returns it.
inline double AdvancePhase(double* phase, double frequency, double inverseSampleRate) {
    double p = frequency * inverseSampleRate + *phase;
    if (!(p >= 0.0 && p < 1.0)) p -= std::floor(p);
    *phase = p;
    return p;
}
// Band-limiting residual of a falling saw step at phase t, increment dt.
inline double PolyBlep(double dt, double t) {
    if (t < dt) {
        const double u = (dt == 0.0) ? 0.0 : t / dt;
        return (u + u) - u * u - 1.0;
    }
    if (t > 1.0 - dt) {
        const double u = (dt == 0.0) ? 0.0 : (t - 1.0) / dt;
        return u * u + (u + u) + 1.0;
    }
    return 0.0;
}

// 0 at or below 0, 1 at or above 1, else x (NaN gives NaN).
inline double Clamp01(double x) {
    if (x <= 0.0) return 0.0;
    if (x >= 1.0) return 1.0;
    return x;
}
// lo at or below lo, hi at or above hi, else x.
inline double ClampTo(double x, double lo, double hi) {
    if (x <= lo) return lo;
    if (x >= hi) return hi;
    return x;
}
// Round to the nearest integer, halves away from zero.
double RoundHalfAway(double x);

