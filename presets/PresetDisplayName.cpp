// The preset display name (see PresetDisplayName.h).

#include "presets/PresetDisplayName.h"

#include <cstdio>

#include "presets/PresetLibrary.h"

namespace preset_file {

namespace {

bool IsUtf8Continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The last folder of the presets folder's suffix ("Presets").
std::string_view PresetsFolderName() {
    std::string_view suffix = preset_library::kPresetsFolderSuffix;
    while (!suffix.empty() && suffix.back() == '/') suffix.remove_suffix(1);
    return suffix.substr(suffix.find_last_of('/') + 1);
}

}  // namespace

std::string PresetDisplayName(std::string_view path) {
    std::string_view name = path;
    const size_t separator = name.find_last_of("/\\");
    if (separator != std::string_view::npos) name.remove_prefix(separator + 1);
    const size_t dot = name.rfind('.');
    if (dot != std::string_view::npos) name = name.substr(0, dot);
    if (name.size() <= kMaxDisplayNameBytes) return std::string(name);

    // A UTF-8 character has at most three continuation bytes; text that is no
    // UTF-8 is cut where it stands.
    constexpr size_t kMaxContinuationBytes = 3;
    size_t cut = kMaxDisplayNameBytes;
    while (cut > kMaxDisplayNameBytes - kMaxContinuationBytes && IsUtf8Continuation(name[cut])) --cut;
    if (IsUtf8Continuation(name[cut])) cut = kMaxDisplayNameBytes;
    std::string shown(name.substr(0, cut));
    shown += "...";
    return shown;
}

std::string LibraryPresetProblemText(int number, PresetFileProblem problem) {
    const preset_library::PresetEntry* entry = preset_library::FindPresetEntry(number);
    if (entry == nullptr) return {};
    const bool user = entry->category == preset_library::Category::User;
    // A user slot by its code and slot number ("USR 007"), which is what
    // sets the slots apart; a factory preset by its menu text.
    std::string name(entry->menuText);
    if (user) {
        char slot[16];
        std::snprintf(slot, sizeof slot, " %03d", number - preset_library::kFirstUserNumber + 1);
        name = std::string(entry->code) + slot;
    }
    std::string text;
    switch (problem) {
        case PresetFileProblem::kNoFolder:
        case PresetFileProblem::kMissing:
            text = user ? "Empty slot: " : "Not installed: ";
            break;
        case PresetFileProblem::kUnreadable:
            text = "Cannot load: ";
            break;
    }
    text += name;
    if (problem == PresetFileProblem::kNoFolder) return text + " (no home folder)";
    text += " (\u2026/";
    text += PresetsFolderName();
    text += "/";
    text += entry->folder;
    text += ")";
    return text;
}

}  // namespace preset_file
