// The parameter table and the one way values enter the kernel.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "StageTestUtil.h"

using kernel_params::kNumParams;

TEST(ParamTable, HasAllParametersInByteWiseNameOrder) {
    KernelPtr k = MakeKernel();
    ASSERT_EQ(k->numParams, 836);
    std::vector<std::string> names;
    // The names are read from the kernel's live descriptor table, not from the source text.
    for (int32_t i = 0; i < kNumParams; ++i) names.emplace_back(k->params[i].name);
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));  // std::string compares bytes
    // Because the list is sorted, any duplicate name would sit next to its twin, so adjacent_find
    // returning end proves every name is unique.
    EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
    // A case-insensitive order would differ ("FilterCutoffModAmt_A" sorts before "FilterCutoff_A" by bytes).
    EXPECT_LT(Param::FilterCutoffModAmt_A, Param::FilterCutoff_A);
    EXPECT_EQ(Param::FilterCutoffModAmt_A, 84);
    EXPECT_EQ(Param::FilterCutoff_A, 92);
    // The last index, 835, is one below the count of 836.
    EXPECT_EQ(Param::zInitParams, 835);
}

// The index constants are written by hand beside the table: every
// `Name = N` of namespace Param (and every family's first member in namespace
// Family) must name kParamInfos[N], and the table's "// N" notes must count
// its entries. Read from the sources, so a constant that drifts is named.
namespace {

// Every "name = number," line between `begin` and `end` of the file at `path`.
std::vector<std::pair<std::string, int32_t>> EnumeratorsIn(const std::string& path, const std::string& begin,
                                                           const std::string& end) {
    std::ifstream in(path);
    EXPECT_TRUE(in) << path;
    // This matches a whole line of the form "  Name = 123," and captures the identifier and its
    // decimal value.
    const std::regex enumerator(R"(^\s*(\w+) = (\d+),\s*$)");
    std::vector<std::pair<std::string, int32_t>> found;
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
        // The begin and end lines are compared exactly, whitespace included. If the end marker
        // never appears, collection runs to the end of the file.
        if (line == begin)
            inside = true;
        else if (line == end)
            inside = false;
        std::smatch m;
        // A matching line counts only inside the block, so similar lines in other namespaces are
        // skipped.
        if (inside && std::regex_match(line, m, enumerator)) found.emplace_back(m[1], std::stoi(m[2]));
    }
    return found;
}

}  // namespace

TEST(ParamTable, HandWrittenIndicesMatchTheTable) {
    const std::string kernelDir = std::string(VOXTREL_SOURCE_DIR) + "/kernel/";
    const auto params =
        EnumeratorsIn(kernelDir + "ParamIndex.h", "namespace Param {", "}  // namespace Param");
    // The file must hold exactly one Param constant per table entry.
    ASSERT_EQ(params.size(), static_cast<size_t>(kNumParams));
    std::vector<bool> seen(kNumParams, false);
    // Each index is in range, names its own table entry, and is used only once. With the count
    // equal to kNumParams, this covers every entry exactly once.
    for (const auto& [name, index] : params) {
        ASSERT_TRUE(index >= 0 && index < kNumParams) << name << " = " << index;
        EXPECT_EQ(name, kernel_params::kParamInfos[index].name) << "Param::" << name << " = " << index;
        EXPECT_FALSE(seen[index]) << "two constants name " << index;
        seen[index] = true;
    }

    const auto families =
        EnumeratorsIn(kernelDir + "ParamIndex.h", "namespace Family {", "}  // namespace Family");
    // Family constants carry no bank suffix, so the comparison below appends "_A" to reach the
    // bank-A entry.
    EXPECT_EQ(families.size(), 21u);  // the step rows by their step 01
    for (const auto& [name, index] : families) {
        ASSERT_TRUE(index >= 0 && index < kNumParams) << name << " = " << index;
        EXPECT_EQ(name + "_A", kernel_params::kParamInfos[index].name)
            << "Family::" << name << " = " << index;
    }

    // The table's own notes: `{"Name", min, max, default},  // N` on line N of the entries.
    std::ifstream table(kernelDir + "ParamTable.cpp");
    ASSERT_TRUE(table);
    // This matches a table entry line that ends in a "// N" note and captures the name and N.
    const std::regex entry(R"re(^\s*\{"(\w+)",.*\},\s*// (\d+)\s*$)re");
    int32_t position = 0;
    for (std::string line; std::getline(table, line);) {
        std::smatch m;
        if (!std::regex_match(line, m, entry)) continue;
        // The Nth matching entry line must be noted N, counting from 0.
        EXPECT_EQ(std::stoi(m[2]), position) << m[1];
        ++position;
    }
    EXPECT_EQ(position, kNumParams);
}

TEST(ParamTable, EntriesMatchKnownParameters) {
    KernelPtr k = MakeKernel();
    struct Row {
        int32_t index;
        const char* name;
        double min, max, def;
    };
    const Row rows[] = {
        {0, "ACSCmpDriftAmt", 0, 1, 0},      {55, "FXSlot1Selector", 1, 7, 1},
        {75, "FXSlot2Selector", 1, 3, 1},    {117, "HostTempoBpm", 0, 1000, 120},
        {127, "MainVolume", 0, 1, 0.8},      {174, "PresetSelector", -1, 10000, 0},
        {177, "SceneSelector", 0, 7, 0},     {305, "SeqAccentStep16_H", 0, 1, 0},
        {306, "SeqGateStep01_A", 0, 1, 0},   {612, "SeqPitchStep07_C", -1, 1, 0},
        {817, "SeqSlideStep16_H", 0, 1, 0},  {820, "SequencerPitchAutoQ", 1, 1, 1},
        {821, "SequencerSteps_A", 1, 16, 1}, {833, "Voice00_NoteNumber", 0, 127, 64},
        {92, "FilterCutoff_A", 0, 1, 1},     {119, "MainTuning_A", -1, 1, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const KernelParamDescriptor& d = k->params[r.index];
        EXPECT_STREQ(d.name, r.name);
        EXPECT_EQ(d.minimum, r.min);
        EXPECT_EQ(d.maximum, r.max);
        EXPECT_EQ(d.defaultValue, r.def);
        EXPECT_STREQ(d.units, "");
        // The name lookup must round-trip to the same index as the table position.
        EXPECT_EQ(kernel_params::FindParamIndex(r.name), r.index);
    }
    // An unknown name and a null pointer both give -1.
    EXPECT_EQ(kernel_params::FindParamIndex("NoSuchParam"), -1);
    EXPECT_EQ(kernel_params::FindParamIndex(nullptr), -1);
}

TEST(ParamTable, RangeAndDefaultCountsAndFamilies) {
    KernelPtr k = MakeKernel();
    std::map<std::pair<double, double>, int> ranges;
    std::map<double, int> defaults;
    int familyMembers = 0;
    for (int32_t i = 0; i < kNumParams; ++i) {
        const KernelParamDescriptor& d = k->params[i];
        ranges[{d.minimum, d.maximum}]++;
        defaults[d.defaultValue]++;
        // A fresh kernel's stored values equal the table defaults.
        EXPECT_EQ(d.defaultValue, k->values[i]) << d.name;
        if (kernel_params::IsFamilyMember(i)) {
            ++familyMembers;
            // The eight members of a family sit together, A..H, with one range and default.
            const size_t n = std::strlen(d.name);
            // The final letter gives the bank, 'A'..'H' as 0..7. For example, SeqSlideStep16_H at
            // 817 has bank 7, so its A member is at 810.
            const int bank = d.name[n - 1] - 'A';
            const KernelParamDescriptor& first = k->params[i - bank];
            EXPECT_EQ(std::string(first.name, n - 1) + "A", std::string(first.name)) << d.name;
            EXPECT_EQ(std::strncmp(first.name, d.name, n - 1), 0) << d.name;
            EXPECT_EQ(first.minimum, d.minimum);
            EXPECT_EQ(first.maximum, d.maximum);
            EXPECT_EQ(first.defaultValue, d.defaultValue);
        }
    }
    // The 768 family members form 96 groups of eight.
    EXPECT_EQ(familyMembers, 768);
    const std::map<std::pair<double, double>, int> expectedRanges = {
        {{0, 1}, 545}, {{-1, 1}, 264}, {{1, 16}, 9}, {{1, 2}, 8},    {{0, 2}, 2},      {{0, 127}, 2},
        {{1, 7}, 1},   {{1, 3}, 1},    {{0, 7}, 1},  {{0, 1000}, 1}, {{-1, 10000}, 1}, {{1, 1}, 1}};
    // The whole maps are compared, so a new range or default, or a changed count, fails. The
    // counts sum to 836 in both maps.
    EXPECT_EQ(ranges, expectedRanges);
    const std::map<double, int> expectedDefaults = {{0, 750}, {0.5, 54}, {1, 28},
                                                    {64, 2},  {0.8, 1},  {120, 1}};
    EXPECT_EQ(defaults, expectedDefaults);
}

TEST(SetKernelParameter, ClampsIgnoresBadIndicesAndNaN) {
    KernelPtr k = MakeKernel();
    struct Case {
        int32_t index;
        double value;
        double stored;
    };
    // Values are clamped to the entry's range without rounding (4.4 stays 4.4). A 1..1 range
    // forces 1, and infinities clamp to the nearest bound.
    const Case cases[] = {
        {Param::FXSlot1Selector, 9, 7},     {Param::FXSlot1Selector, 0, 1},
        {Param::FXSlot1Selector, 4.4, 4.4}, {Param::HostTempoBpm, 2000, 1000},
        {Param::PresetSelector, -5, -1},    {Param::SequencerPitchAutoQ, 0.3, 1},
        {Param::MainVolume, -INFINITY, 0},  {Param::MainVolume, INFINITY, 1},
    };
    for (const Case& c : cases) {
        SetKernelParameter(k.get(), c.index, c.value);
        EXPECT_EQ(GetKernelParameter(k.get(), c.index), c.stored) << c.index << " <- " << c.value;
    }
    // A NaN keeps the previous value.
    SetKernelParameter(k.get(), Param::ACSCmpDriftAmt, 0.25);
    SetKernelParameter(k.get(), Param::ACSCmpDriftAmt, std::nan(""));
    EXPECT_EQ(GetKernelParameter(k.get(), Param::ACSCmpDriftAmt), 0.25);

    std::vector<double> before(k->values, k->values + kNumParams);
    // 836 is one past the last index and -1 is before the first. Both writes are dropped and reads
    // there return NaN.
    SetKernelParameter(k.get(), 836, 0.5);
    SetKernelParameter(k.get(), -1, 0.5);
    EXPECT_EQ(std::vector<double>(k->values, k->values + kNumParams), before);
    EXPECT_TRUE(std::isnan(GetKernelParameter(k.get(), 836)));
    EXPECT_TRUE(std::isnan(GetKernelParameter(k.get(), -1)));
}
