#pragma once
// Preset files: a tag file holding the plain values of 817 of the 836
// parameters, one element per parameter named after it, in ascending index
// order. Left out are the 19 parameters that describe the session rather
// than the sound: the tempo source and the host's tempo and transport, the
// MIDI channel, the seven preset and scene commands, the key window of the
// key-triggered mode, the fixed pitch quantiser, the synth panel image, the
// held key's gate, number and velocity, and the refresh command.
//
// Framework-free: the plug-in hands in its values and applies what a read
// gives back (see plugin/VoxtrelFiles.cpp).

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/ParamIndex.h"

namespace preset_file {

constexpr int kNumPresetParams = 817;

// True for the 817 parameters a preset file holds.
bool IsPresetParam(int32_t index);

// The 817 indices in ascending order: the order of the elements.
const std::array<int32_t, kNumPresetParams>& PresetParamIndices();

// The whole file text: header, then an element for every preset parameter
// with its value from `values` (all 836 plain values, by index).
std::string FormatPresetFile(std::span<const double, kernel_params::kNumParams> values);

// One value found in a file.
struct ReadValue {
    int32_t index;
    float value;  // the value text read as a 32-bit float (not clamped)
};

// The preset parameters found in `tagLine` whose value texts are numbers, in
// ascending index order.
std::vector<ReadValue> ReadPresetValues(std::string_view tagLine);

// The normalised value an editor control of parameter `index` is given for a
// value `v` read from a file: its place in the parameter's range, computed in
// double and rounded to float, before any clamping (so a value beyond the
// range gives less than 0 or more than 1). Step counts and the shown bank
// lift the value by 0.01 first, as their controls round; the effect selectors
// pass on v as it is.
double EditorValueOf(int32_t index, float v);

}  // namespace preset_file
