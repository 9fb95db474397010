// The library's numbering, paths and menu against the table it publishes.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <set>
#include <string>

#include "presets/PresetDisplayName.h"
#include "presets/PresetLibrary.h"

using namespace preset_library;

namespace {

// Checks the preset library's published table against the rules it must keep. Each number from 1
// to kNumEntries must resolve to one entry with the folder, code, menu text and relative path its
// range implies. Names must be sorted within the pattern and key ranges and unique among factory
// entries. The tests also check rounding of selector values to numbers, file paths built under a
// documents folder, the message shown for an entry that cannot load, and the two-level menu, whose
// submenus must cover numbers 2 to kNumEntries contiguously.
TEST(PresetLibrary, EveryNumberHasOneEntryWithItsFolderCodeAndPath) {
    std::set<std::string> paths;
    for (int n = 1; n <= kNumEntries; ++n) {
        const PresetEntry* e = FindPresetEntry(n);
        ASSERT_NE(e, nullptr) << n;
        EXPECT_EQ(e->number, n);
        // Code ranges by number: 1 is WLCM, 2 to 103 PTC, 104 to 122 KEY, 123 to 134 KTG, and
        // everything after that USR, so 134 is also the last Factory number.
        const char* code = n == 1 ? "WLCM" : n <= 103 ? "PTC" : n <= 122 ? "KEY" : n <= 134 ? "KTG" : "USR";
        EXPECT_EQ(e->code, code) << n;
        EXPECT_EQ(e->folder, n <= 134 ? "Factory" : "User") << n;
        EXPECT_EQ(e->menuText, std::string(code) + " - " + std::string(e->name));
        // The menu text is the code, " - " and the name, and must fit kMaxMenuTextLength.
        EXPECT_LE(e->menuText.size(), static_cast<size_t>(kMaxMenuTextLength)) << e->menuText;
        EXPECT_EQ(e->relativePath,
                  std::string(e->folder) + "/" + std::string(e->menuText) + ".voxtrelpreset");
        // std::set::insert returns false in .second when the path is already present, so any two
        // entries sharing a path fail here.
        EXPECT_TRUE(paths.insert(std::string(e->relativePath)).second) << "duplicate " << e->relativePath;
    }
    EXPECT_EQ(FindPresetEntry(0), nullptr);
    EXPECT_EQ(FindPresetEntry(-1), nullptr);
    // Numbers 135 to 234 are the 100 user slots, so 235 is the first number past the table.
    EXPECT_EQ(FindPresetEntry(235), nullptr);
    EXPECT_EQ(FindPresetEntry(135)->relativePath, "User/USR - Voxtrel User Preset 001.voxtrelpreset");
    // A user slot's three-digit index is its number minus 134: 141 gives 007 and 234 gives 100.
    EXPECT_EQ(FindPresetEntry(141)->relativePath, "User/USR - Voxtrel User Preset 007.voxtrelpreset");
    EXPECT_EQ(FindPresetEntry(234)->relativePath, "User/USR - Voxtrel User Preset 100.voxtrelpreset");
}

TEST(PresetLibrary, PatternAndKeyNamesAreInByteOrderAndFactoryNamesUnique) {
    // Starting at 3 compares 2 with 3 onward, so the single WLCM entry at 1 is left out of the PTC
    // order.
    for (int n = 3; n <= 103; ++n) EXPECT_LT(FindPresetEntry(n - 1)->name, FindPresetEntry(n)->name) << n;
    // Starting at 105 keeps the comparison inside KEY (104 to 122); the KTG names are not checked
    // for order.
    for (int n = 105; n <= 122; ++n) EXPECT_LT(FindPresetEntry(n - 1)->name, FindPresetEntry(n)->name) << n;
    std::set<std::string_view> names(FactoryPresetNames().begin(), FactoryPresetNames().end());
    // The set drops duplicates, so its size equals kNumFactoryEntries only if every factory name
    // is distinct.
    EXPECT_EQ(names.size(), static_cast<size_t>(kNumFactoryEntries));
    for (int n = 1; n <= kNumFactoryEntries; ++n) {
        // FactoryPresetNames is indexed from 0, so factory number n sits at index n - 1.
        EXPECT_EQ(FactoryPresetNames()[static_cast<size_t>(n - 1)], FindPresetEntry(n)->name);
        EXPECT_EQ(FindFactoryPresetByName(FindPresetEntry(n)->name), FindPresetEntry(n));
    }
    // A user slot's name is not a factory name, so the lookup by name finds nothing.
    EXPECT_EQ(FindFactoryPresetByName("Voxtrel User Preset 001"), nullptr);
}

TEST(PresetLibrary, SelectorValueToNumber) {
    const struct {
        double value;
        int number;
    } cases[] = {{-1, 0},      {-0.6, 0},      {0.49, 0}, {0.5, 1},           {141, 141},
                 {233.6, 234}, {10000, 10000}, {NAN, 0},  {1e300, INT32_MAX}, {-1e300, INT32_MIN}};
    // Values from -1 up to 0.49 give 0, 0.5 and 233.6 round up, 10000 passes through beyond the
    // table, NaN gives 0, and ±1e300 clamp to the 32-bit limits.
    for (const auto& c : cases) EXPECT_EQ(PresetNumberFromSelectorValue(c.value), c.number) << c.value;
}

TEST(PresetLibrary, PathsUnderThePresetsFolder) {
    // The fixed suffix, ending in a slash, is appended to the documents folder.
    const std::string folder = PresetsFolderOf("/home/u/Documents");
    EXPECT_EQ(folder, "/home/u/Documents/TulkAudio/Voxtrel/Presets/");
    EXPECT_EQ(PresetsFolderOf(""), "");
    EXPECT_EQ(PresetLibraryPath(folder, 141), folder + "User/USR - Voxtrel User Preset 007.voxtrelpreset");
    // A number outside 1 to 234 leaves the presets folder unchanged, and an empty folder stays
    // empty whatever the number.
    EXPECT_EQ(PresetLibraryPath(folder, 0), folder);
    EXPECT_EQ(PresetLibraryPath(folder, 235), folder);
    EXPECT_EQ(PresetLibraryPath("", 5), "");
    // A documents folder ending in a slash still gets the whole suffix.
    EXPECT_EQ(PresetsFolderOf("/d/"), "/d//TulkAudio/Voxtrel/Presets/");
}

// What the preset name shows when a library entry gives nothing to load: the
// entry as the menu or a user knows it, and the folder it was looked for in.
TEST(PresetLibrary, AnEntryThatCannotLoadIsNamedWithItsFolder) {
    using preset_file::PresetFileProblem;
    // A factory entry is named by its menu text and a user slot as "USR" with its three-digit
    // index; kNoFolder replaces the folder with "(no home folder)", and numbers outside the table
    // give empty text.
    const struct {
        int number;
        PresetFileProblem problem;
        const char* text;
    } cases[] = {
        {1, PresetFileProblem::kMissing, "Not installed: WLCM - Welcome to Voxtrel (\u2026/Presets/Factory)"},
        {134, PresetFileProblem::kUnreadable, "Cannot load: KTG - Trance Gate Set (\u2026/Presets/Factory)"},
        {141, PresetFileProblem::kMissing, "Empty slot: USR 007 (\u2026/Presets/User)"},
        {234, PresetFileProblem::kNoFolder, "Empty slot: USR 100 (no home folder)"},
        {0, PresetFileProblem::kMissing, ""},
        {235, PresetFileProblem::kMissing, ""},
    };
    // Each problem kind picks the leading words: kMissing gives "Not installed" for a factory
    // entry and "Empty slot" for a user slot, and kUnreadable gives "Cannot load".
    for (const auto& c : cases) EXPECT_EQ(preset_file::LibraryPresetProblemText(c.number, c.problem), c.text);
}

// Each main item counts once and each submenu choice once more: 12 main items (two direct, ten
// submenus) plus the 233 entries 2 to 234 make 245.
TEST(PresetLibrary, MenuHas245ItemsAndEveryChoiceMatchesItsEntry) {
    int items = 0;
    for (int main = 0; main < kNumPresetMainItems; ++main) {
        ++items;
        EXPECT_FALSE(PresetMainMenuText(main).empty());
        // Main items 0 and 1 have no submenu; choice -1 returns the main index itself, so item 0
        // gives 0 (no entry) and item 1 gives entry 1.
        if (main < 2) {
            EXPECT_EQ(PresetNumberFromMenuChoice(main, -1), main);
            continue;
        }
        // For a submenu, choice -1 is its header, which maps to no entry.
        EXPECT_EQ(PresetNumberFromMenuChoice(main, -1), -1) << "a header is no entry";
        // Submenus follow the two direct items, so main item k + 2 opens submenu k.
        const PresetSubmenu& s = kPresetSubmenus[static_cast<size_t>(main - 2)];
        for (int i = 0; i < s.count; ++i, ++items) {
            const int n = PresetNumberFromMenuChoice(main, i);
            ASSERT_NE(FindPresetEntry(n), nullptr);
            EXPECT_EQ(n, s.firstNumber + i);
        }
        // The first index past a submenu's count maps to nothing.
        EXPECT_EQ(PresetNumberFromMenuChoice(main, s.count), -1);
    }
    EXPECT_EQ(items, kNumPresetMenuItems);
    EXPECT_EQ(PresetMainMenuText(0), "< Presets Library >");
    EXPECT_EQ(PresetMainMenuText(1), FindPresetEntry(1)->menuText);
    EXPECT_EQ(PresetMainMenuText(12), "");
    // The expected counts are the differences: 25, 25, 24, 28, 19, 12, 25, 25, 25 and 25, which
    // sum to 233; KEY and KTG get one submenu each, PTC takes four, and the user slots take four.
    const int bases[] = {2, 27, 52, 76, 104, 123, 135, 160, 185, 210};
    int next = 2;
    for (int k = 0; k < kNumPresetSubmenus; ++k) {
        EXPECT_EQ(kPresetSubmenus[static_cast<size_t>(k)].firstNumber, bases[k]);
        // Each submenu must start where the one before it ended, so no number is skipped or shown
        // twice.
        EXPECT_EQ(kPresetSubmenus[static_cast<size_t>(k)].firstNumber, next);
        next += kPresetSubmenus[static_cast<size_t>(k)].count;
    }
    // After the last submenu, next must be one past the last entry, 235.
    EXPECT_EQ(next, kNumEntries + 1);
    EXPECT_EQ(kPresetSubmenus[9].header, "User > User Bank D");
    // Only existing items: out-of-range and negative choices name nothing.
    EXPECT_EQ(PresetNumberFromMenuChoice(12, 0), -1);
    EXPECT_EQ(PresetNumberFromMenuChoice(-1, -1), -1);
    EXPECT_EQ(PresetNumberFromMenuChoice(2, -5), -1);
}

}  // namespace
