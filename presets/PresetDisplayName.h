#pragma once
// The preset display name: which preset file was saved or loaded last, as the
// editor's header shows it. The file name of a path without folder (after
// the last '/' or '\') and without its last extension, cut to 35 bytes plus
// "..." when it is longer. The cut never splits a UTF-8 character: it backs
// off to the start of the character that would be split.

#include <string>
#include <string_view>

namespace preset_file {

constexpr size_t kMaxDisplayNameBytes = 35;  // before "..."

std::string PresetDisplayName(std::string_view path);

}  // namespace preset_file
