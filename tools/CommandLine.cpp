#include "tools/CommandLine.h"

#include <algorithm>
#include <cstdio>

#include "files/OutputFile.h"

namespace command_line {

std::string Quoted(std::string_view text) { return file_output::Quoted(text); }

std::string List(const std::vector<std::string>& items, size_t shown) {
    std::string list;
    for (size_t i = 0; i < items.size() && i < shown; ++i) {
        if (i > 0) list += ", ";
        list += items[i];
    }
    if (items.size() > shown) list += " and " + std::to_string(items.size() - shown) + " more";
    return list;
}

std::string QuotedList(const std::vector<std::string>& names, size_t shown) {
    std::vector<std::string> quoted;
    for (size_t i = 0; i < names.size() && i < shown; ++i) quoted.push_back(Quoted(names[i]));
    quoted.resize(names.size());  // the rest are only counted
    return List(quoted, shown);
}

void PrintArgumentError(const char* tool, const std::string& message) {
    std::fprintf(stderr, "%s: %s; see %s --help\n", tool, message.c_str(), tool);
}

bool WalkOptions(int argc, const char* const* argv, std::initializer_list<std::string_view> flags,
                 std::initializer_list<std::string_view> valued,
                 const std::function<bool(std::string_view option, std::string_view value)>& onOption,
                 std::string* error, std::vector<std::string>* operands) {
    const auto named = [](std::initializer_list<std::string_view> names, std::string_view arg) {
        return std::find(names.begin(), names.end(), arg) != names.end();
    };
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i] != nullptr ? argv[i] : "";
        if (named(flags, arg)) {
            if (!onOption(arg, {})) return false;
            continue;
        }
        const bool option = arg.size() > 1 && arg.front() == '-';
        if (!option && operands != nullptr) {
            operands->emplace_back(arg);
            continue;
        }
        if (!named(valued, arg)) {
            *error = option ? "unknown option " + Quoted(arg) : "unexpected argument " + Quoted(arg);
            return false;
        }
        if (i + 1 >= argc || argv[i + 1] == nullptr) {
            *error = "option " + std::string(arg) + " needs a value";
            return false;
        }
        if (!onOption(arg, argv[++i])) return false;
    }
    return true;
}

}  // namespace command_line
