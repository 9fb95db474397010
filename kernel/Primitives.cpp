#include "kernel/Primitives.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

// ---------------------------------------------------------------- buffers

namespace {

// Smallest retry sizes: after these fail the allocation gives up for good.
constexpr int32_t kSmallRetryFrames = 4;
constexpr int32_t kFallbackFrames = 512;

double* AllocateCleared(int32_t frames) {
    return static_cast<double*>(std::calloc(static_cast<size_t>(frames), sizeof(double)));
}

// The shared retry loop of both resize operations. The loop ends: every
// failure moves to a smaller size, and a failure at the smallest size gives up.
void AllocateWithRetries(SampleBuffer* buffer, int32_t frames, const char* limitWarning,
                         const char* failureMessage, bool retrySmall) {
    bool triedSmallest = false;
    for (;;) {
        if (frames > kMaxSampleBufferFrames) {
            std::fprintf(stdout, "%s\n", limitWarning);
            frames = kMaxSampleBufferFrames;
        }
        double* data = frames > 0 ? AllocateCleared(frames) : nullptr;
        if (data != nullptr) {
            buffer->data = data;
            buffer->frameCount = frames;
            buffer->channelCount = 1;
            return;
        }
        std::fprintf(stderr, "%s\n", failureMessage);
        if (triedSmallest || frames <= 0) break;
        if (retrySmall && frames <= kFallbackFrames) {
            frames = kSmallRetryFrames;
            triedSmallest = true;
        } else {
            frames = kFallbackFrames;
            triedSmallest = !retrySmall;
        }
    }
    buffer->data = nullptr;
    buffer->frameCount = 0;
    buffer->channelCount = 1;
}

}  // namespace

void ResizeSampleBuffer(SampleBuffer* buffer, int32_t frames) {
    AllocateWithRetries(buffer, frames, "warning: constraining [data] to < 256MB",
                        "allocating [data]: out of memory", true);
}

void ReallocSampleBuffer(SampleBuffer* buffer, int32_t frames) {
    AllocateWithRetries(buffer, frames, "warning: resizing data to < 256MB", "out of memory", false);
}

void FreeSampleBuffer(SampleBuffer* buffer) {
    std::free(buffer->data);
    buffer->data = nullptr;
    buffer->frameCount = 0;
}

// ---------------------------------------------------------------- delay line

int32_t DelayLineSizeFor(int32_t maximumDelay) {
    const int32_t wanted = maximumDelay < 2 ? 2 : maximumDelay;
    int32_t size = 2;
    while (size < wanted && size < (1 << 30)) size <<= 1;
    return size;
}

namespace {

// Gives the line fresh memory of `size` cleared samples; on failure the line is
// left without memory and renders silence on its path.
void SizeDelayLine(DelayLine* line, int32_t size) {
    SampleBuffer fresh{};
    ResizeSampleBuffer(&fresh, size);
    if (fresh.frameCount != size) {
        std::fprintf(stderr, "delay memory size error\n");
        FreeSampleBuffer(&fresh);
        FreeSampleBuffer(line->buffer);
        line->memory = nullptr;
        line->size = 0;
        line->wrapMask = 0;
        return;
    }
    FreeSampleBuffer(line->buffer);
    *line->buffer = fresh;
    line->memory = fresh.data;
    line->size = size;
    line->wrapMask = size - 1;
}

}  // namespace

void ResetDelayLine(DelayLine* line, int32_t maximumDelay, const DelayClock* clock) {
    line->clock = clock;
    if (maximumDelay < 0) maximumDelay = 0;
    if (line->buffer == nullptr) {
        line->buffer = new (std::nothrow) SampleBuffer();
        line->maximumDelay = maximumDelay;
        if (line->buffer != nullptr) SizeDelayLine(line, DelayLineSizeFor(maximumDelay));
    } else {
        // The line follows the delay time the current sample rate asks for:
        // it grows when it is too small, and keeps larger memory otherwise.
        line->maximumDelay = maximumDelay;
        const int32_t needed = DelayLineSizeFor(maximumDelay);
        if (line->memory == nullptr || line->size < needed) {
            SizeDelayLine(line, needed);
        } else {
            std::memset(line->memory, 0, sizeof(double) * static_cast<size_t>(line->size));
        }
    }
    if (line->memory == nullptr) {
        // No memory: every access is a no-op; keep the heads at 0.
        line->size = 0;
        line->wrapMask = 0;
    }
    line->writeHead = 0;
}

void ReleaseDelayLine(DelayLine* line) {
    if (line->buffer != nullptr) {
        FreeSampleBuffer(line->buffer);
        delete line->buffer;
        line->buffer = nullptr;
    }
    line->memory = nullptr;
    line->size = 0;
    line->wrapMask = 0;
    line->writeHead = 0;
}

// ---------------------------------------------------------------- cosine

void BuildCosineTable(CosineTable* table) {
    constexpr double kPi = 3.141592653589793;
    SampleBuffer& buffer = table->buffer;
    double* data = AllocateCleared(kCosineTableSize);
    if (data != nullptr) {
        buffer.data = data;
        buffer.frameCount = kCosineTableSize;
        buffer.channelCount = 1;
    } else {
        std::fprintf(stderr, "out of memory\n");
        ReallocSampleBuffer(&buffer, kFallbackFrames);
    }
    const int32_t n = buffer.frameCount;
    for (int32_t j = 0; j < n; ++j) {
        buffer.data[j] = std::cos((static_cast<double>(j) * kPi) * 2.0 / static_cast<double>(n));
    }
    if (n == kCosineTableSize) {
        table->indexShift = 18;
        table->fractionMask = 0x3FFFF;
        table->fractionScale = 3.81471181759574e-06;
    } else {
        // A smaller table (a power of two) is addressed by fewer top bits of
        // the phase, with a correspondingly wider interpolation fraction.
        int32_t bits = 0;
        while ((1 << (bits + 1)) <= n) ++bits;
        table->indexShift = 32 - bits;
        table->fractionMask = (bits > 0) ? ((1u << table->indexShift) - 1u) : 0xFFFFFFFFu;
        table->fractionScale = 1.0 / static_cast<double>(table->fractionMask);
    }
}

void SetCosineOscillatorFrequency(CosineOscillator* osc, double frequencyHz) {
    // The low 32 bits of the 64-bit truncation of frequency * phase scale.
    const double x = frequencyHz * osc->phaseScale;
    int64_t wide = 0;
    if (x == x) {
        if (x >= 9.2233720368547758e18) wide = INT64_MAX;
        else if (x <= -9.2233720368547758e18) wide = INT64_MIN;
        else wide = static_cast<int64_t>(x);
    }
    osc->increment = static_cast<uint32_t>(static_cast<uint64_t>(wide));
}

double TickCosineOscillator(CosineOscillator* osc, const CosineTable* table) {
    const int32_t n = table->buffer.frameCount;
    double out = 0.0;
    if (table->buffer.data != nullptr && n > 0) {
        const uint32_t index = osc->phase >> table->indexShift;
        const double fraction = static_cast<double>(osc->phase & table->fractionMask) * table->fractionScale;
        const double a = table->buffer.data[index];
        const double b = table->buffer.data[(index + 1) & static_cast<uint32_t>(n - 1)];
        out = (b - a) * fraction + a;
    }
    osc->phase += osc->increment;  // modulo 2^32
    return out;
}

// ---------------------------------------------------------------- noise

uint32_t NoiseStateAfter(uint32_t state, uint32_t steps) {
    // One draw is x -> a x + c; two in a row are x -> a^2 x + (a + 1) c.
    uint32_t multiplier = 1664525u;
    uint32_t increment = 1013904223u;
    for (; steps != 0; steps >>= 1) {
        if ((steps & 1u) != 0) state = state * multiplier + increment;
        increment *= multiplier + 1u;
        multiplier *= multiplier;
    }
    return state;
}

namespace {
// Kernels created since load (or since SeedNoiseGenerator). Touched only when a
// kernel is created, so renders on different threads never share a cache line
// through it.
std::atomic<uint32_t> g_noiseSeedsTaken{0};
}  // namespace

uint32_t TakeNoiseSeed() {
    const uint32_t n = g_noiseSeedsTaken.fetch_add(1, std::memory_order_relaxed);
    return NoiseStateAfter(kFirstNoiseSeed, n * kNoiseSeedSpacing);  // modulo 2^32, the period
}

void SeedNoiseGenerator() { g_noiseSeedsTaken.store(0, std::memory_order_relaxed); }

// ---------------------------------------------------------------- scalars

double SkewedTriangle(double phase, double duty) {
    if (!(phase >= 0.0 && phase < 1.0)) phase -= std::floor(phase);
    if (duty < 0.0) duty = 0.0;
    else if (duty > 1.0) duty = 1.0;
    if (phase < duty) return phase / duty;
    if (duty == 1.0) return phase;
    return 1.0 - (phase - duty) / (1.0 - duty);
}

double RoundHalfAway(double x) { return std::round(x); }
