/*
 * Checks how IParam sets itself up, clamps and normalises values, and copes with unusual ranges.
 * Every test except the last builds its parameter through InitDouble, so each one starts from a
 * known range and default.
 */
#include "framework/IParam.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

void InitTuning(IParam& p) { p.InitDouble("MainTuning_A", 0.0, -1.0, 1.0, 0.00001, "", "", 1.0); }

TEST(IParam, InitDoubleSetsDefinitionAndDefault) {
    IParam p;
    InitTuning(p);
    EXPECT_STREQ(p.GetNameForHost(), "MainTuning_A");
    EXPECT_STREQ(p.GetLabelForHost(), "");
    EXPECT_EQ(p.Value(), 0.0);
    EXPECT_EQ(p.GetMin(), -1.0);
    EXPECT_EQ(p.GetMax(), 1.0);
    // With a step of 0.00001 the test expects five decimal places, so 0.25 is shown as "0.25000".
    EXPECT_EQ(p.GetDisplayPrecision(), 5);
    char text[32];
    p.Set(0.25);
    p.GetDisplayForHost(text, sizeof text);
    EXPECT_STREQ(text, "0.25000");
}

TEST(IParam, SetClampsAndIgnoresNonFiniteValues) {
    IParam p;
    InitTuning(p);
    struct Case {
        double in;
        double expected;  // starting from 0.5
    } cases[] = {
        {0.75, 0.75},
        {3.0, 1.0},
        {-3.0, -1.0},
        {std::numeric_limits<double>::quiet_NaN(), 0.5},
        {std::numeric_limits<double>::infinity(), 0.5},
        {-std::numeric_limits<double>::infinity(), 0.5},
    };
    for (const Case& c : cases) {
        // Each case starts again from 0.5, so any rejected value leaves 0.5 behind and the test
        // can see it.
        p.Set(0.5);
        p.Set(c.in);
        EXPECT_EQ(p.Value(), c.expected) << "Set(" << c.in << ")";
        p.Set(0.5);
        p.SetNormalized(c.in);
        if (std::isfinite(c.in)) {
            // A finite input must land where FromNormalized puts it. For example, 0.75 over -1..1
            // gives -1 + 0.75 * 2 = 0.5.
            EXPECT_EQ(p.Value(), p.FromNormalized(c.in));
        } else {
            EXPECT_EQ(p.Value(), 0.5) << "SetNormalized(" << c.in << ")";
        }
    }
}

TEST(IParam, NormalisedValuesMapLinearlyOverTheRange) {
    IParam p;
    InitTuning(p);
    p.SetNormalized(0.25);
    // Over -1..1, a normalised 0.25 maps to -1 + 0.25 * 2 = -0.5.
    EXPECT_EQ(p.Value(), -0.5);
    EXPECT_EQ(p.GetNormalized(), 0.25);
    p.SetNormalized(1.5);  // clamped to 1
    EXPECT_EQ(p.Value(), 1.0);
    // A scene selector 0..7: controller value 64 gives 7 * 64 / 127.
    IParam scene;
    scene.InitDouble("SceneSelector", 0.0, 0.0, 7.0, 0.00001);
    scene.SetNormalized(64 / 127.0);
    // 64 / 127 is not exact in binary, so this compares within a few units in the last place.
    EXPECT_DOUBLE_EQ(scene.Value(), 7.0 * 64 / 127.0);
}

TEST(IParam, OnePointRangeAndBrokenRangesStaySafe) {
    IParam point;
    point.InitDouble("SequencerPitchAutoQ", 1.0, 1.0, 1.0, 0.00001);
    // A range of zero width is expected to report 0 rather than divide by its zero span.
    EXPECT_EQ(point.GetNormalized(), 0.0);
    point.SetNormalized(0.7);
    EXPECT_EQ(point.Value(), 1.0);

    IParam backwards;
    backwards.InitDouble("x", 5.0, 2.0, 1.0, 0.1);
    // A minimum above its maximum is expected to fall back to 0..1, and the default of 5 is then
    // clamped to 1.
    EXPECT_EQ(backwards.GetMin(), 0.0);
    EXPECT_EQ(backwards.GetMax(), 1.0);
    EXPECT_EQ(backwards.Value(), 1.0);

    IParam longName;
    const std::string name(200, 'n');
    longName.InitDouble(name.c_str(), 0.0, 0.0, 1.0, 0.1);
    // A 200-character name is cut to kMaxNameLen - 1 characters, which leaves room for the
    // terminator.
    EXPECT_EQ(std::string(longName.GetNameForHost()).size(), size_t(IParam::kMaxNameLen - 1));
}

}  // namespace
