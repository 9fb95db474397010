#pragma once
// The preset display name: which preset file was saved or loaded last, as the
// editor's header shows it. The file name of a path without folder (after
// the last '/' or '\') and without its last extension, cut to 35 bytes plus
// "..." when it is longer. The cut never splits a UTF-8 character: it backs
// off to the start of the character that would be split. And what the header
// shows instead when a library preset cannot load.

#include <cstdint>
#include <string>
#include <string_view>

namespace preset_file {

constexpr size_t kMaxDisplayNameBytes = 35;  // before "..."

std::string PresetDisplayName(std::string_view path);

// Why a preset file gave nothing to load.
enum class PresetFileProblem : uint8_t {
    kNoFolder,    // no path: there is no home folder to find the presets folder in
    kMissing,     // nothing at the path (tag_file::IsMissingFile)
    kUnreadable,  // something there, but no readable regular file of at most 1 MiB, or an empty line
};

// What the header shows in place of a preset name when library entry `number`
// (a menu choice, a step of the back and forward buttons, a host's preset
// number) gave nothing to load: what is missing and, in short, where it was
// looked for. Short enough for the name's box, which is sized for a name:
// the presets folder lies in the documents folder, which the README names.
//   "Not installed: PTC - Acid Rain (…/Presets/Factory)"   no factory file
//   "Empty slot: USR 007 (…/Presets/User)"                  a user slot never saved
//   "Cannot load: KTG - Acid Jam Set (…/Presets/Factory)"  a file that gave nothing
//   "Not installed: PTC - Acid Rain (no home folder)"
// Empty when the number names no entry.
std::string LibraryPresetProblemText(int number, PresetFileProblem problem);

}  // namespace preset_file
