// What the tools' command lines share: the option walk (options as GNU tools
// take them) and how a word that was given shows in a message.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/CommandLine.h"

namespace {

// A name in a message is one line of text a terminal shows as it is: control
// characters, and bytes that begin no UTF-8 character, are shown by value;
// well-formed UTF-8 is kept.
TEST(CommandLine, QuotedShowsEveryByteThatIsNoPrintableCharacterByValue) {
    const struct {
        std::string text;
        const char* shown;
    } cases[] = {
        {"out.wav", "'out.wav'"},
        {"a\tb\x1b[0m\x7f", "'a\\tb\\x1b[0m\\x7f'"},
        {"caf\xc3\xa9 \xe2\x99\xab \xf0\x9f\x8e\xb9.wav", "'caf\xc3\xa9 \xe2\x99\xab \xf0\x9f\x8e\xb9.wav'"},
        {"\xff.wav", "'\\xff.wav'"},                     // never a UTF-8 byte
        {"caf\xe9.wav", "'caf\\xe9.wav'"},               // Latin-1
        {"\xc3", "'\\xc3'"},                             // a character cut short
        {"\xe2\x99", "'\\xe2\\x99'"},                    // cut short by the end
        {"\xe2\x99x", "'\\xe2\\x99x'"},                  // cut short by ASCII
        {"\x80\xbf", "'\\x80\\xbf'"},                    // continuation bytes alone
        {"\xc0\xaf", "'\\xc0\\xaf'"},                    // an overlong '/'
        {"\xe0\x80\xaf", "'\\xe0\\x80\\xaf'"},           // the same in three bytes
        {"\xed\xa0\x80", "'\\xed\\xa0\\x80'"},           // a surrogate
        {"\xf4\x90\x80\x80", "'\\xf4\\x90\\x80\\x80'"},  // past U+10FFFF
        {"\xc2\x9b[31m", "'\\xc2\\x9b[31m'"},            // the C1 control CSI
        {"\xc2\xa0", "'\xc2\xa0'"},                      // a no-break space is printable
        {std::string("a\0b", 3), "'a\\x00b'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        EXPECT_EQ(command_line::Quoted(c.text), c.shown);
    }
}

}  // namespace

namespace {

// What a walk gave: each option with its value ("--seconds=2"; a flag alone),
// then each operand ("dir"), in order; or "error: <message>".
std::string Walk(std::vector<const char*> args, bool takesOperands) {
    using command_line::Takes;
    args.insert(args.begin(), "voxtrel-test");
    std::string walked, error;
    std::vector<std::string> operands;
    const bool ok = command_line::WalkOptions(
        static_cast<int>(args.size()), args.data(),
        {{"--help", Takes::kNothing, 'h'},
         {"--force"},
         {"--seconds", Takes::kValue},
         {"--set", Takes::kValue},
         {"--scene", Takes::kOneValue},
         {"-o", Takes::kOneValue, 'o'}},
        [&](std::string_view option, std::string_view value) {
            if (value == "refuse") {
                error = "refused by the tool";
                return false;
            }
            if (!walked.empty()) walked += ' ';
            walked.append(option);
            if (!value.empty()) walked.append("=").append(value);
            return true;
        },
        &error, takesOperands ? &operands : nullptr);
    if (!ok) return "error: " + error;
    for (const std::string& operand : operands) walked.append(" [").append(operand).append("]");
    return walked;
}

}  // namespace

// Options as GNU tools take them, through getopt_long: values joined or
// apart, shortened long options, bundled letters, "--" ending the options,
// operands anywhere; and one line for each thing that does not fit.
TEST(CommandLine, WalksOptionsAsGnuToolsDo) {
    const struct {
        std::vector<const char*> args;
        bool takesOperands;
        const char* walked;
    } cases[] = {
        {{"--seconds", "0.2", "--seconds=0.3"}, false, "--seconds=0.2 --seconds=0.3"},
        {{"-o", "a.wav"}, false, "-o=a.wav"},
        {{"-oa.wav"}, false, "-o=a.wav"},
        {{"-ho-x.wav", "--force"}, false, "--help -o=-x.wav --force"},
        {{"--sec", "1", "--sc=s", "--he"}, false, "--seconds=1 --scene=s --help"},
        {{"--set=A=1", "--set", "B=2"}, false, "--set=A=1 --set=B=2"},
        {{"-o", "--force"}, false, "-o=--force"},  // a value, whatever it looks like
        {{"--seconds", "-1"}, false, "--seconds=-1"},
        {{"--force", "--"}, false, "--force"},
        {{"--"}, false, ""},
        {{"dir", "--force", "-"}, true, "--force [dir] [-]"},
        {{"--force", "--", "-dir", "--help"}, true, "--force [-dir] [--help]"},
        {{"--", "--"}, true, " [--]"},
        // What does not fit, in the order given.
        {{"--bogus", "-x"}, false, "error: unknown option '--bogus'"},
        {{"--bogus=1"}, false, "error: unknown option '--bogus=1'"},
        {{"--force", "-x"}, false, "error: unknown option '-x'"},
        {{"-dir"}, true, "error: unknown option '-dir'"},
        {{"-hx"}, false, "error: unknown option '-x' in '-hx'"},
        {{"--s", "1"}, false, "error: option '--s' is ambiguous (--seconds, --set, --scene)"},
        {{"--force=yes"}, false, "error: option --force takes no value ('--force=yes')"},
        {{"--seconds"}, false, "error: option --seconds needs a value"},
        {{"--force", "-o"}, false, "error: option -o needs a value"},
        {{"-o", "a", "-ob"}, false, "error: -o is given twice, 'a' and 'b': give one"},
        {{"--scene=", "--scene", "s"}, false, "error: --scene is given twice, '' and 's': give one"},
        {{"stray"}, false, "error: unexpected argument 'stray'"},
        {{"--", "stray"}, false, "error: unexpected argument 'stray'"},
        {{"--force", "--seconds", "refuse", "--bogus"}, false, "error: refused by the tool"},
        {{"--\xff"}, false, "error: unknown option '--\\xff'"},
        {{"-\xff"}, true, "error: unknown option '-\\xff'"},
        {{"-o", "a", "\xff\n"}, false, "error: unexpected argument '\\xff\\n'"},
    };
    for (const auto& c : cases) {
        std::string line;
        for (const char* arg : c.args) line += std::string(arg) + " ";
        SCOPED_TRACE(command_line::Quoted(line));
        EXPECT_EQ(Walk(c.args, c.takesOperands), c.walked);
    }
}

TEST(CommandLine, VersionLineGivesThePluginsVersion) {
    EXPECT_EQ(command_line::VersionLine("voxtrel-render"), "voxtrel-render (Voxtrel) 1.2.0\n");
}
