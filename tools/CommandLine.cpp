#include "tools/CommandLine.h"

#include <getopt.h>

#include <algorithm>
#include <cstdio>
#include <optional>

#include "files/OutputFile.h"
#include "plugin/VoxtrelVersion.h"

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

std::string VersionLine(const char* tool) {
    char line[128];
    std::snprintf(line, sizeof line, "%s (Voxtrel) %d.%d.%d\n", tool, (kVoxtrelVersion >> 16) & 0xffff,
                  (kVoxtrelVersion >> 8) & 0xff, kVoxtrelVersion & 0xff);
    return line;
}

namespace {

// getopt_long's code of a long option: past every character, so that it is
// told from a short option's letter, 1 (an operand), '?' and ':'.
constexpr int kLongOptionCode = 0x100;

}  // namespace

bool WalkOptions(int argc, const char* const* argv, std::initializer_list<Option> options,
                 const std::function<bool(std::string_view option, std::string_view value)>& onOption,
                 std::string* error, std::vector<std::string>* operands) {
    const std::vector<Option> known(options);
    // '-': operands come back in order, as code 1; ':': a missing value is
    // told apart (':') from an unknown option ('?').
    std::string letters = "-:";
    std::vector<std::string> longNames;  // the names without "--", kept for `longOptions`
    longNames.reserve(known.size());
    std::vector<::option> longOptions;
    for (size_t i = 0; i < known.size(); ++i) {
        const bool valued = known[i].takes != Takes::kNothing;
        if (known[i].letter != 0) {
            letters += known[i].letter;
            if (valued) letters += ':';
        }
        if (known[i].name.starts_with("--")) {
            longNames.emplace_back(known[i].name.substr(2));
            longOptions.push_back({longNames.back().c_str(), valued ? required_argument : no_argument,
                                   nullptr, kLongOptionCode + static_cast<int>(i)});
        }
    }
    longOptions.push_back({nullptr, 0, nullptr, 0});
    // getopt_long takes a mutable vector; in the '-' order it moves nothing.
    std::vector<char*> words;
    for (int i = 0; i < argc; ++i) words.push_back(const_cast<char*>(argv[i] != nullptr ? argv[i] : ""));
    words.push_back(nullptr);

    // The option of a code getopt_long returned or set in optopt.
    const auto optionOf = [&](int code) -> const Option* {
        if (code >= kLongOptionCode) return &known[static_cast<size_t>(code - kLongOptionCode)];
        for (const Option& option : known) {
            if (code != 0 && option.letter == code) return &option;
        }
        return nullptr;
    };
    const auto operand = [&](std::string_view word) {
        if (operands == nullptr) {
            *error = "unexpected argument " + Quoted(word);
            return false;
        }
        operands->emplace_back(word);
        return true;
    };

    std::vector<std::optional<std::string>> given(known.size());  // each kOneValue option's value
    ::opterr = 0;                                                 // the messages are ours
    ::optind = 0;                                                 // from the start, whatever walked before
    for (;;) {
        const int wordBefore = std::max(::optind, 1);
        const int code = ::getopt_long(argc, words.data(), letters.c_str(), longOptions.data(), nullptr);
        if (code == -1) break;
        if (code == 1) {
            if (!operand(::optarg)) return false;
            continue;
        }
        if (code == ':') {
            const Option* option = optionOf(::optopt);
            *error = "option " + std::string(option != nullptr ? option->name : "") + " needs a value";
            return false;
        }
        if (code == '?') {
            if (const Option* option = ::optopt >= kLongOptionCode ? optionOf(::optopt) : nullptr) {
                *error = "option " + std::string(option->name) + " takes no value (" +
                         Quoted(words[static_cast<size_t>(::optind - 1)]) + ")";
            } else if (::optopt != 0) {
                // A letter we do not know; its word is done (optind moved
                // on) or holds more letters.
                const std::string_view word =
                    words[static_cast<size_t>(::optind > wordBefore ? ::optind - 1 : ::optind)];
                const std::string letter{'-', static_cast<char>(::optopt)};
                *error = word.size() > 1 && word[1] == ::optopt
                             ? "unknown option " + Quoted(word)
                             : "unknown option " + Quoted(letter) + " in " + Quoted(word);
            } else {
                // A long option we do not know, or a prefix of several.
                const std::string_view word = words[static_cast<size_t>(::optind - 1)];
                const std::string_view name = word.substr(0, word.find('='));
                std::vector<std::string> candidates;
                for (const Option& option : known) {
                    if (option.name.starts_with("--") && option.name.starts_with(name))
                        candidates.emplace_back(option.name);
                }
                *error = candidates.size() > 1 ? "option " + Quoted(name) + " is ambiguous (" +
                                                     List(candidates, candidates.size()) + ")"
                                               : "unknown option " + Quoted(word);
            }
            return false;
        }
        const Option* option = optionOf(code);
        if (option == nullptr) {  // not one of ours: getopt_long returns only those
            *error = "unknown option";
            return false;
        }
        const std::string_view value =
            option->takes == Takes::kNothing || ::optarg == nullptr ? "" : ::optarg;
        if (option->takes == Takes::kOneValue) {
            // Two can't both be meant, and the one dropped would go unseen.
            std::optional<std::string>& first = given[static_cast<size_t>(option - known.data())];
            if (first) {
                *error = std::string(option->name) + " is given twice, " + Quoted(*first) + " and " +
                         Quoted(value) + ": give one";
                return false;
            }
            first = std::string(value);
        }
        if (!onOption(option->name, value)) return false;
    }
    // After "--": operands only.
    for (int i = std::max(::optind, 1); i < argc; ++i) {
        if (!operand(words[static_cast<size_t>(i)])) return false;
    }
    return true;
}

}  // namespace command_line
