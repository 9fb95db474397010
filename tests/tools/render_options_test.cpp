// voxtrel-render's command line and the plug-in set-up and notes it leads to.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "framework/IPlugHeadless.h"
#include "kernel/Kernel.h"
#include "plugin/Voxtrel.h"
#include "tools/RenderOptions.h"

using render_tool::ParseRenderOptions;
using render_tool::RenderOptions;

namespace {

// One parse's result: whether it succeeded, the options read and the error message.
struct Parsed {
    bool ok;
    RenderOptions options;
    std::string error;
};

// The program name goes first so the options begin at argv[1]. args is copied, so the caller's
// list is untouched.
Parsed Parse(std::vector<const char*> args) {
    args.insert(args.begin(), "voxtrel-render");
    Parsed p;
    p.ok = ParseRenderOptions(static_cast<int>(args.size()), args.data(), &p.options, &p.error);
    return p;
}

// A plug-in opened and set up by the headless host, as the tool does.
struct Host {
    // Opens and sets up the plug-in the way the tool does. Setup's result is not checked here, so
    // the tests assert that plug is non-null.
    explicit Host(double rate = 44100.0) : host(Voxtrel::Create()) {
        host.Open();
        host.Setup(rate, 512);
        plug = static_cast<Voxtrel*>(host.GetPlug());
    }
    // The parameter's value as the plug-in holds it.
    double Value(int idx) const { return plug->GetParam(idx)->Value(); }
    // The value the kernel holds, which the note checks read after ProcessBlock, once played notes
    // have reached the kernel.
    double Kernel(int idx) const { return GetKernelParameter(plug->GetKernel(), idx); }
    IPlugHeadless host;
    Voxtrel* plug = nullptr;
};

}  // namespace

TEST(RenderOptions, DefaultsNeedOnlyAnOutputFile) {
    // -o alone is enough; every other option falls back to a default.
    const Parsed p = Parse({"-o", "out.wav"});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.options.outputPath, "out.wav");
    EXPECT_EQ(p.options.sampleRate, 44100);
    EXPECT_EQ(p.options.seconds, 8.0);
    EXPECT_EQ(p.options.blockSize, 512);
    EXPECT_TRUE(p.options.notes.empty());
    // key, velocity and tempoBpm are optionals, empty unless given.
    EXPECT_FALSE(p.options.key || p.options.velocity || p.options.tempoBpm);
    EXPECT_FALSE(p.options.force || p.options.init || p.options.help);
    EXPECT_TRUE(p.options.settings.empty());
}

TEST(RenderOptions, ReadsEveryOption) {
    // --rate is given twice and the later 48000 wins. "+1e0" is read as 1.0, so a sign and an
    // exponent are accepted in a --set value.
    const Parsed p =
        Parse({"--rate", "22050",           "--seconds", "2.5",     "--key",  "60",    "--velocity",
               "100",    "--tempo",         "90",        "--force", "--init", "--set", "FilterCutoff_A=0.25",
               "--set",  "MainVolume=+1e0", "--block",   "64",      "-o",     "b.wav", "--rate",
               "48000"});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.options.outputPath, "b.wav");
    EXPECT_EQ(p.options.sampleRate, 48000);  // of a setting given twice, the last counts
    EXPECT_EQ(p.options.seconds, 2.5);
    EXPECT_EQ(p.options.blockSize, 64);
    EXPECT_EQ(p.options.key.value_or(-1), 60);
    EXPECT_EQ(p.options.velocity.value_or(-1), 100);
    EXPECT_EQ(p.options.tempoBpm.value_or(-1), 90.0);
    EXPECT_TRUE(p.options.force);
    EXPECT_TRUE(p.options.init);
    ASSERT_EQ(p.options.settings.size(), 2u);
    EXPECT_EQ(p.options.settings[0].index, Param::FilterCutoff_A);
    EXPECT_EQ(p.options.settings[0].value, 0.25);
    EXPECT_EQ(p.options.settings[1].index, Param::MainVolume);
    EXPECT_EQ(p.options.settings[1].value, 1.0);
}

TEST(RenderOptions, ReadsNotesInTheOrderGiven) {
    const Parsed p = Parse(
        {"-o", "a.wav", "--note", "69:100:0:1.5", "--note", "0:1:2.25:2.5", "--note", "127:127:0:1e-3"});
    ASSERT_TRUE(p.ok) << p.error;
    ASSERT_EQ(p.options.notes.size(), 3u);
    EXPECT_EQ(p.options.notes[0].key, 69);
    EXPECT_EQ(p.options.notes[0].velocity, 100);
    EXPECT_EQ(p.options.notes[0].startSeconds, 0.0);
    EXPECT_EQ(p.options.notes[0].endSeconds, 1.5);
    EXPECT_EQ(p.options.notes[1].key, 0);
    EXPECT_EQ(p.options.notes[1].velocity, 1);
    EXPECT_EQ(p.options.notes[1].startSeconds, 2.25);
    EXPECT_EQ(p.options.notes[2].key, 127);
    EXPECT_EQ(p.options.notes[2].endSeconds, 0.001);
}

TEST(RenderOptions, HelpNeedsNoOutputFile) {
    // --help is accepted without -o.
    const Parsed p = Parse({"--help"});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_TRUE(p.options.help);
    // The usage text documents --set, so the option appears in --help output.
    EXPECT_NE(render_tool::RenderUsage().find("--set NAME=VALUE"), std::string::npos);
}

// Values joined to their options, a shortened option and a lone "--", as
// GNU tools take them: the same options as apart.
TEST(RenderOptions, TakesOptionsAsGnuToolsDo) {
    // "--temp" is a shortened --tempo. In "--set=MainVolume=0.5" only the first '=' splits the
    // option from its value. The lone "--" ends the options.
    const Parsed p = Parse({"-oa.wav", "--seconds=0.2", "--set=MainVolume=0.5", "--note=60:100:0:0.1",
                            "--preset=p.voxtrelpreset", "--temp", "90", "--"});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.options.outputPath, "a.wav");
    EXPECT_EQ(p.options.seconds, 0.2);
    ASSERT_EQ(p.options.settings.size(), 1u);
    EXPECT_EQ(p.options.settings[0].index, Param::MainVolume);
    EXPECT_EQ(p.options.settings[0].value, 0.5);
    ASSERT_EQ(p.options.notes.size(), 1u);
    EXPECT_EQ(p.options.notes[0].endSeconds, 0.1);
    EXPECT_EQ(p.options.presetPath.value_or(""), "p.voxtrelpreset");
    EXPECT_EQ(p.options.tempoBpm.value_or(0), 90.0);

    // --version, like --help, needs no output file.
    const Parsed version = Parse({"--version"});
    ASSERT_TRUE(version.ok) << version.error;
    EXPECT_TRUE(version.options.version);
    // --version does not also set help; the two flags are separate.
    EXPECT_FALSE(version.options.help);
}

TEST(RenderOptions, RefusesBadArgumentsWithAClearMessage) {
    struct Case {
        std::vector<const char*> args;
        const char* message;
    };
    // Among the rules these rows show: --rate is a whole number from 8000 to 384000, and --seconds
    // is finite, above 0 and at most 3600. Parameter names match case-sensitively, and --note
    // takes exactly four colon-separated fields with its end after its start. --note cannot be
    // combined with --key or --velocity in either order.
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
        {{"-o", "a", "--key", "60.5"}, "--key must be a whole number"},
        {{"-o", "a", "--velocity", "-1"}, "--velocity must be between 1 and 127"},
        {{"-o", "a", "--velocity", "0"}, "--velocity must be between 1 and 127"},
        {{"-o", "a", "--block", "0"}, "--block must be between 1 and 8192"},
        {{"-o", "a", "--block", "9000"}, "--block must be between 1 and 8192"},
        {{"-o", "a", "--block", "64.5"}, "--block must be a whole number"},
        {{"-o", "a", "--note", "69:100:0"}, "--note expects KEY:VELOCITY:START:END"},
        {{"-o", "a", "--note", "69:100:0:1:2"}, "--note expects KEY:VELOCITY:START:END"},
        {{"-o", "a", "--note", ""}, "--note expects KEY:VELOCITY:START:END"},
        {{"-o", "a", "--note", "69,100,0,1"}, "--note expects KEY:VELOCITY:START:END"},
        {{"-o", "a", "--note", "A4:100:0:1"}, "--note key expects a number, not 'A4'"},
        {{"-o", "a", "--note", "128:100:0:1"}, "--note key must be between 0 and 127"},
        {{"-o", "a", "--note", "60.5:100:0:1"}, "--note key must be a whole number"},
        {{"-o", "a", "--note", "60:0:0:1"}, "--note velocity must be between 1 and 127"},
        {{"-o", "a", "--note", "60:128:0:1"}, "--note velocity must be between 1 and 127"},
        {{"-o", "a", "--note", "60:100:-1:1"}, "--note start must be between 0 and 3600"},
        {{"-o", "a", "--note", "60:100:nan:1"}, "--note start expects a number"},
        {{"-o", "a", "--note", "60:100:1:1"}, "--note end must come after its start"},
        {{"-o", "a", "--note", "60:100:2:1"}, "--note end must come after its start"},
        {{"-o", "a", "--note", "60:100::1"}, "--note start expects a number"},
        {{"-o", "a", "--note"}, "--note needs a value"},
        {{"-o", "a", "--note", "60:100:0:1", "--key", "62"}, "--note replaces"},
        {{"-o", "a", "--velocity", "90", "--note", "60:100:0:1"}, "--note replaces"},
        {{"-o", "a", "--tempo", "39"}, "--tempo must be between 40 and 200 BPM"},
        {{"-o", "a", "--bogus"}, "unknown option '--bogus'"},
        {{"-o", "a", "stray"}, "unexpected argument 'stray'"},
        {{"-o", "a", "--", "stray"}, "unexpected argument 'stray'"},
        {{"-o", "a", "--", "--force"}, "unexpected argument '--force'"},
        {{"-o", "a", "-o", "b"}, "-o is given twice, 'a' and 'b': give one"},
        {{"-oa", "--seconds=1", "-ob"}, "-o is given twice, 'a' and 'b': give one"},
        {{"-o", "a", "--preset", "p", "--preset", "q"}, "--preset is given twice, 'p' and 'q'"},
        {{"-o", "a", "--scene=s", "--scene=s"}, "--scene is given twice"},
        {{"-o", "a", "--seconds=x"}, "--seconds expects a number, not 'x'"},
        {{"-o", "a", "--force=yes"}, "option --force takes no value"},
        {{"-o", "a", "--s", "1"}, "option '--s' is ambiguous"},
        {{"-o", "a", "-x"}, "unknown option '-x'"},
    };
    // Each row is parsed fresh. The joined arguments name the failing row in the output.
    for (const Case& c : cases) {
        const Parsed p = Parse(c.args);
        std::string joined;
        for (const char* a : c.args) joined += std::string(a) + " ";
        EXPECT_FALSE(p.ok) << joined;
        EXPECT_NE(p.error.find(c.message), std::string::npos) << joined << "gave: " << p.error;
    }
}

TEST(RenderOptions, SettingsApplyAfterTheDemoAndTempoAndTheKeyIsHeldFromTheFirstFrame) {
    Host h;
    ASSERT_NE(h.plug, nullptr);
    // A tempo of 120 is stored as (120 - 40) / 160 = 0.5, with 40 to 200 BPM mapped onto 0 to 1.
    // FilterCutoff_A is set twice; the last value, 2, is clamped to 1.
    const Parsed p = Parse({"-o", "a.wav", "--key", "57", "--velocity", "90", "--tempo", "120", "--set",
                            "SequencerMode=0", "--set", "FilterCutoff_A=0.4", "--set", "FilterCutoff_A=2"});
    ASSERT_TRUE(p.ok) << p.error;
    // The options go onto the plug-in set up by Host, as the tool applies them before rendering.
    render_tool::ApplyRenderOptions(h.host, p.options);
    EXPECT_EQ(h.Value(Param::ClockGenTempoAmt), 0.5);  // (120 - 40) / 160
    EXPECT_EQ(h.Value(Param::ClockGenTempoExtOffOn), 0.0);
    // The --set values are applied after the demo and the tempo, so SequencerMode=0 replaces the
    // demo's mode.
    EXPECT_EQ(h.Value(Param::SequencerMode), 0.0);   // --set overrides the demo
    EXPECT_EQ(h.Value(Param::FilterCutoff_A), 1.0);  // the last, clamped to its range
    EXPECT_EQ(h.Kernel(Param::FilterCutoff_A), 1.0);
    EXPECT_EQ(h.plug->GetTempo(), 120.0);

    // A single one-frame block already shows the held key 57 at velocity 90 in the kernel, so the
    // key sounds from frame 0.
    ASSERT_TRUE(h.host.ProcessBlock(1));
    EXPECT_EQ(h.Kernel(Param::Voice00_NoteGate), 1.0);
    EXPECT_EQ(h.Kernel(Param::Voice00_NoteNumber), 57.0);
    EXPECT_EQ(h.Kernel(Param::Voice00_NoteVelocity), 90.0);
    EXPECT_EQ(h.Kernel(Param::HostTempoBpm), 120.0);
}

TEST(RenderOptions, NotesPlayAsMidiOnTheListeningChannel) {
    const Parsed p =
        Parse({"-o", "a.wav", "--rate", "8000", "--init", "--set", "MidiChannelInput=5", "--note",
               "60:100:0.01:0.03", "--note", "64:90:0.02:0.04", "--note", "60:80:0.03:0.05"});
    ASSERT_TRUE(p.ok) << p.error;
    // The host runs at the 8000 Hz also given to --rate. Each 80-frame block below is then 10 ms,
    // so note edges at 10 ms steps fall on block boundaries.
    Host at8k(8000.0);  // 80 frames are 10 ms
    ASSERT_NE(at8k.plug, nullptr);
    render_tool::ApplyRenderOptions(at8k.host, p.options);
    struct Check {
        int frames;  // block to process
        double gate, note, velocity;
    } checks[] = {
        {80, 0, 64, 64},   // 0..10 ms: nothing yet (the note number's default)
        {80, 1, 60, 100},  // 10..20 ms: 60
        {80, 1, 64, 90},   // 20..30 ms: 64 on top of 60
        {80, 1, 60, 80},   // 30 ms: 60 released, then pressed again: the newest
        {80, 1, 60, 80},   // 40 ms: 64 released: 60 keeps sounding
        {80, 0, 60, 80},   // 50 ms: all released
    };
    // After each 10 ms block the kernel's voice shows the newest held note. When that note is
    // released, an older held note takes over; the gate closes only when no note is held.
    for (const Check& c : checks) {
        ASSERT_TRUE(at8k.host.ProcessBlock(c.frames));
        // The trace names the host position, so a failure shows which 10 ms block it came from.
        SCOPED_TRACE(at8k.host.GetPosition());
        EXPECT_EQ(at8k.Kernel(Param::Voice00_NoteGate), c.gate);
        EXPECT_EQ(at8k.Kernel(Param::Voice00_NoteNumber), c.note);
        EXPECT_EQ(at8k.Kernel(Param::Voice00_NoteVelocity), c.velocity);
    }
}

// The demo is a 16-step pattern in bank A, played in transpose mode, with
// accents and slides; --init leaves every parameter at its default.
TEST(RenderOptions, DemoIsAnAcidLineInBankAAndInitKeepsTheDefaults) {
    // One host plays the default demo and the other --init, each parsed from its own command line.
    Host demo, init;
    ASSERT_TRUE(demo.plug != nullptr && init.plug != nullptr);
    render_tool::ApplyRenderOptions(demo.host, Parse({"-o", "a.wav"}).options);
    render_tool::ApplyRenderOptions(init.host, Parse({"-o", "a.wav", "--init"}).options);

    EXPECT_EQ(demo.Value(Param::SequencerMode), 1.0);
    EXPECT_EQ(demo.Value(Param::SequencerSteps_A), 16.0);
    int accents = 0, slides = 0, gates = 0;
    // The step parameters repeat every 8 indices, so step n's accent, slide and gate sit 8 * n
    // past the first step's.
    for (int step = 0; step < kernel_params::kNumSteps; ++step) {
        accents += demo.Value(Family::SeqAccentStep01 + 8 * step) > 0.0;
        slides += demo.Value(Family::SeqSlideStep01 + 8 * step) > 0.0;
        gates += demo.Value(Family::SeqGateStep01 + 8 * step) > 0.0;
    }
    // These are lower bounds on the pattern, not an exact layout.
    EXPECT_GE(accents, 2);
    EXPECT_GE(slides, 2);
    EXPECT_GE(gates, 8);

    ASSERT_TRUE(demo.host.ProcessBlock(1));
    ASSERT_TRUE(init.host.ProcessBlock(1));
    // After one frame the demo holds kDemoKey with the gate open.
    EXPECT_EQ(demo.Kernel(Param::Voice00_NoteNumber), render_tool::kDemoKey);
    EXPECT_EQ(demo.Kernel(Param::Voice00_NoteGate), 1.0);
    // --init leaves every parameter at its default. Voice00_NoteGate is skipped because the held
    // key opens it after the first block.
    for (int32_t i = 0; i < kernel_params::kNumParams; ++i) {
        if (i == Param::Voice00_NoteGate) continue;
        EXPECT_EQ(init.Value(i), kernel_params::kParamInfos[i].defaultValue)
            << kernel_params::kParamInfos[i].name;
    }
    EXPECT_EQ(init.Kernel(Param::Voice00_NoteGate), 1.0);
    // Under --init the held key is kInitKey instead of the demo's key.
    EXPECT_EQ(init.Kernel(Param::Voice00_NoteNumber), render_tool::kInitKey);
}

namespace {

// --preset starts from a preset file loaded by the plug-in's own command,
// --set applies after it, and --scene goes into the bank SceneSelector names.
TEST(RenderOptions, PresetAndSceneFilesLoadThroughThePlugin) {
    // Both files are written to the test's temporary folder before parsing, since the tool loads
    // them by path.
    const std::string folder = ::testing::TempDir();
    const std::string preset = folder + "/render-test.voxtrelpreset";
    const std::string scene = folder + "/render-test.voxtrelscene";
    // The preset sets SequencerMode, FilterCutoff_A and MainVolume; the scene file sets only
    // FilterCutoff.
    std::ofstream(preset) << "<SequencerMode>2</SequencerMode><FilterCutoff_A>0.25</FilterCutoff_A>"
                             "<MainVolume>0.5</MainVolume>";
    std::ofstream(scene) << "<FilterCutoff>0.75</FilterCutoff>";

    Host h;
    // The preset loads first and --set MainVolume=0.25 then replaces its 0.5. SceneSelector=3
    // makes the scene's FilterCutoff land in FilterCutoff_D.
    const Parsed p = Parse({"-o", "a.wav", "--preset", preset.c_str(), "--set", "MainVolume=0.25", "--set",
                            "SceneSelector=3", "--scene", scene.c_str()});
    ASSERT_TRUE(p.ok) << p.error;
    render_tool::ApplyRenderOptions(h.host, p.options);
    // The files are chosen through the editor's selectors, so an editor must exist for them to
    // load.
    ASSERT_NE(h.plug->GetGUI(), nullptr) << "the files are chosen in the editor's selectors";
    // The preset's name shown is its file name without the folder or extension.
    EXPECT_EQ(h.plug->GetPresetNameText(), "render-test");
    EXPECT_EQ(h.Value(Param::FilterCutoff_A), 0.25);
    EXPECT_EQ(h.Value(Param::MainVolume), 0.25);
    EXPECT_EQ(h.Value(Param::FilterCutoff_D), 0.75);
    // A resonance of 0 shows the preset replaced the demo instead of being applied on top of it.
    EXPECT_EQ(h.Value(Param::FilterResonance_A), 0.0) << "not the demo";
    ASSERT_TRUE(h.host.ProcessBlock(1));
    // Even from a preset, key 60 is held in the kernel after the first frame.
    EXPECT_EQ(h.Kernel(Param::Voice00_NoteNumber), 60.0) << "a key-triggered preset is held on its window";

    // Parsing refuses --preset together with --init, --preset with no value and an empty --scene.
    EXPECT_FALSE(Parse({"-o", "a.wav", "--preset", preset.c_str(), "--init"}).ok);
    EXPECT_FALSE(Parse({"-o", "a.wav", "--preset"}).ok);
    EXPECT_FALSE(Parse({"-o", "a.wav", "--scene", ""}).ok);
}

}  // namespace
