// Preset files (see PresetFile.h).

#include "presets/PresetFile.h"

#include "presets/TagFile.h"

namespace preset_file {

namespace {

// Step counts and the bank choice round at +0.01 where they are used; their
// controls see the lifted value.
constexpr double kRoundingLift = 0.01;

// Exactly the 19 parameters the header lists as session state; every other index from 0 up is a
// preset parameter, and both loops in PresetTags filter through this one test.
bool IsSessionParam(int32_t index) {
    switch (index) {
        case Param::ClockGenTempoExtOffOn:
        case Param::HostBarStartPulse:
        case Param::HostTempoBpm:
        case Param::HostTransportIsRunning:
        case Param::MidiChannelInput:
        case Param::PresetBackward:
        case Param::PresetForward:
        case Param::PresetLoad:
        case Param::PresetSave:
        case Param::PresetSelector:
        case Param::SceneLoad:
        case Param::SceneSave:
        case Param::SequencerKtgSet:
        case Param::SequencerPitchAutoQ:
        case Param::SynthpanelSwitch:
        case Param::Voice00_NoteGate:
        case Param::Voice00_NoteNumber:
        case Param::Voice00_NoteVelocity:
        case Param::zInitParams:
            return true;
        default:
            return false;
    }
}

// Position i of `tags` and `indices[i]` name the same parameter, because the constructor and
// Names() walk the indices in the same ascending order with the same filter. A tag position can
// therefore be turned straight into a parameter index.
struct PresetTags {
    std::array<int32_t, kNumPresetParams> indices{};
    tag_file::TagList tags;

    // `tags` is built from Names() in the initialiser list; the body then fills `indices`, which
    // starts zeroed.
    PresetTags() : tags(Names()) {
        size_t n = 0;
        for (int32_t i = 0; i < kernel_params::kNumParams; ++i) {
            if (!IsSessionParam(i)) indices[n++] = i;
        }
    }
    static std::vector<std::string> Names() {
        std::vector<std::string> names;
        for (int32_t i = 0; i < kernel_params::kNumParams; ++i) {
            if (!IsSessionParam(i)) names.emplace_back(kernel_params::kParamInfos[i].name);
        }
        return names;
    }
};

// Built on the first call and shared from then on; C++ makes the construction of a function-local
// static happen once even under concurrent first calls.
const PresetTags& ThePresetTags() {
    static const PresetTags tags;
    return tags;
}

}  // namespace

// The range test comes before IsSessionParam, so an index below 0 or at or past kNumParams is
// never a preset parameter.
bool IsPresetParam(int32_t index) {
    return index >= 0 && index < kernel_params::kNumParams && !IsSessionParam(index);
}

const std::array<int32_t, kNumPresetParams>& PresetParamIndices() { return ThePresetTags().indices; }

// The reserve only sets starting capacity; the text grows past it if needed. Elements follow the
// header back to back, in the order of PresetParamIndices().
std::string FormatPresetFile(std::span<const double, kernel_params::kNumParams> values) {
    constexpr size_t kTypicalBytes = 40000;
    std::string text;
    text.reserve(kTypicalBytes);
    text += tag_file::kHeader;
    for (const int32_t index : PresetParamIndices()) {
        tag_file::AppendElement(&text, kernel_params::kParamInfos[index].name,
                                values[static_cast<size_t>(index)]);
    }
    return text;
}

// The callback's `i` is a position in the tag list, mapped to its parameter index through
// `indices`.
std::vector<ReadValue> ReadPresetValues(std::string_view tagLine) {
    const PresetTags& preset = ThePresetTags();
    std::vector<ReadValue> values;
    values.reserve(kNumPresetParams);
    tag_file::ForEachTagNumber(tagLine, preset.tags, [&](size_t i, float v) {
        values.push_back({preset.indices[i], v});
    });
    return values;
}

// Worked values: a step count of 16 gives (15 + 0.01) / 15 ≈ 1.00067 and 1 gives ≈ 0.00067; scene
// 7 gives 7.01 / 7 ≈ 1.0014; a plain range 0..10 with v = 5 gives 0.5. An index outside the
// parameters returns v unchanged.
double EditorValueOf(int32_t index, float v) {
    if (index < 0 || index >= kernel_params::kNumParams) return v;
    const double value = v;
    double g;
    if (index >= Param::SequencerSteps_A && index <= Param::SequencerSteps_H) {
        g = (value - 1.0 + kRoundingLift) / 15.0;
    } else if (index == Param::SceneSelector) {
        g = (value + kRoundingLift) / 7.0;
    } else if (index == Param::FXSlot1Selector || index == Param::FXSlot2Selector) {
        g = value;
    } else {
        const kernel_params::ParamInfo& info = kernel_params::kParamInfos[index];
        g = (value - info.minimum) / (info.maximum - info.minimum);
    }
    // Rounded to float, then widened back to double on return.
    return static_cast<float>(g);
}

}  // namespace preset_file
