// The four distortions of slot 1: their curves and gains, the bitcrusher's
// level count, and how each sits in its saturator and DC blocker.

#include <gtest/gtest.h>

#include <set>

#include "EffectsTestUtil.h"

namespace {

using Params = std::vector<std::pair<int32_t, double>>;

// The per-call values of each distortion with `params`, each taken while that
// distortion is chosen and switched on.
EffectsBlock BlockFor(const Params& params) {
    EffectsRig rig;
    for (auto [index, value] : params) SetKernelParameter(rig.k(), index, value);
    const auto chosen = [&rig](double route, int32_t offOn) {
        rig.Set({{Param::FXSlot1Selector, route}, {offOn, 1}});
        const EffectsBlock e = rig.block.effects;
        rig.Set({{offOn, 0}});
        return e;
    };
    EffectsBlock e{};
    e.tube = chosen(4, Param::FXSlot1TubeDistOffOn).tube;
    e.transistor = chosen(5, Param::FXSlot1TransistorDistOffOn).transistor;
    e.foldback = chosen(6, Param::FXSlot1FoldbackDistOffOn).foldback;
    e.bitcrush = chosen(7, Param::FXSlot1BitcrushDistOffOn).bitcrush;
    return e;
}

// The saturator outputs y behind a run of DC-blocker outputs z
// (z[n] = y[n] - y[n-1] + 0.9997 z[n-1], from rest).
std::vector<double> UndoDcBlocker(const std::vector<double>& z) {
    std::vector<double> y(z.size());
    double previousY = 0.0, previousZ = 0.0;
    for (size_t n = 0; n < z.size(); ++n) {
        y[n] = z[n] - 0.9997 * previousZ + previousY;
        previousY = y[n];
        previousZ = z[n];
    }
    return y;
}

std::vector<double> SlotOneLeft(EffectsRig& rig, const std::vector<double>& input) {
    std::vector<double> out;
    for (double x : input) out.push_back(rig.StepSlotOne(x).left);
    return out;
}

}  // namespace

TEST(DistortionCurves, TubeIsAsymmetricAndBounded) {
    const EffectsBlock plain = BlockFor({{Param::FXSlot1TubeDistPreGain, 0},
                                         {Param::FXSlot1TubeDistLoad, 0},
                                         {Param::FXSlot1TubeDistPostGain, 1}});
    EXPECT_NEAR(TubeCurve(plain.tube, 0.5), 0.7628968957987834, 1e-15);  // (e^2 - e^0.5) / (e^-2 + e^2)
    EXPECT_NEAR(TubeCurve(plain.tube, -0.2), -0.13810084370135847, 1e-15);
    // The negative half dips and comes back towards 0.
    EXPECT_GT(TubeCurve(plain.tube, -1.0), TubeCurve(plain.tube, -0.2));
    EXPECT_LT(TubeCurve(plain.tube, -1.0), 0.0);

    for (double pre : {0.0, 1.0}) {
        for (double load : {0.0, 0.2, 1.0}) {
            const TubeBlock tube = BlockFor({{Param::FXSlot1TubeDistPreGain, pre},
                                             {Param::FXSlot1TubeDistLoad, load},
                                             {Param::FXSlot1TubeDistPostGain, 0.8}})
                                       .tube;
            EXPECT_EQ(TubeCurve(tube, 0.0), 0.0);
            // Far beyond the point where e^(L b) overflows, the curve keeps
            // to its limits instead of turning into NaN.
            for (double big : {20.0, 1e3, 1e6, 1e300, 0x1p1023}) {
                EXPECT_EQ(TubeCurve(tube, big), 0.8) << pre << " " << load << " " << big;
                const double low = TubeCurve(tube, -big);
                EXPECT_TRUE(low <= 0.0 && low > -1e-6) << pre << " " << load << " " << big;
            }
            // No step where the direct formula gives way to the rewritten one.
            const double edge = 709.0 / (tube.curve * tube.preGain);
            EXPECT_NEAR(TubeCurve(tube, edge * 0.999), TubeCurve(tube, edge * 1.001), 1e-12);
            EXPECT_NEAR(TubeCurve(tube, -edge * 0.999), TubeCurve(tube, -edge * 1.001), 1e-12);
        }
    }
}

TEST(DistortionCurves, TransistorFoldbackAndBitcrusherValues) {
    struct Case {
        const char* what;
        Params params;
        double input;
        double expected;
    };
    const Case cases[] = {
        {"transistor load 0, pre-gain 1: level 0.9",
         {{Param::FXSlot1TransistorDistLoad, 0}, {Param::FXSlot1TransistorDistPreGain, 0}},
         1.0,
         0.9 * 0.5},
        {"transistor, full load: level 0.7",
         {{Param::FXSlot1TransistorDistLoad, 1},
          {Param::FXSlot1TransistorDistPreGain, 1},
          {Param::FXSlot1TransistorDistPostGain, 1}},
         -1.0,
         -0.7 / std::tanh(9.0)},
        {"foldback 0.3 at gain 5, threshold 0.5", {{Param::FXSlot1FoldbackDistPreGain, 1}}, 0.3, -0.5 * 0.5},
        {"foldback threshold 0 negates",
         {{Param::FXSlot1FoldbackDistThreshold, 0}, {Param::FXSlot1FoldbackDistPreGain, 0}},
         0.1,
         -0.1 * 0.5},
        {"foldback folds once, then clamps", {{Param::FXSlot1FoldbackDistPreGain, 1}}, 0.9, -1.0 * 0.5},
        {"foldback below the threshold passes", {{Param::FXSlot1FoldbackDistPreGain, 0}}, -0.4, -0.4 * 0.5},
        {"bitcrusher depth 0: below 0",
         {{Param::FXSlot1BitcrushDistBitDepth, 0}, {Param::FXSlot1BitcrushDistPreGain, 0}},
         -0.3,
         -0.5},
        {"bitcrusher depth 0: 0",
         {{Param::FXSlot1BitcrushDistBitDepth, 0}, {Param::FXSlot1BitcrushDistPreGain, 0}},
         0.0,
         0.0},
        {"bitcrusher depth 0: just below 1",
         {{Param::FXSlot1BitcrushDistBitDepth, 0}, {Param::FXSlot1BitcrushDistPreGain, 0}},
         0.99,
         0.0},
        {"bitcrusher depth 0: 1",
         {{Param::FXSlot1BitcrushDistBitDepth, 0}, {Param::FXSlot1BitcrushDistPreGain, 0}},
         1.0,
         0.5},
        {"bitcrusher default depth, full scale",
         {{Param::FXSlot1BitcrushDistPreGain, 0}},
         1.0,
         0.9083885321642009 * 0.5},
        {"bitcrusher clamps before quantising", {{Param::FXSlot1BitcrushDistPreGain, 1}}, -7.0, -1.0 * 0.5},
    };
    for (const Case& c : cases) {
        const EffectsBlock e = BlockFor(c.params);
        double got = 0.0;
        if (std::string(c.what).rfind("transistor", 0) == 0) got = TransistorCurve(e.transistor, c.input);
        if (std::string(c.what).rfind("foldback", 0) == 0) got = FoldbackCurve(e.foldback, c.input);
        if (std::string(c.what).rfind("bitcrusher", 0) == 0) got = BitcrushCurve(e.bitcrush, c.input);
        EXPECT_NEAR(got, c.expected, 1e-12) << c.what;
    }
}

TEST(DistortionCurves, BitcrusherLevelCount) {
    // n = 2^(depth^3 * 15 + 1) levels, generally not a whole number: the
    // ramp meets floor(n) + 1 values, the top one only at full scale.
    struct Case {
        double depth;
        size_t levels;
    };
    for (const Case c : {Case{0.0, 3}, Case{0.25, 3}, Case{0.5, 8}, Case{0.75, 161}, Case{1.0, 65537}}) {
        const BitcrushBlock b = BlockFor({{Param::FXSlot1BitcrushDistBitDepth, c.depth},
                                          {Param::FXSlot1BitcrushDistPreGain, 0},
                                          {Param::FXSlot1BitcrushDistPostGain, 1}})
                                    .bitcrush;
        std::set<double> seen;
        constexpr int kSteps = 1 << 18;  // finer than the finest level step (2 / 65536)
        for (int i = 0; i <= kSteps; ++i) seen.insert(BitcrushCurve(b, -1.0 + 2.0 * i / kSteps));
        EXPECT_EQ(seen.size(), c.levels) << c.depth;
        EXPECT_EQ(*seen.begin(), -1.0);
    }
}

TEST(Distortions, ChosenCurveSitsBetweenSaturatorAndDcBlocker) {
    // For a constant input the saturator settles at the curve's value after
    // two samples; the DC blocker then lets it die away.
    struct Case {
        double route;
        int32_t offOn;
    };
    const double v = 0.4;
    for (const Case c :
         {Case{4, Param::FXSlot1TubeDistOffOn}, Case{5, Param::FXSlot1TransistorDistOffOn},
          Case{6, Param::FXSlot1FoldbackDistOffOn}, Case{7, Param::FXSlot1BitcrushDistOffOn}}) {
        EffectsRig rig;
        rig.Set({{Param::FXSlot1Selector, c.route}, {c.offOn, 1}});
        const EffectsBlock& e = rig.block.effects;
        const double shaped = c.route == 4   ? TubeCurve(e.tube, v)
                              : c.route == 5 ? TransistorCurve(e.transistor, v)
                              : c.route == 6 ? FoldbackCurve(e.foldback, v)
                                             : BitcrushCurve(e.bitcrush, v);
        const std::vector<double> y = UndoDcBlocker(SlotOneLeft(rig, std::vector<double>(50, v)));
        for (size_t n = 2; n < y.size(); ++n) ASSERT_NEAR(y[n], shaped, 1e-12) << c.route << " at " << n;
    }
}

TEST(Distortions, ChosenButOffIsTheSmoothedDelayThroughTheBlocker) {
    EffectsRig rig;
    rig.Set({{Param::FXSlot1Selector, 4}});
    // Alternating +-1: the mean of two neighbours is 0.
    std::vector<double> alternating(40);
    for (size_t i = 0; i < alternating.size(); ++i) alternating[i] = (i % 2 == 0) ? 1.0 : -1.0;
    const std::vector<double> y = UndoDcBlocker(SlotOneLeft(rig, alternating));
    for (size_t n = 2; n < y.size(); ++n) ASSERT_NEAR(y[n], 0.0, 1e-12) << n;

    // A constant input: after the 1.5-sample lag the output dies away by 0.9997.
    EffectsRig constant;
    constant.Set({{Param::FXSlot1Selector, 5}});
    const std::vector<double> z = SlotOneLeft(constant, std::vector<double>(100, 1.0));
    EXPECT_EQ(z[0], 0.0);
    EXPECT_EQ(z[1], 0.5);
    EXPECT_EQ(z[2], 1.0 - 0.5 + 0.9997 * 0.5);
    for (size_t n = 4; n < z.size(); ++n) ASSERT_NEAR(z[n] / z[n - 1], 0.9997, 1e-12);
}

TEST(Distortions, ResidueDiesAwayToExactlyZero) {
    // A residue that only decays must reach 0 and stay there, not linger as
    // a denormal number.
    EffectsRig rig;
    rig.Set({{Param::FXSlot1Selector, 4}, {Param::FXSlot1TubeDistOffOn, 1}});
    SlotOneLeft(rig, std::vector<double>(10, 1e-200));
    rig.Set({{Param::FXSlot1Selector, 1}});
    double last = 1.0;
    for (int i = 0; i < 900000; ++i) last = rig.StepSlotOne(0.0).left;
    const DcBlocker& dc = rig.k()->dcBlockers[kDcTubeDist];
    EXPECT_EQ(last, 0.0);
    EXPECT_EQ(dc.y1, 0.0);
    EXPECT_EQ(dc.x1, 0.0);
    EXPECT_TRUE(rig.k()->effects.distortionsResting);
}
