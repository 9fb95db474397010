#pragma once
// The preset library: 234 numbered preset files under the presets folder, and
// the preset menu that offers them. This is the one home of the numbering, the
// folders, the file names and the menu layout; the plug-in (path of a number),
// the editor (the preset pop-up menu), the factory generator and the installer
// all read it from here.
//
//   number   count  code  folder     menu
//   1          1    WLCM  Factory    main menu item 1
//   2..103   102    PTC   Factory    "Factory > Sequencer (PTC) A".."D" (25, 25, 24, 28)
//   104..122  19    KEY   Factory    "Factory > Synth Bass and Lead"
//   123..134  12    KTG   Factory    "Factory > Sequencer (KTG)"
//   135..234 100    USR   User       "User > User Bank A".."D" (25 each)
//
// An entry's file is <folder>/<code> - <name>.voxtrelpreset; its menu text
// (and the display name a load shows) is "<code> - <name>", at most 34 bytes.
// Within PTC and KEY the numbers follow the byte-wise order of the names.
// Numbers 0 and below and 235 and above name no entry.
//
// The menu: 12 main items ("< Presets Library >" = number 0, the WLCM entry =
// number 1, then the ten submenu headers), and ten submenus holding the 234
// entries in number order: item i of submenu k (1..10) is number
// kPresetMenuBase[k] + i. 245 items in all.
//
// Pure data and pure functions: no framework, no file access, no allocation
// after the first call of a function that returns an entry. Safe from any
// thread.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace preset_library {

constexpr int kNumEntries = 234;
constexpr int kNumFactoryEntries = 134;
constexpr int kFirstUserNumber = 135;
constexpr int kNumUserEntries = 100;

// Appended to the documents folder to form the presets folder (ends in '/').
constexpr std::string_view kPresetsFolderSuffix = "/TulkAudio/Voxtrel/Presets/";
constexpr std::string_view kFactoryFolder = "Factory";
constexpr std::string_view kUserFolder = "User";
constexpr std::string_view kPresetExtension = "voxtrelpreset";  // without the dot
constexpr std::string_view kSceneExtension = "voxtrelscene";
// Longest menu text of an entry, in bytes.
constexpr int kMaxMenuTextLength = 34;

enum class Category : uint8_t { Welcome, Pattern, KeyPlay, KeyTriggered, User };

struct PresetEntry {
    int number;  // 1..234
    Category category;
    std::string_view code;          // "WLCM", "PTC", "KEY", "KTG", "USR"
    std::string_view folder;        // "Factory" or "User"
    std::string_view name;          // "Acid Rain", "Voxtrel User Preset 001"
    std::string_view menuText;      // "PTC - Acid Rain": the file name without folder and extension
    std::string_view relativePath;  // "Factory/PTC - Acid Rain.voxtrelpreset"
};

// The entry of `number`, or null when the number names none (0, 235, -1...).
const PresetEntry* FindPresetEntry(int number);

// The factory entry whose name (without code) is `name`, or null.
const PresetEntry* FindFactoryPresetByName(std::string_view name);

// The 134 factory names in number order (WLCM, then PTC, KEY, KTG).
const std::array<std::string_view, kNumFactoryEntries>& FactoryPresetNames();

// The preset number of a PresetSelector value: v + 0.5 with its fraction cut
// toward zero (-1, -0.6 and 0.49 give 0; 0.5 gives 1; 233.6 gives 234). NaN
// gives 0; values beyond the int range saturate.
int PresetNumberFromSelectorValue(double value);

// The presets folder of a documents folder: documentsFolder followed by
// kPresetsFolderSuffix. Empty when documentsFolder is empty (then no path is
// built from it).
std::string PresetsFolderOf(std::string_view documentsFolder);

// The full path of library entry `number` under `presetsFolder`, or the bare
// presets folder when the number names no entry. Empty when presetsFolder is.
std::string PresetLibraryPath(std::string_view presetsFolder, int number);

// ------------------------------------------------------------------ the menu
constexpr int kNumPresetSubmenus = 10;
constexpr int kNumPresetMainItems = 2 + kNumPresetSubmenus;
constexpr int kNumPresetMenuItems = kNumPresetMainItems + kNumEntries - 1;  // 245
constexpr std::string_view kPresetMenuFirstItem = "< Presets Library >";

struct PresetSubmenu {
    std::string_view header;  // "Factory > Sequencer (PTC) A"
    int firstNumber;          // kPresetMenuBase of the submenu
    int count;
};
// Submenus 1..10 (index 0 is submenu 1).
extern const std::array<PresetSubmenu, kNumPresetSubmenus> kPresetSubmenus;

// The preset number a menu choice stands for, or -1 when the choice names no
// existing item. `mainItem` is 0..11; `subItem` is -1 for a main item (0 and
// 1 are entries, 2..11 are submenu headers and not choosable) or the item of
// submenu mainItem - 1 (0..count-1).
int PresetNumberFromMenuChoice(int mainItem, int subItem);

// The text of main item 0..11 ("< Presets Library >", the WLCM entry's menu
// text, then the ten headers); empty for any other index.
std::string_view PresetMainMenuText(int mainItem);

}  // namespace preset_library
