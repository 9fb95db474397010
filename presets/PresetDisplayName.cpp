// The preset display name (see PresetDisplayName.h).

#include "presets/PresetDisplayName.h"

namespace preset_file {

namespace {

bool IsUtf8Continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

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

}  // namespace preset_file
