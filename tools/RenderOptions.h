#pragma once
// Command line of voxtrel-render: what to render, and how the kernel is set
// up for it. Parsing has no side effects, so it is tested on its own.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct KernelState;

namespace render_tool {

constexpr int kDefaultSampleRate = 44100;
constexpr int kMinSampleRate = 8000;
constexpr int kMaxSampleRate = 384000;
constexpr double kDefaultSeconds = 8.0;
constexpr double kMaxSeconds = 3600.0;
// The internal clock's tempo range: ClockGenTempoAmt 0..1 is 40..200 BPM.
constexpr double kMinTempoBpm = 40.0;
constexpr double kMaxTempoBpm = 200.0;

struct ParamSetting {
    int32_t index;
    double value;
};

struct RenderOptions {
    std::string outputPath;
    int sampleRate = kDefaultSampleRate;
    double seconds = kDefaultSeconds;
    std::optional<double> key;        // note number 0..127
    std::optional<double> velocity;   // 0..127
    std::optional<double> tempoBpm;   // 40..200
    std::vector<ParamSetting> settings;  // --set, in the order given
    bool force = false;  // overwrite an existing output file
    bool init = false;   // start from the parameter defaults, not the demo
    bool help = false;
};

// Parses argv[1..argc-1]. On failure returns false and a one-line message in
// `error`; `options` is then unspecified.
bool ParseRenderOptions(int argc, const char* const* argv, RenderOptions* options, std::string* error);

// The usage text printed by --help.
std::string RenderUsage();

// Sets up a freshly created kernel for the render: the demo sound (or the
// defaults with --init), then key, velocity and tempo, then every --set in
// order; the key is held for the whole render.
void ApplyRenderOptions(KernelState* kernel, const RenderOptions& options);

// The built-in demo: an acid-style bass line in bank A, transpose mode, with
// accents and slides, held on key 45 (A2) at 126 BPM.
void ApplyDemoSound(KernelState* kernel);

constexpr double kDemoKey = 45.0;

}  // namespace render_tool
