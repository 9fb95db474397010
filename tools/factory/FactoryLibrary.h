#pragma once
// Our factory library: the 134 factory presets of the preset library, made
// from compact descriptions (a pattern in step notation and a few sound and
// effect settings each; see FactoryLibrary.cpp), and the way each is played
// to hear it. voxtrel-factory writes them as preset files at build time and
// installs them; the tests load and play every one.
//
// Pattern notation, one token per step (1 to 16 steps), tokens separated by
// blanks:
//   .        a rest (gate off)
//   5        scale degree 5 of the preset's scale (1 is the root); degrees
//            beyond the scale continue in the next octave
//   b5 #5    the degree lowered or raised by a semitone
//   5' 5,    an octave up or down (repeatable)
//   5!       accented
//   5~       slide: the note is held into the next step, which it glides to
// so "1! 1' . b3~ 4" is an accented root, the root an octave up, a rest, a
// flat third sliding into the fourth.

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/ParamIndex.h"
#include "presets/PresetLibrary.h"

class IPlugHeadless;

namespace factory {

using PlainValues = std::array<double, kernel_params::kNumParams>;

struct FactoryPreset {
    const preset_library::PresetEntry* entry;  // its place in the library
    PlainValues values;                        // all 836 plain values
};

// The 134 presets in library order (numbers 1..134), each with its
// MainVolume from FactoryVolumes.cpp.
std::vector<FactoryPreset> BuildFactoryPresets();

// Plays a preset loaded into an opened, set-up host the way it is meant to be
// heard, for `seconds`: a held key for patterns, a phrase of notes for key
// play, and the eight window keys in turn for the key-triggered sets. Returns
// the left and right channels one after the other.
std::vector<double> AuditionPreset(IPlugHeadless& host, preset_library::Category category, double seconds);

// Steps of one bank parsed from the notation, for tests: false with a message
// for a bad token or more than 16 steps.
bool ParsePatternForTest(std::string_view notation, std::string* error);

// The preset file of `preset` under `factoryFolder` (the library's Factory
// folder or a copy of it).
std::string FactoryFilePath(const std::string& factoryFolder, const FactoryPreset& preset);

}  // namespace factory
