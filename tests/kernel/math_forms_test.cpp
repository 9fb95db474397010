// The fast forms of exp2, exp and tanh against the C library over their whole
// input range: a dense sweep of the range where the results are ordinary
// numbers, random points across every magnitude, the edges of the double
// range, huge values, infinities and NaN.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "kernel/MathForms.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kRelativeBound = 1e-15;
constexpr double kTanhBound = 1e-15;  // absolute

// Inputs: a dense sweep of [lo, hi], random doubles of every magnitude (both
// signs, any exponent), and the given special values.
std::vector<double> Inputs(double lo, double hi, std::initializer_list<double> specials) {
    std::vector<double> x(specials);
    constexpr int kSweep = 400000;
    for (int i = 0; i <= kSweep; ++i) x.push_back(lo + (hi - lo) * i / kSweep);
    std::mt19937_64 rng(7);
    for (int i = 0; i < 200000; ++i) {
        uint64_t bits = rng();
        double v = 0.0;
        std::memcpy(&v, &bits, sizeof v);
        if (std::isfinite(v)) x.push_back(v);
    }
    return x;
}

// Both NaN, both the same infinity, or within the bound.
void ExpectWithin(double fast, double exact, double bound, double x) {
    if (std::isnan(exact)) {
        EXPECT_TRUE(std::isnan(fast)) << "x = " << x;
    } else if (std::isinf(exact)) {
        EXPECT_EQ(fast, exact) << "x = " << x;
    } else {
        ASSERT_TRUE(std::isfinite(fast)) << "x = " << x << " gave " << fast;
        ASSERT_LE(std::fabs(fast - exact), bound) << "x = " << x << ": " << fast << " vs " << exact;
    }
}

const std::initializer_list<double> kSpecials = {0.0,
                                                 -0.0,
                                                 kInf,
                                                 -kInf,
                                                 std::numeric_limits<double>::quiet_NaN(),
                                                 1e300,
                                                 -1e300,
                                                 std::numeric_limits<double>::max(),
                                                 -std::numeric_limits<double>::max(),
                                                 std::numeric_limits<double>::denorm_min(),
                                                 -std::numeric_limits<double>::min(),
                                                 1023.99999,
                                                 1024.0,
                                                 -1021.0,
                                                 -1022.0,
                                                 -1075.0,
                                                 709.78,
                                                 709.7827,
                                                 709.79,
                                                 -707.7,
                                                 -708.0,
                                                 -745.2,
                                                 999.99,
                                                 -999.99,
                                                 1000.0,
                                                 689.99,
                                                 -690.0,
                                                 20.0,
                                                 -20.0,
                                                 19.9999};

}  // namespace

TEST(MathForms, FastExp2StaysWithinItsBoundOfPow) {
    for (double x : Inputs(-1030.0, 1030.0, kSpecials)) {
        const double exact = std::pow(2.0, x);
        ExpectWithin(FastExp2(x), exact, kRelativeBound * exact, x);
    }
    // The kernel's own range, the pitch scale times 10 (0..10.5), densely.
    for (int i = 0; i <= 200000; ++i) {
        const double x = 10.6 * i / 200000;
        ASSERT_LE(std::fabs(FastExp2(x) - std::pow(2.0, x)), kRelativeBound * std::pow(2.0, x)) << x;
    }
    EXPECT_EQ(FastExp2(0.0), 1.0);
    EXPECT_EQ(FastExp2(10.0), 1024.0);
}

TEST(MathForms, FastExpStaysWithinItsBoundOfExp) {
    for (double x : Inputs(-750.0, 750.0, kSpecials)) {
        const double exact = std::exp(x);
        ExpectWithin(FastExp(x), exact, kRelativeBound * exact, x);
    }
    EXPECT_EQ(FastExp(0.0), 1.0);
}

TEST(MathForms, FastTanhStaysWithinItsBoundOfTanh) {
    for (double x : Inputs(-25.0, 25.0, kSpecials)) ExpectWithin(FastTanh(x), std::tanh(x), kTanhBound, x);
    // Odd, exact at 0 and at the ends.
    EXPECT_EQ(FastTanh(0.0), 0.0);
    EXPECT_TRUE(std::signbit(FastTanh(-0.0)));
    EXPECT_EQ(FastTanh(kInf), 1.0);
    EXPECT_EQ(FastTanh(-kInf), -1.0);
    EXPECT_EQ(FastTanh(1e300), 1.0);
    for (double x : {0.1, 0.7, 1.154, 3.0}) EXPECT_EQ(FastTanh(-x), -FastTanh(x));
}

#if defined(__SSE2__)
#include <xmmintrin.h>

#include "KernelTestUtil.h"

// The fast render sets flush-to-zero and denormals-are-zero for itself only:
// the calling thread's modes are the same after it, whatever they were.
TEST(MathForms, TheRenderLeavesTheThreadsFloatModesAsTheyWere) {
    kernel_test::KernelPtr k = kernel_test::MakeKernel(44100.0);
    kernel_test::HoldKey(k.get(), 45.0);
    const unsigned original = _mm_getcsr();
    for (unsigned modes : {original & ~0x8040u, original | 0x8040u, (original & ~0x8040u) | 0x0040u}) {
        _mm_setcsr(modes);
        kernel_test::Render(k.get(), 300, 100);
        EXPECT_EQ(_mm_getcsr() & ~0x3Fu, modes & ~0x3Fu);  // the low six bits are sticky exception flags
        _mm_setcsr(original);
    }
}
#endif
