// The numbered preset library and the preset menu (see PresetLibrary.h).

#include "presets/PresetLibrary.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <utility>

namespace preset_library {

namespace {

// The factory names. Changing one renames a factory file; the names of PTC and
// KEY must stay in byte-wise ascending order (their numbers follow it).
constexpr std::string_view kWelcomeName = "Welcome to Voxtrel";

// Number = index + kFirstPatternNumber, so "Acid Rain" is 2 and "Zinc Plate" is 103; this ordering
// is what keeps the numbers in byte-wise name order.
constexpr int kNumPatternEntries = 102;
constexpr std::string_view kPatternNames[kNumPatternEntries] = {
    "Acid Rain",      "Alkaline Drift", "Amber Pulse",       "Analog Heart",      "Backroom Squelch",
    "Basement Acid",  "Bent Wire",      "Bitter Lemon",      "Black Vinyl",       "Blue Hour Line",
    "Bounce Theory",  "Brass Tacks",    "Broken Clock",      "Chrome Dome",       "Circuit Breaker",
    "Copper Coil",    "Crystal Ladder", "Cyan Groove",       "Dark Matter",       "Deep Cut",
    "Dense Fog",      "Diesel Funk",    "Dirty Harmonics",   "Dorian Walk",       "Double Dutch",
    "Dub Siren",      "Dusty Road",     "Electric Eel",      "Ember Line",        "Emerald Arp",
    "Factory Floor",  "Fever Dream",    "Filter Frenzy",     "Flint Spark",       "Foggy Harbor",
    "Four Corners",   "Frozen Lake",    "Funk Machine",      "Ghost Notes",       "Glass Staircase",
    "Gravel Pit",     "Green Acid",     "Half Step Shuffle", "Heat Haze",         "Hollow Reed",
    "Hot Wire",       "Hypnotic Loop",  "Ice Cold Acid",     "Indigo Drive",      "Iron Bridge",
    "Jade Runner",    "Lava Lamp",      "Lazy Sunday",       "Liquid Rubber",     "Low Tide",
    "Lydian Lift",    "Magnet Field",   "Marble Run",        "Mercury Rising",    "Midnight Shift",
    "Minor Mischief", "Mirror Maze",    "Mixolydian Mood",   "Monsoon",           "Moth Light",
    "Neon Alley",     "Night Bus",      "Nitro Squelch",     "Ochre Sun",         "Oil Slick",
    "Orbit Decay",    "Pepper Grinder", "Phrygian Storm",    "Pressure Drop",     "Quartz Clock",
    "Quicksilver",    "Razor Wire",     "Red Shift",         "Resonance Bath",    "Rust Belt",
    "Salt Flat",      "Shuffle Bot",    "Silver Thread",     "Slow Burn",         "Smoke Signal",
    "Sodium Lights",  "Solar Wind",     "Static Cling",      "Steam Engine",      "Stepping Stones",
    "Sugar Rush",     "Swamp Thing",    "Tidal Lock",        "Toxic Bloom",       "Triplet Trouble",
    "Tube Rider",     "Velvet Squelch", "Voltage Drop",      "Warehouse Four AM", "Wet Concrete",
    "Wobble Walk",    "Zinc Plate",
};

// Number = index + kFirstKeyPlayNumber: "Big Round Bass" is 104, "Wah Wah Bass" 122.
constexpr int kNumKeyPlayEntries = 19;
constexpr std::string_view kKeyPlayNames[kNumKeyPlayEntries] = {
    "Big Round Bass",     "Bitcrushed Lead",     "Chorused Saw Lead",    "Dark Pulse Bass",
    "Echo Square Lead",   "Flanged Funk Bass",   "Foldback Scream Lead", "Glide Sine Lead",
    "Hollow Square Bass", "Plucked Rubber Bass", "Resonant Saw Bass",    "Reverb Whistle Lead",
    "Smooth Sub Bass",    "Soft Triangle Lead",  "Solid Growl Bass",     "Squelch Mono Lead",
    "Tube Warm Bass",     "Vintage Pulse Lead",  "Wah Wah Bass",
};

// Number = index + kFirstKeyTriggeredNumber: "Acid Jam Set" is 123, "Trance Gate Set" 134.
constexpr int kNumKeyTriggeredEntries = 12;
constexpr std::string_view kKeyTriggeredNames[kNumKeyTriggeredEntries] = {
    "Acid Jam Set",   "Berlin Night Set", "Chicago Jack Set",  "Detroit Motor Set",
    "Dub Echo Set",   "Electro Funk Set", "Garage Bounce Set", "Minimal Tool Set",
    "Psy Gallop Set", "Rave Stab Set",    "Techno Live Set",   "Trance Gate Set",
};

// One Welcome entry plus the three factory lists, 1 + 102 + 19 + 12 = 134; changing any list
// length breaks the build here.
static_assert(1 + kNumPatternEntries + kNumKeyPlayEntries + kNumKeyTriggeredEntries == kNumFactoryEntries);

// Number 1 is the Welcome entry, so patterns start at 2.
constexpr int kFirstPatternNumber = 2;
constexpr int kFirstKeyPlayNumber = kFirstPatternNumber + kNumPatternEntries;       // 104
constexpr int kFirstKeyTriggeredNumber = kFirstKeyPlayNumber + kNumKeyPlayEntries;  // 123
// 123 + 12 = 135: the user slots follow the last factory entry with no gap.
static_assert(kFirstKeyTriggeredNumber + kNumKeyTriggeredEntries == kFirstUserNumber);

// Followed by a three-digit slot, as in "Voxtrel User Preset 001".
constexpr std::string_view kUserNamePrefix = "Voxtrel User Preset ";
constexpr std::string_view kCodeSeparator = " - ";

// Owns the texts the entries point into; built once, on first use.
struct Library {
    // Every string_view in `entries` and `factoryNames` points into the string arrays of this same
    // object, which are filled before the views are taken and never changed after. A copy of a
    // Library would keep views into the source's strings, so only the one static instance is used.
    std::array<PresetEntry, kNumEntries> entries{};
    std::array<std::string, kNumEntries> names;
    std::array<std::string, kNumEntries> menuTexts;
    std::array<std::string, kNumEntries> relativePaths;
    std::array<std::string_view, kNumFactoryEntries> factoryNames{};

    // Index i = number - 1 throughout. Example, number 104: KEY, name "Big Round Bass", menu text
    // "KEY - Big Round Bass", path "Factory/KEY - Big Round Bass.voxtrelpreset".
    Library() {
        for (int number = 1; number <= kNumEntries; ++number) {
            const size_t i = static_cast<size_t>(number - 1);
            PresetEntry& e = entries[i];
            // Set reads e.number to choose where the name is kept, so the number must be set
            // first.
            e.number = number;
            if (number == 1) {
                Set(e, Category::Welcome, "WLCM", kFactoryFolder, std::string(kWelcomeName));
            } else if (number < kFirstKeyPlayNumber) {
                Set(e, Category::Pattern, "PTC", kFactoryFolder,
                    std::string(kPatternNames[number - kFirstPatternNumber]));
            } else if (number < kFirstKeyTriggeredNumber) {
                Set(e, Category::KeyPlay, "KEY", kFactoryFolder,
                    std::string(kKeyPlayNames[number - kFirstKeyPlayNumber]));
            } else if (number < kFirstUserNumber) {
                Set(e, Category::KeyTriggered, "KTG", kFactoryFolder,
                    std::string(kKeyTriggeredNames[number - kFirstKeyTriggeredNumber]));
            } else {
                // Slots run 1..100, at most three digits plus the terminator; number 135 gives
                // "001".
                char slot[8];
                std::snprintf(slot, sizeof slot, "%03d", number - kFirstUserNumber + 1);
                Set(e, Category::User, "USR", kUserFolder, std::string(kUserNamePrefix) + slot);
            }
            // Built after Set because it reads names[i], which Set has just stored.
            menuTexts[i] = std::string(e.code) + std::string(kCodeSeparator) + names[i];
            e.menuText = menuTexts[i];
            relativePaths[i] =
                std::string(e.folder) + "/" + menuTexts[i] + "." + std::string(kPresetExtension);
            e.relativePath = relativePaths[i];
            // Factory numbers 1..134 map to i 0..133, the whole factoryNames array.
            if (number <= kNumFactoryEntries) factoryNames[i] = e.name;
        }
    }

    // Moves the name into names[number - 1] and points e.name at that stored copy rather than at
    // the argument.
    void Set(PresetEntry& e, Category category, std::string_view code, std::string_view folder,
             std::string name) {
        e.category = category;
        e.code = code;
        e.folder = folder;
        std::string& kept = names[static_cast<size_t>(e.number - 1)];
        kept = std::move(name);
        e.name = kept;
    }
};

// Built in full on the first call of any lookup; later calls only read.
const Library& TheLibrary() {
    static const Library library;
    return library;
}

}  // namespace

// The PTC submenus run 2+25=27, 27+25=52, 52+24=76, 76+28=104; the user banks 135, 160, 185, 210
// each hold 25, ending at 234. Together they cover every number from 2 to 234 once, in order.
const std::array<PresetSubmenu, kNumPresetSubmenus> kPresetSubmenus = {{
    {"Factory > Sequencer (PTC) A", 2, 25},
    {"Factory > Sequencer (PTC) B", 27, 25},
    {"Factory > Sequencer (PTC) C", 52, 24},
    {"Factory > Sequencer (PTC) D", 76, 28},
    {"Factory > Synth Bass and Lead", kFirstKeyPlayNumber, kNumKeyPlayEntries},
    {"Factory > Sequencer (KTG)", kFirstKeyTriggeredNumber, kNumKeyTriggeredEntries},
    {"User > User Bank A", 135, 25},
    {"User > User Bank B", 160, 25},
    {"User > User Bank C", 185, 25},
    {"User > User Bank D", 210, 25},
}};

// The returned pointer refers to the static library and stays valid for the rest of the program.
const PresetEntry* FindPresetEntry(int number) {
    if (number < 1 || number > kNumEntries) return nullptr;
    return &TheLibrary().entries[static_cast<size_t>(number - 1)];
}

// A linear scan in number order that skips user slots, so a user name never matches; the first
// factory entry with that exact name wins.
const PresetEntry* FindFactoryPresetByName(std::string_view name) {
    for (const PresetEntry& e : TheLibrary().entries) {
        if (e.category != Category::User && e.name == name) return &e;
    }
    return nullptr;
}

const std::array<std::string_view, kNumFactoryEntries>& FactoryPresetNames() {
    return TheLibrary().factoryNames;
}

// NaN fails n == n, giving 0. The bounds are tested before the cast, because converting a double
// outside int's range to int is undefined behaviour; infinities saturate this way too.
int PresetNumberFromSelectorValue(double value) {
    const double n = std::trunc(value + 0.5);
    if (!(n == n)) return 0;
    if (n <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
    if (n >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    return static_cast<int>(n);
}

// The suffix begins with '/', so "/home/u/Documents" becomes
// "/home/u/Documents/TulkAudio/Voxtrel/Presets/".
std::string PresetsFolderOf(std::string_view documentsFolder) {
    if (documentsFolder.empty()) return {};
    std::string folder(documentsFolder);
    folder += kPresetsFolderSuffix;
    return folder;
}

// The folder ends in '/' (from the suffix), so the relative path is appended with no separator.
std::string PresetLibraryPath(std::string_view presetsFolder, int number) {
    if (presetsFolder.empty()) return {};
    std::string path(presetsFolder);
    if (const PresetEntry* e = FindPresetEntry(number)) path += e->relativePath;
    return path;
}

// Main items from 2 on map to submenus 0..9. Example: (5, 3) is submenu index 3, first number 76,
// giving 79; (2, -1) is a header and gives -1.
int PresetNumberFromMenuChoice(int mainItem, int subItem) {
    if (subItem < 0) {
        // Only the first two main items are entries; headers open submenus.
        return mainItem == 0 || mainItem == 1 ? mainItem : -1;
    }
    const int submenu = mainItem - 2;
    if (submenu < 0 || submenu >= kNumPresetSubmenus) return -1;
    const PresetSubmenu& s = kPresetSubmenus[static_cast<size_t>(submenu)];
    if (subItem >= s.count) return -1;
    return s.firstNumber + subItem;
}

std::string_view PresetMainMenuText(int mainItem) {
    if (mainItem == 0) return kPresetMenuFirstItem;
    // Number 1 always lies in range, so the lookup never returns null.
    if (mainItem == 1) return FindPresetEntry(1)->menuText;
    if (mainItem >= 2 && mainItem < kNumPresetMainItems)
        return kPresetSubmenus[static_cast<size_t>(mainItem - 2)].header;
    return {};
}

}  // namespace preset_library
