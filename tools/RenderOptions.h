#pragma once
// Command line of voxtrel-render: what to render, and how the plug-in is set
// up and played for it. Parsing has no side effects, so it is tested on its own.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/Choices.h"

class IPlugHeadless;

namespace render_tool {

constexpr int kDefaultSampleRate = 44100;
constexpr int kMinSampleRate = 8000;
constexpr int kMaxSampleRate = 384000;
constexpr double kDefaultSeconds = 8.0;
constexpr double kMaxSeconds = 3600.0;
// The internal clock's tempo range: ClockGenTempoAmt 0..1 is 40..200 BPM.
constexpr double kMinTempoBpm = 40.0;
constexpr double kMaxTempoBpm = 200.0;
// The host tempo the plug-in reads when --tempo gives none, in BPM.
constexpr double kDefaultHostTempoBpm = 120.0;
// Frames per host block.
constexpr int kDefaultBlockSize = 512;
constexpr int kMinBlockSize = 1;
constexpr int kMaxBlockSize = 8192;
// The held key's velocity when --velocity gives none (the parameter's default).
constexpr int kDefaultVelocity = 64;

struct ParamSetting {
    int32_t index;
    double value;
};

// One note played as MIDI: note-on at startSeconds, note-off at endSeconds.
struct NoteEvent {
    int key;       // 0..127
    int velocity;  // 1..127
    double startSeconds;
    double endSeconds;  // after startSeconds
};

struct RenderOptions {
    std::string outputPath;
    int sampleRate = kDefaultSampleRate;
    double seconds = kDefaultSeconds;
    int blockSize = kDefaultBlockSize;
    std::vector<NoteEvent> notes;           // --note, in the order given
    std::optional<int> key;                 // the held key when no --note is given
    std::optional<int> velocity;            // its velocity
    std::optional<double> tempoBpm;         // 40..200
    std::vector<ParamSetting> settings;     // --set, in the order given
    std::optional<std::string> presetPath;  // --preset: the sound to start from
    std::optional<std::string> scenePath;   // --scene: loaded into the bank SceneSelector names
    bool force = false;                     // overwrite an existing output file
    bool init = false;                      // start from the parameter defaults, not the demo
    bool help = false;
    bool version = false;  // --version
};

// Parses argv[1..argc-1] as GNU tools take options (command_line::WalkOptions).
// On failure returns false and a one-line message in `error`; `options` is
// then unspecified. -o, --preset and --scene may be given once; of another
// option given twice the last counts, but --set and --note, which each count.
// A --note that would start at or after the end of the render is refused as
// out of range. With --help or --version nothing else is required. [main]
bool ParseRenderOptions(int argc, const char* const* argv, RenderOptions* options, std::string* error);

// Parses one NAME=VALUE of --set (a parameter name and a finite number);
// false with a message on failure.
bool ParseParamSetting(std::string_view text, ParamSetting* setting, std::string* error);

// Parses one KEY:VELOCITY:START:END; false with a message on failure.
bool ParseNote(const std::string& text, NoteEvent* note, std::string* error);

// The frames the render lasts: options.seconds at options.sampleRate, at
// least one.
long long RenderFrames(const RenderOptions& options);

// The usage text printed by --help.
std::string RenderUsage();

// Sets up a plug-in that the host has opened and set up at options.sampleRate,
// as host automation before the first block: the demo sound (or the defaults
// with --init, or the --preset file loaded through the plug-in's preset load
// command), the tempo, every --set in order, then the --scene file through
// the scene load command. Then schedules the
// notes as MIDI on the channel the plug-in listens to: every --note, or, when
// there is none, the held key from the first frame to the end.
void ApplyRenderOptions(IPlugHeadless& host, const RenderOptions& options);

// The built-in demo: an acid-style bass line in bank A, transpose mode, with
// accents and slides, played from a held key 45 (A2) at 126 BPM, through a
// tube distortion and a tempo delay.
void ApplyDemoSound(IPlugHeadless& host);

constexpr int kDemoKey = 45;
// The held key of --init without --key: the note number's default.
constexpr int kInitKey = 64;
// The held key with --preset: C2 for patterns (the factory lines are written
// for a held C) and key play, the window's first key (bank A) for a
// key-triggered set.
constexpr int kPresetKey = 36;
constexpr int kKeyTriggeredKey = kKeyWindowBases[0];

}  // namespace render_tool
