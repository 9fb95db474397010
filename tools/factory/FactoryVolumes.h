#pragma once
// The MainVolume each factory preset is written with, by its menu text
// ("PTC - Acid Rain"), in library order. FactoryVolumes.cpp holds the values
// and says how they are found.

#include <string_view>

#include "presets/PresetLibrary.h"

namespace factory {

struct FactoryVolume {
    std::string_view menuText;
    double mainVolume;  // 0..1
};

extern const FactoryVolume kFactoryVolumes[preset_library::kNumFactoryEntries];

}  // namespace factory
