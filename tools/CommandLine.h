#pragma once
// The option walk the command-line tools share: flags, options with a value,
// and one wording for what does not fit. Parsing has no side effects.

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace command_line {

// `text` in single quotes, as the tools' messages show what was given, with
// control characters escaped so that a message stays one line (the writer's
// rule, file_output::Quoted).
std::string Quoted(std::string_view text);

// At most `shown` of `items`, as they are: "a, b and 3 more". [any]
std::string List(const std::vector<std::string>& items, size_t shown);

// At most `shown` of `names`, quoted: "'a', 'b' and 3 more". [any]
std::string QuotedList(const std::vector<std::string>& names, size_t shown);

// Prints a bad command line's message as one line on standard error, with a
// pointer to the usage: "voxtrel-render: unknown option '--x'; see
// voxtrel-render --help".
void PrintArgumentError(const char* tool, const std::string& message);

// Walks argv[1..argc-1] in order. An argument named in `flags` reaches
// `onOption` with an empty value, one named in `valued` with the argument
// after it. With `operands` given, an argument that does not begin with '-'
// is appended there (the tool's folder or file, anywhere among the options).
// Anything else, or a valued option without its value, stops the walk with a
// one-line message in `error`; so does `onOption` returning false, which sets
// `error` itself.
bool WalkOptions(int argc, const char* const* argv, std::initializer_list<std::string_view> flags,
                 std::initializer_list<std::string_view> valued,
                 const std::function<bool(std::string_view option, std::string_view value)>& onOption,
                 std::string* error, std::vector<std::string>* operands = nullptr);

}  // namespace command_line
