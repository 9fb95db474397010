// voxtrel-render's command line and the kernel set-up it leads to.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/Kernel.h"
#include "tools/RenderOptions.h"

using render_tool::ParseRenderOptions;
using render_tool::RenderOptions;

namespace {

struct Parsed {
    bool ok;
    RenderOptions options;
    std::string error;
};

Parsed Parse(std::vector<const char*> args) {
    args.insert(args.begin(), "voxtrel-render");
    Parsed p;
    p.ok = ParseRenderOptions(static_cast<int>(args.size()), args.data(), &p.options, &p.error);
    return p;
}

}  // namespace

TEST(RenderOptions, DefaultsNeedOnlyAnOutputFile) {
    const Parsed p = Parse({"-o", "out.wav"});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.options.outputPath, "out.wav");
    EXPECT_EQ(p.options.sampleRate, 44100);
    EXPECT_EQ(p.options.seconds, 8.0);
    EXPECT_FALSE(p.options.key || p.options.velocity || p.options.tempoBpm);
    EXPECT_FALSE(p.options.force || p.options.init || p.options.help);
    EXPECT_TRUE(p.options.settings.empty());
}

TEST(RenderOptions, ReadsEveryOption) {
    const Parsed p = Parse({"--rate", "48000", "--seconds", "2.5", "--key", "60", "--velocity", "100", "--tempo",
                            "90", "--force", "--init", "--set", "FilterCutoff_A=0.25", "--set", "MainVolume=+1e0",
                            "-o", "a.wav", "-o", "b.wav"});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.options.outputPath, "b.wav");  // the last one counts
    EXPECT_EQ(p.options.sampleRate, 48000);
    EXPECT_EQ(p.options.seconds, 2.5);
    EXPECT_EQ(p.options.key.value_or(-1), 60.0);
    EXPECT_EQ(p.options.velocity.value_or(-1), 100.0);
    EXPECT_EQ(p.options.tempoBpm.value_or(-1), 90.0);
    EXPECT_TRUE(p.options.force);
    EXPECT_TRUE(p.options.init);
    ASSERT_EQ(p.options.settings.size(), 2u);
    EXPECT_EQ(p.options.settings[0].index, Param::FilterCutoff_A);
    EXPECT_EQ(p.options.settings[0].value, 0.25);
    EXPECT_EQ(p.options.settings[1].index, Param::MainVolume);
    EXPECT_EQ(p.options.settings[1].value, 1.0);
}

TEST(RenderOptions, HelpNeedsNoOutputFile) {
    const Parsed p = Parse({"--help"});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_TRUE(p.options.help);
    EXPECT_NE(render_tool::RenderUsage().find("--set NAME=VALUE"), std::string::npos);
}

TEST(RenderOptions, RefusesBadArgumentsWithAClearMessage) {
    struct Case {
        std::vector<const char*> args;
        const char* message;
    };
    const Case cases[] = {
        {{}, "no output file"},
        {{"-o"}, "-o needs a value"},
        {{"-o", ""}, "-o needs a file name"},
        {{"-o", "a", "--rate", "44100.5"}, "whole number"},
        {{"-o", "a", "--rate", "fast"}, "--rate expects a number, not 'fast'"},
        {{"-o", "a", "--rate", "100"}, "--rate must be between 8000 and 384000 Hz"},
        {{"-o", "a", "--seconds", "0"}, "more than 0"},
        {{"-o", "a", "--seconds", "nan"}, "--seconds expects a number"},
        {{"-o", "a", "--seconds", "inf"}, "--seconds expects a number"},
        {{"-o", "a", "--seconds", "4000"}, "between 0 and 3600"},
        {{"-o", "a", "--set", "NoSuchParam=1"}, "unknown parameter 'NoSuchParam'"},
        {{"-o", "a", "--set", "mainvolume=1"}, "unknown parameter 'mainvolume'"},
        {{"-o", "a", "--set", "MainVolume=loud"}, "--set MainVolume expects a number, not 'loud'"},
        {{"-o", "a", "--set", "MainVolume=1x"}, "expects a number"},
        {{"-o", "a", "--set", "MainVolume="}, "expects a number"},
        {{"-o", "a", "--set", "MainVolume"}, "NAME=VALUE"},
        {{"-o", "a", "--set", "=1"}, "NAME=VALUE"},
        {{"-o", "a", "--set"}, "--set needs a value"},
        {{"-o", "a", "--key", "128"}, "--key must be between 0 and 127"},
        {{"-o", "a", "--velocity", "-1"}, "--velocity must be between 0 and 127"},
        {{"-o", "a", "--tempo", "39"}, "--tempo must be between 40 and 200 BPM"},
        {{"-o", "a", "--bogus"}, "unknown option '--bogus'"},
        {{"-o", "a", "stray"}, "unexpected argument 'stray'"},
    };
    for (const Case& c : cases) {
        const Parsed p = Parse(c.args);
        std::string joined;
        for (const char* a : c.args) joined += std::string(a) + " ";
        EXPECT_FALSE(p.ok) << joined;
        EXPECT_NE(p.error.find(c.message), std::string::npos) << joined << "gave: " << p.error;
    }
}

TEST(RenderOptions, SettingsApplyAfterTheDemoKeyAndTempo) {
    KernelState* k = CreateKernel(44100.0);
    ASSERT_NE(k, nullptr);
    const Parsed p = Parse({"-o", "a.wav", "--key", "57", "--velocity", "90", "--tempo", "120", "--set",
                            "SequencerMode=0", "--set", "FilterCutoff_A=0.4", "--set", "FilterCutoff_A=2"});
    ASSERT_TRUE(p.ok) << p.error;
    render_tool::ApplyRenderOptions(k, p.options);
    EXPECT_EQ(GetKernelParameter(k, Param::Voice00_NoteNumber), 57.0);
    EXPECT_EQ(GetKernelParameter(k, Param::Voice00_NoteVelocity), 90.0);
    EXPECT_EQ(GetKernelParameter(k, Param::Voice00_NoteGate), 1.0);
    EXPECT_EQ(GetKernelParameter(k, Param::ClockGenTempoAmt), 0.5);  // (120 - 40) / 160
    EXPECT_EQ(GetKernelParameter(k, Param::ClockGenTempoExtOffOn), 0.0);
    EXPECT_EQ(GetKernelParameter(k, Param::SequencerMode), 0.0);  // --set overrides the demo
    EXPECT_EQ(GetKernelParameter(k, Param::FilterCutoff_A), 1.0);  // the last, clamped to its range
    DestroyKernel(k);
}

// The demo is a 16-step pattern in bank A, played in transpose mode, with
// accents and slides; --init leaves every parameter at its default.
TEST(RenderOptions, DemoIsAnAcidLineInBankAAndInitKeepsTheDefaults) {
    KernelState* demo = CreateKernel(44100.0);
    KernelState* init = CreateKernel(44100.0);
    ASSERT_TRUE(demo != nullptr && init != nullptr);
    render_tool::ApplyRenderOptions(demo, Parse({"-o", "a.wav"}).options);
    render_tool::ApplyRenderOptions(init, Parse({"-o", "a.wav", "--init"}).options);

    EXPECT_EQ(GetKernelParameter(demo, Param::SequencerMode), 1.0);
    EXPECT_EQ(GetKernelParameter(demo, Param::SequencerSteps_A), 16.0);
    int accents = 0, slides = 0, gates = 0;
    for (int step = 0; step < kernel_params::kNumSteps; ++step) {
        accents += GetKernelParameter(demo, Family::SeqAccentStep01 + 8 * step) > 0.0;
        slides += GetKernelParameter(demo, Family::SeqSlideStep01 + 8 * step) > 0.0;
        gates += GetKernelParameter(demo, Family::SeqGateStep01 + 8 * step) > 0.0;
    }
    EXPECT_GE(accents, 2);
    EXPECT_GE(slides, 2);
    EXPECT_GE(gates, 8);

    for (int32_t i = 0; i < kernel_params::kNumParams; ++i) {
        if (i == Param::Voice00_NoteGate) continue;
        EXPECT_EQ(GetKernelParameter(init, i), kernel_params::kParamSpecs[i].defaultValue) << kernel_params::kParamSpecs[i].name;
    }
    EXPECT_EQ(GetKernelParameter(init, Param::Voice00_NoteGate), 1.0);
    DestroyKernel(demo);
    DestroyKernel(init);
}
