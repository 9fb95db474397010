#pragma once
// The loudness of our factory presets, measured with libebur128 (EBU R128)
// on what voxtrel-render writes for them: 8 s at 44.1 kHz in blocks of 512,
// patterns and sets from the tool's held key, key-play sounds from a row of
// eighth notes on key 36 at 120 BPM (their own notes are the user's).
//
// Each preset is played in a child process of its own: the kernel's drift
// noise depends on the kernels a process made before, so only a fresh
// process hears a preset as voxtrel-render does, whatever was measured
// before it. Call these from the main thread of a process with no other
// threads but the stop thread of tools/StopSignals.h (a child is made with
// fork()); a stop of the tool ends the children and waits for them.

#include <optional>
#include <string>
#include <vector>

#include "presets/PresetLibrary.h"
#include "tools/RenderOptions.h"

namespace factory_loudness {

constexpr int kSampleRate = 44100;
constexpr double kSeconds = 8.0;
// Key-play audition: 32 eighth notes at 120 BPM, each held 0.2 s.
constexpr int kKeyPlayKey = 36;
constexpr int kKeyPlayNotes = 32;
constexpr double kKeyPlayNoteEvery = 0.25;  // s
constexpr double kKeyPlayNoteLength = 0.2;  // s

// What the library is levelled to, and the limits the tests hold it to.
constexpr double kWindowLu = 3.0;        // every preset within the median +- this
constexpr double kPeakLimitDbfs = -1.0;  // no sample peak above this
// Levels are set inside these, so that the drift noise (another seed, as in
// an instance made after others) cannot push a preset outside the limits:
// played after other instances (six other noise states), the levelled
// library's presets moved by up to 0.2 LU and its highest peak rose from
// -1.6 to -1.5 dBFS.
constexpr double kAimWindowLu = 1.0;  // around the level the library is set to
constexpr double kAimPeakDbfs = -1.5;

struct Measurement {
    double integratedLufs;  // -inf for silence
    double samplePeakDbfs;  // the larger of the two channels'
};

// voxtrel-render's options for playing the preset file at `presetPath` of
// `category` as measured here (no output file; see above).
render_tool::RenderOptions AuditionOptions(const std::string& presetPath, preset_library::Category category);

// Plays `options` in a fresh headless host in this process and measures it;
// nothing when the meter cannot be made or the preset file holds no preset
// values (missing, unreadable, or no preset).
std::optional<Measurement> MeasureHere(const render_tool::RenderOptions& options);

// Measures each of `auditions` in a child process of its own, up to `jobs`
// at a time; a failed child gives nothing for its audition, and so does a
// preset file without preset values, for which no child is made.
std::vector<std::optional<Measurement>> MeasureEachInOwnProcess(
    const std::vector<render_tool::RenderOptions>& auditions, int jobs);

// The median of `values` (not empty).
double Median(std::vector<double> values);

}  // namespace factory_loudness
