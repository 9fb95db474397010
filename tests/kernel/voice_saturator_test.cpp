// The oversampled saturator shared by the ladder filter and the distortions.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "kernel/Saturator.h"

namespace {

// The identity shape lets the outputs show the scheme's weights and delay with no shaping mixed
// in.
double Identity(double v) { return v; }

}  // namespace

// With the identity the scheme is x[n-2]/4 + (x[n-2]+x[n-1])/4 + x[n-1]/4:
// an impulse comes out as 0, 1/2, 1/2 (lag of one and a half samples).
TEST(OversampledSaturator, IdentityIsAHalfSampleSmoothedDelay) {
    // Zero-initialised state: every history starts at 0, so the first output sees only zeros and
    // comes out as 0.
    SaturatorState st{};
    const double inputs[] = {1.0, 0.0, 0.0, 0.0};
    const double expected[] = {0.0, 0.5, 0.5, 0.0};
    // Traced: at n=1 x[n-1]=1 and x[n-2]=0 give 0+0.25+0.25=0.5, at n=2 the roles swap for 0.5
    // again, and at n=3 both are 0.
    for (int i = 0; i < 4; ++i)
        EXPECT_DOUBLE_EQ(OversampledSaturator(&st, inputs[i], Identity), expected[i]) << i;
}

TEST(OversampledSaturator, WeightsShapeAtPreviousInputAndMidpoint) {
    SaturatorState st{};
    auto square = [](double v) { return v * v; };
    OversampledSaturator(&st, 2.0, square);  // state: p 2, hB = 0, hA = 1 (midpoint 1)
    const double y = OversampledSaturator(&st, 4.0, square);
    // 1/4 * shape(0) + 1/2 * shape(1) + 1/4 * shape(2)
    EXPECT_DOUBLE_EQ(y, 0.0 + 0.5 * 1.0 + 0.25 * 4.0);
    // After the call the histories move on by one input: the next call would weigh shape(2) and
    // the midpoint of 2 and 4, which is 3.
    EXPECT_DOUBLE_EQ(st.previousInput, 4.0);
    EXPECT_DOUBLE_EQ(st.shapedPrevious, 4.0);  // shape(2)
    EXPECT_DOUBLE_EQ(st.shapedMidpoint, 9.0);  // shape(3)
}

TEST(OversampledSaturator, ConstantInputSettlesAtTheShapedValue) {
    SaturatorState st{};
    // The constant input is fed four times so that the zero start has left all three weighted
    // terms. From then on each term is shape(1), and the expectation holds because this shape maps
    // 1 to 1 within 1e-12.
    auto ladderShape = [](double v) { return std::tanh(1.154 * v) * 1.2208896211262; };
    double y = 0.0;
    for (int i = 0; i < 4; ++i) y = OversampledSaturator(&st, 1.0, ladderShape);
    EXPECT_NEAR(y, 1.0, 1e-12);
}

TEST(OversampledSaturator, NoNaNOrInfinityEntersTheState) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // With a positive input of any real size this gives infinity (a huge over a zero), with a
    // negative one 0, and with NaN NaN. Every history the saturator keeps is therefore exposed to
    // non-finite values.
    auto explode = [](double v) { return std::exp(v * 1000.0) / std::exp(-v * 1000.0); };  // inf and NaN
    SaturatorState st{};
    const double inputs[] = {nan, inf, -inf, 1e308, -1e308, 5.0, nan, 0.1};
    // Checked after every input, so a bad value from one call may not show up in the output of a
    // later, ordinary input such as 0.1.
    for (double x : inputs) {
        const double y = OversampledSaturator(&st, x, explode);
        EXPECT_TRUE(std::isfinite(y)) << x;
        EXPECT_TRUE(std::isfinite(st.previousInput));
        EXPECT_TRUE(std::isfinite(st.shapedPrevious));
        EXPECT_TRUE(std::isfinite(st.shapedMidpoint));
    }
}

TEST(OversampledSaturator, FlushesDenormalHistories) {
    SaturatorState st{};
    // 1e-310 lies below the smallest normal double, so it is subnormal and must be stored as
    // exactly 0.
    const double tiny = 1e-310;
    OversampledSaturator(&st, tiny, Identity);
    EXPECT_EQ(st.previousInput, 0.0);
    // A shape that returns a subnormal for any input checks both shaped histories, as the identity
    // above only reaches the input history.
    OversampledSaturator(&st, 0.0, [](double) { return 1e-309; });
    EXPECT_EQ(st.shapedPrevious, 0.0);
    EXPECT_EQ(st.shapedMidpoint, 0.0);
}
