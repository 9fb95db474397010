/*
 * Turns the tool's arguments into a RenderOptions and then plays those options into a headless
 * host. ParseRenderOptions hands each option found by command_line::WalkOptions to one callback,
 * which checks ranges and fills the options; checks that involve several options run only after
 * the walk, because options may come in any order. ApplyRenderOptions then sets the starting sound
 * (a preset through the editor's file selector, the demo, or the parameter defaults), the tempo,
 * each --set in order and the scene. It finally schedules note-ons and note-offs by frame.
 * RenderFrames and SecondsToFrame share one rounding, so the note checks and the render length
 * agree.
 */
#include "tools/RenderOptions.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string_view>

#include "editor/EditorLayout.h"
#include "framework/IPlugHeadless.h"
#include "framework/graphics/IGraphics.h"
#include "kernel/Choices.h"
#include "kernel/ParamIndex.h"
#include "plugin/Voxtrel.h"
#include "tools/CommandLine.h"

namespace render_tool {

namespace {

// A finite number written out in full ("1", "-0.5", "2e-3"); nothing else.
bool ParseNumber(std::string_view text, double* value) {
    // std::from_chars takes no leading '+', so one is dropped here; a lone "+" becomes empty and
    // is refused, and "++1" still fails to parse.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return false;
    double parsed = 0.0;
    // from_chars reads "inf" and "nan" and reports overflow such as "1e999" through ec; the end
    // check refuses trailing text ("1x") and the isfinite check refuses infinities and NaN.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(parsed)) return false;
    *value = parsed;
    return true;
}

using command_line::Quoted;

// Reads the number after option `name` and checks it lies in [lo, hi].
bool NumberInRange(std::string_view name, std::string_view text, double lo, double hi, const char* unit,
                   double* value, std::string* error) {
    if (!ParseNumber(text, value)) {
        *error = std::string(name) + " expects a number, not " + Quoted(text);
        return false;
    }
    // Both bounds are inclusive; with lo 0 and hi 127, the text "200" gives "--note key must be
    // between 0 and 127, not 200".
    if (*value < lo || *value > hi) {
        char range[96];
        // An empty unit leaves no trailing space; %g prints bounds such as 3600 without decimals.
        std::snprintf(range, sizeof range, " must be between %g and %g%s%s", lo, hi, *unit ? " " : "", unit);
        *error = std::string(name) + range + ", not " + std::string(text);
        return false;
    }
    return true;
}

// Splits at the first '=', so the name can't hold one; "=5" is refused for its empty name and
// "Cutoff=" for its empty value.
bool ParseSetting(std::string_view text, ParamSetting* setting, std::string* error) {
    const size_t eq = text.find('=');
    if (eq == std::string_view::npos || eq == 0) {
        *error = "--set expects NAME=VALUE, not " + Quoted(text);
        return false;
    }
    // The name is copied into a std::string so that FindParamIndex gets a NUL-terminated string.
    const std::string name(text.substr(0, eq));
    const std::string_view valueText = text.substr(eq + 1);
    const int32_t index = kernel_params::FindParamIndex(name.c_str());
    if (index < 0) {
        *error =
            "unknown parameter " + Quoted(name) + " in --set (names are case-sensitive, e.g. FilterCutoff_A)";
        return false;
    }
    if (!ParseNumber(valueText, &setting->value)) {
        *error = "--set " + name + " expects a number, not " + Quoted(valueText);
        return false;
    }
    // The index is written only once both checks pass, so a failed setting is never pushed with a
    // stale index.
    setting->index = index;
    return true;
}

// A whole number within [lo, hi] after option `name`.
bool WholeNumberInRange(std::string_view name, std::string_view text, int lo, int hi, int* value,
                        std::string* error) {
    double number = 0.0;
    // The range is checked before wholeness, so "200.5" as a key reports the range; "6.4e1" passes
    // as 64 and "64.5" is refused as not whole.
    if (!NumberInRange(name, text, lo, hi, "", &number, error)) return false;
    if (number != std::floor(number)) {
        *error = std::string(name) + " must be a whole number, not " + std::string(text);
        return false;
    }
    *value = static_cast<int>(number);
    return true;
}

constexpr const char* kNoteForm = "KEY:VELOCITY:START:END (for example 69:100:0:1.5)";

// Rounds to the nearest frame: 1.5 s at 44100 Hz is 66150.
int64_t SecondsToFrame(double seconds, int sampleRate) { return std::llround(seconds * sampleRate); }

}  // namespace

long long RenderFrames(const RenderOptions& options) {
    // At least one frame: 0.00001 s at 8000 Hz rounds to 0 and becomes 1, so the RMS in main never
    // divides by zero.
    return std::max(1LL, std::llround(options.seconds * options.sampleRate));
}

// The public entry to the anonymous ParseSetting, so --set and other callers share one rule and
// one set of messages.
bool ParseParamSetting(std::string_view text, ParamSetting* setting, std::string* error) {
    return ParseSetting(text, setting, error);
}

bool ParseNote(const std::string& text, NoteEvent* note, std::string* error) {
    std::vector<std::string_view> fields;
    std::string_view rest = text;
    // Each colon ends a field: "69:100:0:1.5" gives four; "69:100:0" gives three and is refused;
    // an empty field such as "69::0:1" passes the count but fails its number.
    for (size_t colon = rest.find(':'); colon != std::string_view::npos; colon = rest.find(':')) {
        fields.push_back(rest.substr(0, colon));
        rest.remove_prefix(colon + 1);
    }
    fields.push_back(rest);
    if (fields.size() != 4) {
        *error = "--note expects " + std::string(kNoteForm) + ", not " + Quoted(text);
        return false;
    }
    // The note is built locally and copied out only when every check passes, so *note stays
    // untouched on failure.
    NoteEvent n{};
    if (!WholeNumberInRange("--note key", fields[0], 0, 127, &n.key, error)) return false;
    if (!WholeNumberInRange("--note velocity", fields[1], 1, 127, &n.velocity, error)) return false;
    if (!NumberInRange("--note start", fields[2], 0.0, kMaxSeconds, "s", &n.startSeconds, error))
        return false;
    if (!NumberInRange("--note end", fields[3], 0.0, kMaxSeconds, "s", &n.endSeconds, error)) return false;
    // The end must be strictly later: "69:100:1:1" is refused. Whether the start lies inside the
    // render is checked after the walk, since --seconds and --rate may follow --note.
    if (n.endSeconds <= n.startSeconds) {
        *error = "--note end must come after its start, not " + Quoted(text);
        return false;
    }
    *note = n;
    return true;
}

std::string RenderUsage() {
    // The ranges and defaults in this text are written out by hand, so changing a limit constant
    // leaves the text as it is.
    return "usage: voxtrel-render -o PATH [options]\n"
           "Plays the Voxtrel plug-in in a headless host, notes as MIDI, and writes a 32-bit float stereo\n"
           "WAV file. The starting point is a built-in acid bass line in bank A (transpose mode, played\n"
           "from a held key 45, 126 BPM).\n"
           "\n"
           "  -o PATH            output WAV file (required; RF64 past 4 GiB); an existing file is kept\n"
           "                     unless --force; a symbolic link is followed to its file\n"
           "  --rate HZ          sample rate, 8000..384000 (default 44100)\n"
           "  --seconds S        length, up to 3600 (default 8)\n"
           "  --block FRAMES     host block size, 1..8192 (default 512); each note acts at its own\n"
           "                     frame, whatever the block size\n"
           "  --note KEY:VELOCITY:START:END\n"
           "                     play a note: key 0..127, velocity 1..127, start and end in seconds\n"
           "                     (for example 69:100:0:1.5); repeatable; replaces the held key\n"
           "  --set NAME=VALUE   set any of the 836 parameters by name; repeatable, applied last and in\n"
           "                     order; values outside a parameter's range are clamped to it\n"
           "  --key N            the held key when no --note is given, 0..127 (demo: 45, --init: 64)\n"
           "  --velocity V       its velocity 1..127 (default 64)\n"
           "  --tempo BPM        internal tempo 40..200: sets ClockGenTempoAmt = (BPM - 40) / 160 and\n"
           "                     ClockGenTempoExtOffOn = 0; the host reports the same tempo (else 120)\n"
           "  --init             start from the parameter defaults instead of the demo\n"
           "  --preset FILE      start from a preset file (.voxtrelpreset) instead of the demo, loaded\n"
           "                     as the editor's preset load does; held key 36, or 60 for a set\n"
           "                     of the key-triggered mode; a file holding no preset values is refused\n"
           "  --scene FILE       load a scene file (.voxtrelscene) into the bank SceneSelector names,\n"
           "                     after --set; a file holding no scene values is refused\n"
           "  --force            overwrite the output file if it exists\n"
           "  -h, --help         show this text\n"
           "  --version          print the name and version\n"
           "A value follows its option as the next word or joined to it (--seconds=2, -oFILE);\n"
           "a long option may be shortened while it names one option alone (--sec 2); -- ends\n"
           "the options. -o, --preset and --scene may be given once; of any other option given\n"
           "twice the last counts, but --set and --note, which each count.\n";
}

bool ParseRenderOptions(int argc, const char* const* argv, RenderOptions* options, std::string* error) {
    *options = RenderOptions{};
    bool haveOutput = false;
    // Called once per option that WalkOptions finds, with the value it took; returning false stops
    // the walk with *error set. The last else treats anything unmatched as --tempo, so only names
    // from the table below may reach it.
    const auto onOption = [&](std::string_view arg, std::string_view value) {
        double number = 0.0;
        if (arg == "--help") {
            options->help = true;
        } else if (arg == "--version") {
            options->version = true;
        } else if (arg == "--force") {
            options->force = true;
        } else if (arg == "--init") {
            options->init = true;
        } else if (arg == "-o") {
            // "-o=" or an empty next word is refused here. A second -o is left to WalkOptions,
            // since the table marks it kOneValue.
            if (value.empty()) {
                *error = "-o needs a file name";
                return false;
            }
            options->outputPath = std::string(value);
            haveOutput = true;
        } else if (arg == "--rate") {
            if (!NumberInRange(arg, value, kMinSampleRate, kMaxSampleRate, "Hz", &number, error))
                return false;
            // Checked here rather than through WholeNumberInRange, so that the message names the
            // unit Hz.
            if (number != std::floor(number)) {
                *error = "--rate must be a whole number of Hz, not " + std::string(value);
                return false;
            }
            options->sampleRate = static_cast<int>(number);
        } else if (arg == "--seconds") {
            if (!NumberInRange(arg, value, 0.0, kMaxSeconds, "s", &number, error)) return false;
            // The range begins at 0 only to give the ceiling; 0 itself is refused here with its
            // own message.
            if (number <= 0.0) {
                *error = "--seconds must be more than 0";
                return false;
            }
            options->seconds = number;
        } else if (arg == "--set") {
            ParamSetting setting{};
            if (!ParseSetting(value, &setting, error)) return false;
            options->settings.push_back(setting);
        } else if (arg == "--key") {
            int key = 0;
            if (!WholeNumberInRange(arg, value, 0, 127, &key, error)) return false;
            options->key = key;
        } else if (arg == "--velocity") {
            int velocity = 0;
            if (!WholeNumberInRange(arg, value, 1, 127, &velocity, error)) return false;
            options->velocity = velocity;
        } else if (arg == "--note") {
            NoteEvent note{};
            if (!ParseNote(std::string(value), &note, error)) return false;
            options->notes.push_back(note);
        } else if (arg == "--preset" || arg == "--scene") {
            if (value.empty()) {
                *error = std::string(arg) + " needs a file name";
                return false;
            }
            (arg == "--preset" ? options->presetPath : options->scenePath) = std::string(value);
        } else if (arg == "--block") {
            // WholeNumberInRange writes blockSize only on success, so a bad --block leaves the
            // default.
            if (!WholeNumberInRange(arg, value, kMinBlockSize, kMaxBlockSize, &options->blockSize, error)) {
                return false;
            }
        } else {  // --tempo
            if (!NumberInRange(arg, value, kMinTempoBpm, kMaxTempoBpm, "BPM", &number, error)) return false;
            options->tempoBpm = number;
        }
        return true;
    };
    using command_line::Takes;
    // A file option given twice names two files, and one would go unused; a
    // setting given twice is set twice (the last counts), so a script's
    // default can be given again after it.
    if (!command_line::WalkOptions(argc, argv,
                                   {{"--help", Takes::kNothing, 'h'},
                                    {"--version"},
                                    {"--force"},
                                    {"--init"},
                                    {"-o", Takes::kOneValue, 'o'},
                                    {"--rate", Takes::kValue},
                                    {"--seconds", Takes::kValue},
                                    {"--set", Takes::kValue},
                                    {"--key", Takes::kValue},
                                    {"--velocity", Takes::kValue},
                                    {"--tempo", Takes::kValue},
                                    {"--note", Takes::kValue},
                                    {"--block", Takes::kValue},
                                    {"--preset", Takes::kOneValue},
                                    {"--scene", Takes::kOneValue}},
                                   onOption, error)) {
        return false;
    }
    // Help and version skip the checks below, so "--help" works without -o.
    if (options->help || options->version) return true;
    if (!haveOutput) {
        *error = "no output file: give -o PATH";
        return false;
    }
    if (options->presetPath && options->init) {
        *error = "--init and --preset both choose the starting sound: give one";
        return false;
    }
    // key and velocity are optionals, so "--key 0" also counts as given and clashes with --note.
    if (!options->notes.empty() && (options->key || options->velocity)) {
        *error =
            "--key and --velocity choose the held key, which --note replaces: give the key and velocity in "
            "--note";
        return false;
    }
    // A note-on at or after the last frame would never be played.
    for (const NoteEvent& note : options->notes) {
        // Uses the same rounding as the scheduling: with --seconds 2 at 44100 Hz, a start of 2 s
        // lands on frame 88200, which is not below the 88200 frames, and is refused. Note ends are
        // not checked against the length.
        if (SecondsToFrame(note.startSeconds, options->sampleRate) >= RenderFrames(*options)) {
            char text[160];
            std::snprintf(text, sizeof text,
                          "--note start %g s is out of range: the render ends at %g s (--seconds)",
                          note.startSeconds, options->seconds);
            *error = text;
            return false;
        }
    }
    return true;
}

namespace {

// Note-ons and note-offs on the host's timeline.
struct TimedMsg {
    // The host frame at which the message acts, as computed by SecondsToFrame.
    int64_t frame;
    IMidiMsg msg;
};

// Chooses `path` in the dialog of the editor's file selector `entry`, as a
// user does: a click on the selector opens its dialog, whose answer comes from
// a scripted responder; the selector then runs its command. Without an editor
// the plug-in's own delivery stands in for the selector.
void ChooseFileInEditor(Voxtrel* plug, int entry, Voxtrel::FileCommand command, const std::string& path) {
    IGraphics* gui = plug->GetGUI();
    IControl* selector = plug->GetGuiControl(entry);
    // Without an editor or that control there is nothing to click, so the choice goes straight to
    // the plug-in.
    if (gui == nullptr || selector == nullptr) {
        plug->DeliverFileChoice(command, path);
        return;
    }
    IScriptedResponder responder;
    // The responder lives on this stack frame, so the previous one must be restored before
    // returning; otherwise the GUI would keep a pointer to a destroyed object.
    IGraphicsResponder* previous = gui->GetResponder();
    gui->SetResponder(&responder);
    // Queued before the click, so the dialog the click opens is answered with this path.
    responder.QueueFile(path);
    const IRECT& r = selector->GetRECT();
    // The centre of the selector's rectangle, truncated to int.
    const int x = (r.L + r.R) / 2, y = (r.T + r.B) / 2;
    // A press and a release together make the click that opens the selector's dialog.
    gui->OnMouseDown(x, y, IMouseMod(true));
    gui->OnMouseUp(x, y, IMouseMod(true));
    gui->SetResponder(previous);
}

}  // namespace

void ApplyRenderOptions(IPlugHeadless& host, const RenderOptions& options) {
    auto* plug = static_cast<Voxtrel*>(host.GetPlug());
    // Order matters: the starting sound first, then --tempo, then each --set, then the scene. A
    // --set of ClockGenTempoAmt therefore overrides --tempo, and a scene overrides --set for the
    // values it holds.
    if (options.presetPath) {
        ChooseFileInEditor(plug, editor_layout::kPresetLoadSelector, Voxtrel::FileCommand::PresetLoad,
                           *options.presetPath);
    } else if (!options.init) {
        ApplyDemoSound(host);
    }
    if (options.tempoBpm) {
        // Maps the tempo range linearly onto 0..1: with the 40..200 BPM range of the usage text,
        // 126 BPM gives (126 - 40) / 160 = 0.5375.
        host.SetParameterValue(Param::ClockGenTempoAmt,
                               (*options.tempoBpm - kMinTempoBpm) / (kMaxTempoBpm - kMinTempoBpm));
        host.SetParameterValue(Param::ClockGenTempoExtOffOn, 0.0);
    }
    // The host's tempo is set on every run, to the default when no --tempo is given.
    host.SetTempo(options.tempoBpm.value_or(kDefaultHostTempoBpm));
    for (const ParamSetting& s : options.settings) host.SetParameterValue(s.index, s.value);
    if (options.scenePath) {
        ChooseFileInEditor(plug, editor_layout::kSceneLoadSelector, Voxtrel::FileCommand::SceneLoad,
                           *options.scenePath);
    }

    // Notes go out on the channel the plug-in listens to (1..16 is 0..15).
    const double channelValue = host.GetPlug()->GetParam(Param::MidiChannelInput)->Value();
    // Read after the preset, the settings and the scene have been applied, so a channel any of
    // them sets is the one used; a value of 1 gives channel 0.
    const int channel = static_cast<int>(channelValue) - 1;

    std::vector<TimedMsg> events;
    // The held key is a note-on at frame 0 with no note-off, so it sounds for the whole render.
    if (options.notes.empty()) {
        int key = options.init ? kInitKey : kDemoKey;
        if (options.presetPath) {
            key = plug->GetParam(Param::SequencerMode)->Value() == kModeKeyTriggeredBank ? kKeyTriggeredKey
                                                                                         : kPresetKey;
        }
        // Precedence: --key, then the key the preset's sequencer mode implies, then the --init or
        // demo key.
        key = options.key.value_or(key);
        IMidiMsg on;
        on.MakeNoteOnMsg(key, options.velocity.value_or(kDefaultVelocity), 0, channel);
        events.push_back({0, on});
    }
    for (const NoteEvent& n : options.notes) {
        IMidiMsg on, off;
        on.MakeNoteOnMsg(n.key, n.velocity, 0, channel);
        off.MakeNoteOffMsg(n.key, 0, channel);
        events.push_back({SecondsToFrame(n.startSeconds, options.sampleRate), on});
        events.push_back({SecondsToFrame(n.endSeconds, options.sampleRate), off});
    }
    // At one frame, releases go first, so a note ending where the next one of
    // the same key starts does not cut that one short.
    std::stable_sort(events.begin(), events.end(), [](const TimedMsg& a, const TimedMsg& b) {
        if (a.frame != b.frame) return a.frame < b.frame;
        return a.msg.StatusMsg() == IMidiMsg::kNoteOff && b.msg.StatusMsg() != IMidiMsg::kNoteOff;
    });
    // Events reach the host in frame order, releases first within a frame.
    for (const TimedMsg& e : events) host.ScheduleMidi(e.frame, e.msg);
}

}  // namespace render_tool
