#pragma once
// The option walk the command-line tools share, as GNU tools take options
// (getopt_long from the C library): flags, options with a value, and one
// wording for what does not fit. Parsing has no side effects.

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace command_line {

// `text` in single quotes, as the tools' messages show what was given, with
// control characters and bytes that are no UTF-8 escaped so that a message
// stays one readable line (the writer's rule, file_output::Quoted). [any]
std::string Quoted(std::string_view text);

// At most `shown` of `items`, as they are: "a, b and 3 more". [any]
std::string List(const std::vector<std::string>& items, size_t shown);

// At most `shown` of `names`, quoted: "'a', 'b' and 3 more". [any]
std::string QuotedList(const std::vector<std::string>& names, size_t shown);

// Prints a bad command line's message as one line on standard error, with a
// pointer to the usage: "voxtrel-render: unknown option '--x'; see
// voxtrel-render --help". [main]
void PrintArgumentError(const char* tool, const std::string& message);

// "voxtrel-render (Voxtrel) 1.2.0\n": what --version prints, with the
// plug-in's version (plugin/VoxtrelVersion.h). [any]
std::string VersionLine(const char* tool);

// What an option takes.
enum class Takes {
    kNothing,   // a flag; given twice, it is as given once
    kValue,     // a value, each time it is given (--set: each counts; --rate: the last)
    kOneValue,  // a value, and it may be given once: a second is refused (-o)
};

// One option a tool takes.
struct Option {
    std::string_view name;  // as messages name it and onOption receives it: "--seconds", "-o"
    Takes takes = Takes::kNothing;
    char letter = 0;  // its one-letter form, if any: 'h' for --help's -h, 'o' for -o
};

// Walks argv[1..argc-1] in order, as GNU tools do: a long option's value as
// the next word or after '=' (--seconds 2, --seconds=2), a short one's also
// joined (-oFILE), flags of one letter bundled (-hx is -h -x), a long option
// shortened to any prefix that names it alone (--sec), and "--" ending the
// options. Each option reaches `onOption` by its name, with its value (empty
// for a flag). With `operands` given, a word that is no option and no
// option's value is appended there (the tool's folder or file, anywhere
// among the options; after "--" also one that begins with '-'); without it
// such a word is refused. A word that begins with '-' (but "-" alone) is an
// option. Anything that does not fit (an unknown or ambiguous option, a
// missing value, a value given to a flag, a Takes::kOneValue option given
// twice) stops the walk with a one-line message in `error`; so does
// `onOption` returning false, which sets `error` itself. [main]: it uses
// getopt_long's process-wide state.
bool WalkOptions(int argc, const char* const* argv, std::initializer_list<Option> options,
                 const std::function<bool(std::string_view option, std::string_view value)>& onOption,
                 std::string* error, std::vector<std::string>* operands = nullptr);

}  // namespace command_line
