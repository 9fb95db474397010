// The user's documents folder (see DocumentsFolder.h).

#include "presets/DocumentsFolder.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "presets/TagFile.h"

namespace preset_file {

namespace {

constexpr std::string_view kDocumentsKey = "XDG_DOCUMENTS_DIR";
constexpr std::string_view kHomeVariable = "$HOME";

std::string WithoutFinalSlash(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

// The value of a double-quoted shell word: backslash escapes \" \\ \$ \`.
std::optional<std::string> Unquote(std::string_view text) {
    if (text.empty() || text.front() != '"') return std::nullopt;
    std::string value;
    for (size_t i = 1; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') return value;
        if (c == '\\' && i + 1 < text.size()) {
            const char next = text[i + 1];
            if (next == '"' || next == '\\' || next == '$' || next == '`') {
                value += next;
                ++i;
                continue;
            }
        }
        value += c;
    }
    return std::nullopt;  // no closing quote
}

// HOME when it is an absolute path, else the user's entry in the password
// database. A relative HOME would put the presets folder wherever the host
// happens to run, and could start with '-'; like a relative XDG_CONFIG_HOME,
// it is not used.
std::string HomeFolder() {
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') return home;
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    constexpr long kFallbackBufferBytes = 16384;
    if (size <= 0) size = kFallbackBufferBytes;
    std::vector<char> buffer(static_cast<size_t>(size));
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr) {
        return found->pw_dir;
    }
    return {};
}

}  // namespace

std::string DocumentsFolderOf(std::string_view home, const std::optional<std::string>& userDirs) {
    if (home.empty() || home.front() != '/') return {};
    std::optional<std::string> documents;
    if (userDirs) {
        std::string_view rest = *userDirs;
        while (!rest.empty()) {
            const size_t end = rest.find('\n');
            std::string_view line = rest.substr(0, end);
            rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
            while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
            if (line.substr(0, kDocumentsKey.size()) != kDocumentsKey) continue;
            line.remove_prefix(kDocumentsKey.size());
            if (line.empty() || line.front() != '=') continue;
            const auto value = Unquote(line.substr(1));
            if (!value) continue;
            // As a shell would: the last assignment holds.
            if (value->substr(0, kHomeVariable.size()) == kHomeVariable &&
                (value->size() == kHomeVariable.size() || (*value)[kHomeVariable.size()] == '/')) {
                documents = std::string(home) + value->substr(kHomeVariable.size());
            } else if (!value->empty() && value->front() == '/') {
                documents = *value;
            }
        }
    }
    if (!documents) documents = std::string(home) + "/Documents";
    return WithoutFinalSlash(*documents);
}

std::string DocumentsFolder() {
    const std::string home = HomeFolder();
    if (home.empty() || home.front() != '/') return {};
    std::string config;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/') {
        config = xdg;
    } else {
        config = home + "/.config";
    }
    return DocumentsFolderOf(home, tag_file::ReadRegularFile(config + "/user-dirs.dirs"));
}

}  // namespace preset_file
