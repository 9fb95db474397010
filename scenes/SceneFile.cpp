// Scene files (see SceneFile.h).

#include "scenes/SceneFile.h"

#include "presets/TagFile.h"

namespace scene_file {

namespace {

// Bank-A parameter names end with exactly this suffix; FamilyName cuts off this many bytes to get
// the tag name.
constexpr std::string_view kBankASuffix = "_A";

// Holds the scene tags and a TagList of their names, both in ascending parameter index order.
// Position i in the list therefore always means tags[i], which ReadSceneValues relies on.
struct SceneTagSet {
    std::array<SceneTag, kNumSceneTags> tags{};
    tag_file::TagList list;

    // Fills tags by the same test that Names() uses, so the two stay in the same order. tags has
    // no bounds check, so the number of bank-A family members must equal kNumSceneTags.
    SceneTagSet() : list(Names()) {
        size_t n = 0;
        for (int32_t i = 0; i < kernel_params::kNumParams; ++i) {
            if (IsBankA(i)) tags[n++] = {FamilyName(i), i};
        }
    }
    static bool IsBankA(int32_t index) {
        if (!kernel_params::IsFamilyMember(index)) return false;
        const std::string_view name = kernel_params::kParamInfos[index].name;
        return name.ends_with(kBankASuffix);
    }
    // "FilterCutoff_A" gives "FilterCutoff"; the view points into the parameter's own name text.
    static std::string_view FamilyName(int32_t index) {
        const std::string_view name = kernel_params::kParamInfos[index].name;
        return name.substr(0, name.size() - kBankASuffix.size());
    }
    static std::vector<std::string> Names() {
        std::vector<std::string> names;
        for (int32_t i = 0; i < kernel_params::kNumParams; ++i) {
            if (IsBankA(i)) names.emplace_back(FamilyName(i));
        }
        return names;
    }
};

// Built once, on first use, by static-local initialization; SceneTags and ReadSceneValues share
// it.
const SceneTagSet& TheSceneTags() {
    static const SceneTagSet tags;
    return tags;
}

}  // namespace

const std::array<SceneTag, kNumSceneTags>& SceneTags() { return TheSceneTags().tags; }

// Uses exact comparison: 3.0 gives 3, while 2.5 gives -1. NaN also gives -1 because it compares
// unequal to every bank.
int SceneBankOf(double selectorValue) {
    for (int bank = 0; bank < kernel_params::kNumBanks; ++bank) {
        if (selectorValue == static_cast<double>(bank)) return bank;
    }
    return -1;
}

// Bank b's value of a family sits at bankAIndex + b. For example, bank 2 of a family whose
// bankAIndex is 40 writes values[42].
std::string FormatSceneFile(std::span<const double, kernel_params::kNumParams> values, int bank) {
    std::string text(tag_file::kHeader);
    if (bank < 0 || bank >= kernel_params::kNumBanks) return text;
    for (const SceneTag& tag : SceneTags()) {
        tag_file::AppendElement(&text, tag.name, values[static_cast<size_t>(tag.bankAIndex + bank)]);
    }
    return text;
}

std::vector<preset_file::ReadValue> ReadSceneValues(std::string_view tagLine, int bank) {
    std::vector<preset_file::ReadValue> values;
    if (bank < 0 || bank >= kernel_params::kNumBanks) return values;
    const SceneTagSet& scene = TheSceneTags();
    // The positions reported are list positions, which index scene.tags directly.
    tag_file::ForEachTagNumber(tagLine, scene.list, [&](size_t i, float v) {
        values.push_back({scene.tags[i].bankAIndex + bank, v});
    });
    return values;
}

}  // namespace scene_file
