#pragma once
// A library entry as a factory preset holds it, for the tests of what a host
// sends after a load reported values: every value at its default but a
// whole-valued switch between its two settings (SeqAccentStep01_A at 0.5,
// which a factory preset holds) and the filter cutoff at 0.3. Loading it by
// number reports both to the host.

#include <array>

#include "kernel/ParamIndex.h"
#include "presets/PresetFile.h"

namespace loaded_report {

inline constexpr int kEntry = 2;
// Both ranges are 0..1: plain and normalised agree.
inline constexpr int kSwitch = Param::SeqAccentStep01_A;
inline constexpr double kSwitchLoaded = 0.5;
inline constexpr int kCutoff = Param::FilterCutoff_A;
inline constexpr double kCutoffLoaded = 0.3;
inline constexpr double kCutoffDefault = 1.0;

inline std::array<double, kernel_params::kNumParams> EntryValues() {
    std::array<double, kernel_params::kNumParams> values{};
    for (int i = 0; i < kernel_params::kNumParams; ++i)
        values[static_cast<size_t>(i)] = kernel_params::kParamInfos[i].defaultValue;
    values[kSwitch] = kSwitchLoaded;
    values[kCutoff] = kCutoffLoaded;
    return values;
}

template <typename Home>
void WriteEntry(const Home& home) {
    home.WriteLibraryFile(kEntry, preset_file::FormatPresetFile(EntryValues()));
}

}  // namespace loaded_report
