#pragma once
// The user's documents folder, where the presets folder lives: the XDG
// documents directory as `xdg-user-dir DOCUMENTS` reports it (the
// XDG_DOCUMENTS_DIR line of $XDG_CONFIG_HOME/user-dirs.dirs, by default
// ~/.config/user-dirs.dirs), else ~/Documents; without a home folder, the
// empty text. The home folder is HOME when it is absolute, else the password
// database's; a relative one counts as none, so the result is empty or an
// absolute path. Never with a final '/'. The file is parsed, never run by a
// shell; only its two documented forms count: "$HOME/..." and "/...".
//
// Reads the environment and one small file on every call; creates nothing.

#include <optional>
#include <string>
#include <string_view>

namespace preset_file {

std::string DocumentsFolder();

// The rule on given inputs: `home` is the home folder (empty when unknown),
// `userDirs` the text of user-dirs.dirs (nullopt when there is none); a
// relative `home` gives the empty text.
std::string DocumentsFolderOf(std::string_view home, const std::optional<std::string>& userDirs);

}  // namespace preset_file
