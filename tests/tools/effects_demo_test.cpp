// voxtrel-render's demo sounds through an effect in each slot.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "framework/IPlugHeadless.h"
#include "kernel/Kernel.h"
#include "plugin/Voxtrel.h"
#include "tools/RenderOptions.h"

TEST(DemoEffects, EachSlotHoldsAnEffectThatIsHeard) {
    IPlugHeadless host(Voxtrel::Create());
    host.Open();
    ASSERT_TRUE(host.Setup(44100.0, 512));
    render_tool::RenderOptions options;
    options.outputPath = "unused.wav";
    render_tool::ApplyRenderOptions(host, options);
    auto* plug = static_cast<Voxtrel*>(host.GetPlug());
    const auto value = [plug](int idx) { return plug->GetParam(idx)->Value(); };

    // Slot 1: the tube, on. Slot 2: the delay, at exactly 1 so its echoes are heard.
    EXPECT_EQ(value(Param::FXSlot1Selector), 4.0);
    EXPECT_NE(value(Param::FXSlot1TubeDistOffOn), 0.0);
    EXPECT_EQ(value(Param::FXSlot2Selector), 2.0);
    EXPECT_EQ(value(Param::FXSlot2DelayOffOn), 1.0);

    // The two sides echo at different times, so they part once the first
    // echo arrives (a dotted eighth at 126 BPM is about 0.36 s).
    const int64_t frames = 44100;
    std::vector<double> left(frames), right(frames);
    ASSERT_TRUE(host.Render(left.data(), right.data(), frames));
    double early = 0.0, late = 0.0, level = 0.0;
    for (int64_t i = 0; i < frames; ++i) {
        ASSERT_TRUE(std::isfinite(left[i]) && std::isfinite(right[i]));
        const double d = (left[i] - right[i]) * (left[i] - right[i]);
        (i < 15000 ? early : late) += d;
        level += left[i] * left[i];
    }
    EXPECT_GT(level, 0.0);
    EXPECT_EQ(early, 0.0);
    EXPECT_GT(late, 1e-3 * level);
}
