#pragma once
// Scene files: a tag file holding the 96 settings of one pattern bank. Each
// per-bank family (FilterCutoff_A .. FilterCutoff_H) is one element named
// after the family without its bank suffix ("<FilterCutoff>"), in ascending
// order of the families' bank-A indices: the 15 sound and clock settings,
// then the 16 steps each of accent, gate, octave, pitch and slide, then the
// step count. No bank is recorded, so a scene saved from one bank loads into
// whichever bank is chosen when it is read.
//
// The bank is the one SceneSelector names exactly (0..7 for A..H); any other
// value names none: a save then writes the header alone and a load changes
// nothing. Framework-free, like the preset files it shares the format with.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/ParamIndex.h"
#include "presets/PresetFile.h"

namespace scene_file {

constexpr int kNumSceneTags = kernel_params::kNumFamilies;  // 96

struct SceneTag {
    std::string_view name;  // the family name without "_A"
    int32_t bankAIndex;     // the family's parameter in bank A; bank b is bankAIndex + b
};

// The 96 tags in file order.
const std::array<SceneTag, kNumSceneTags>& SceneTags();

// The bank (0..7) that a SceneSelector value names by exact equality, or -1
// (2.5, 6.99999, NaN, 8).
int SceneBankOf(double selectorValue);

// The whole file text: the header, then, when `bank` is 0..7, the 96 elements
// of that bank with their values from `values` (all 836 plain values).
std::string FormatSceneFile(std::span<const double, kernel_params::kNumParams> values, int bank);

// The scene elements found in `tagLine` whose value texts are numbers, as
// values of bank `bank`'s parameters, in tag order. None for a bank outside
// 0..7.
std::vector<preset_file::ReadValue> ReadSceneValues(std::string_view tagLine, int bank);

}  // namespace scene_file
