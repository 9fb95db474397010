#pragma once
// The two forms of the kernel's transcendental functions.
//
// The render is a template over one of these policies:
// - ExactMath: the formulas as written, on the C library (pow(2, x), exp,
//   tanh). It is the reference the tests hold the sound to.
// - FastMath: what RenderKernel plays. Same formulas, with exp2, exp and tanh
//   worked out by the short table-and-polynomial forms below.
//
// Error bounds of the fast forms (checked over their whole input range by the
// kernel tests, NaN, infinities and huge values included):
// - FastExp2(x), FastExp(x): |fast - exact| <= 1e-15 * exact. Far out (results
//   beyond about 2^+-1000), at the infinities and for NaN they are the C
//   library's exp2 and exp.
// - FastTanh(x): |fast - tanh(x)| <= 1e-15, absolute; odd, tanh(0) = 0, and
//   exactly +-1 from |x| >= 20 on (and at the infinities). NaN gives NaN.
// - Flushing: the fast form renders with the CPU's flush-to-zero and
//   denormals-are-zero modes set (restored when the render returns), in place
//   of flushing each kept value with FlushDenormal. The two differ only for
//   values below 2^-1021, by less than that.
// At the levels of the voice (|signal| <= a few units) these are below 1e-15
// of full scale per sample; the kernel tests bound the rendered difference of
// the two forms at 1e-7.
//
// Allocation-free, lock-free, no errno: safe on the audio path.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

#include "kernel/Primitives.h"

namespace fast_math_detail {

// 2^(j/32), j = 0..31, correctly rounded.
inline constexpr double kExp2Table[32] = {
    0x1.0000000000000p+0, 0x1.059b0d3158574p+0, 0x1.0b5586cf9890fp+0, 0x1.11301d0125b51p+0,
    0x1.172b83c7d517bp+0, 0x1.1d4873168b9aap+0, 0x1.2387a6e756238p+0, 0x1.29e9df51fdee1p+0,
    0x1.306fe0a31b715p+0, 0x1.371a7373aa9cbp+0, 0x1.3dea64c123422p+0, 0x1.44e086061892dp+0,
    0x1.4bfdad5362a27p+0, 0x1.5342b569d4f82p+0, 0x1.5ab07dd485429p+0, 0x1.6247eb03a5585p+0,
    0x1.6a09e667f3bcdp+0, 0x1.71f75e8ec5f74p+0, 0x1.7a11473eb0187p+0, 0x1.82589994cce13p+0,
    0x1.8ace5422aa0dbp+0, 0x1.93737b0cdc5e5p+0, 0x1.9c49182a3f090p+0, 0x1.a5503b23e255dp+0,
    0x1.ae89f995ad3adp+0, 0x1.b7f76f2fb5e47p+0, 0x1.c199bdd85529cp+0, 0x1.cb720dcef9069p+0,
    0x1.d5818dcfba487p+0, 0x1.dfc97337b9b5fp+0, 0x1.ea4afa2a490dap+0, 0x1.f50765b6e4540p+0,
};

// Adding it rounds a double below 2^51 in magnitude to a whole number, which
// then sits in the low bits of the sum's representation.
constexpr double kRoundingShift = 0x1.8p52;

// e^t - 1 for |t| <= ln 2 / 64 (plus rounding slack): the Taylor series to
// t^6, whose remainder is below 4e-18 there.
inline double ExpMinusOneSmall(double t) {
    return t * (1.0 + t * (0.5 + t * (1.0 / 6.0 + t * (1.0 / 24.0 + t * (1.0 / 120.0 + t * (1.0 / 720.0))))));
}

// (1 + q) * 2^(n / 32) for a whole number n with |n| < 32 * 1000: the
// table entry's exponent field takes n / 32 directly.
inline double ScaleByTable(double q, int32_t n) {
    uint64_t bits = 0;
    std::memcpy(&bits, &kExp2Table[n & 31], sizeof bits);
    bits += static_cast<uint64_t>(static_cast<int64_t>(n >> 5)) << 52;
    double scale = 0.0;
    std::memcpy(&scale, &bits, sizeof scale);
    return scale * q + scale;
}

// The whole number nearest x (|x| < 2^31), as a double and as an integer.
inline double RoundToWhole(double x, int32_t* whole) {
    const double shifted = x + kRoundingShift;
    uint64_t bits = 0;
    std::memcpy(&bits, &shifted, sizeof bits);
    *whole = static_cast<int32_t>(static_cast<uint32_t>(bits));
    return shifted - kRoundingShift;
}

}  // namespace fast_math_detail

// 2^x. See the bound above.
inline double FastExp2(double x) {
    using namespace fast_math_detail;
    // Far out (results beyond 2^+-1000), infinities and NaN: the C library.
    if (__builtin_expect(!(std::fabs(x) < 1000.0), 0)) return std::exp2(x);
    int32_t n = 0;
    const double whole = RoundToWhole(x * 32.0, &n);  // x * 32 is exact
    // Exact: x and n / 32 lie within 1/64 of each other.
    const double r = x - whole * 0.03125;
    return ScaleByTable(ExpMinusOneSmall(r * 0x1.62e42fefa39efp-1), n);
}

// e^x. See the bound above.
inline double FastExp(double x) {
    using namespace fast_math_detail;
    // Far out (results beyond e^+-690), infinities and NaN: the C library.
    if (__builtin_expect(!(std::fabs(x) < 690.0), 0)) return std::exp(x);
    int32_t n = 0;
    const double whole = RoundToWhole(x * 0x1.71547652b82fep+5, &n);  // x * 32 / ln 2
    // x - n ln 2 / 32 in two parts: the first product is exact (ln 2 / 32
    // split with 21 trailing zero bits, |n| < 2^16), the difference too.
    const double r = (x - whole * 0x1.62e42fee00000p-6) - whole * 0x1.a39ef35793c76p-38;
    return ScaleByTable(ExpMinusOneSmall(r), n);
}

// tanh(x) = 1 - 2 / (e^(2|x|) + 1), signed. See the bound above.
inline double FastTanh(double x) {
    const double a = std::fabs(x);
    if (!(a < 20.0)) return (x == x) ? std::copysign(1.0, x) : x;  // 1 - tanh(20) < 1e-17
    const double t = 1.0 - 2.0 / (FastExp(a + a) + 1.0);
    return std::copysign(t, x);
}

// Sets the flush-to-zero and denormals-are-zero modes of the calling thread
// for its lifetime and then restores the thread's modes as they were.
class ScopedFlushToZero {
  public:
#if defined(__SSE2__)
    static constexpr bool kFlushes = true;
    ScopedFlushToZero() : saved_(_mm_getcsr()) { _mm_setcsr(saved_ | kFlushBits); }
    ~ScopedFlushToZero() { _mm_setcsr(saved_); }

  private:
    static constexpr unsigned kFlushBits = 0x8040;  // FTZ (bit 15) and DAZ (bit 6)
    unsigned saved_;
#else
    static constexpr bool kFlushes = false;
#endif
  public:
    ScopedFlushToZero(const ScopedFlushToZero&) = delete;
    ScopedFlushToZero& operator=(const ScopedFlushToZero&) = delete;
};

// Leaves the thread's floating-point modes alone.
struct KeepFloatModes {};

// The reference form: the formulas as written, on the C library.
struct ExactMath {
    static constexpr bool kExact = true;
    using FloatModes = KeepFloatModes;
    // A value kept from one sample to the next.
    static double Flush(double x) { return FlushDenormal(x); }
    static double Exp2(double x) { return std::pow(2.0, x); }
    static double Exp(double x) { return std::exp(x); }
    static double Tanh(double x) { return std::tanh(x); }
};

// The form RenderKernel plays.
struct FastMath {
    static constexpr bool kExact = false;
    using FloatModes = ScopedFlushToZero;
    // The render's modes flush what the reference form flushes by hand.
    static double Flush(double x) {
        if constexpr (ScopedFlushToZero::kFlushes) {
            return x;
        } else {
            return FlushDenormal(x);
        }
    }
    static double Exp2(double x) { return FastExp2(x); }
    static double Exp(double x) { return FastExp(x); }
    static double Tanh(double x) { return FastTanh(x); }
};
