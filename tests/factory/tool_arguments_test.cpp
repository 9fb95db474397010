// The factory tools as programs, given what they cannot work with: each
// answers --help with its usage on standard output, refuses an unknown option
// and (voxtrel-loudness) a folder that is missing or holds no presets, with a
// message naming it and no table, before any preset is played.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "presets/TempFolder.h"

namespace {

std::string ShellQuoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'') {
            quoted.append("'\\''");
        } else {
            quoted.push_back(c);
        }
    }
    quoted.push_back('\'');
    return quoted;
}

struct ToolCase {
    const char* what;
    const char* program;
    std::vector<std::string> args;
    int status;
    std::vector<std::string> inStdout;  // texts it must print there; none: it prints nothing there
    std::vector<std::string> inStderr;
};

TEST(FactoryTools, RefuseBadArgumentsAndAnswerHelp) {
    TempFolder temp;
    const std::string missing = temp.Path("missing");
    const std::string empty = temp.Path("empty");
    std::filesystem::create_directory(empty);
    // A folder of presets, none of them the library's: nothing can be measured.
    const std::string strange = temp.Path("strange");
    std::filesystem::create_directory(strange);
    temp.Write("strange/Mine.voxtrelpreset", "<MainVolume>0.5</MainVolume>");

    const char* loudness = VOXTREL_LOUDNESS_BINARY;
    const char* factory = VOXTREL_FACTORY_BINARY;
    const ToolCase cases[] = {
        {"help", loudness, {"--help"}, 0, {"usage: voxtrel-loudness", "--levels", "--jobs"}, {}},
        {"no folder", loudness, {}, 2, {}, {"no folder of presets given"}},
        {"unknown option alone", loudness, {"--bogus"}, 2, {}, {"unknown option '--bogus'"}},
        {"unknown option before the library",
         loudness,
         {"--levels", "--bogus", VOXTREL_FACTORY_DIR},
         2,
         {},
         {"unknown option '--bogus'"}},
        {"missing folder", loudness, {missing}, 2, {}, {"no folder '" + missing + "'"}},
        {"missing folder, levels", loudness, {"--levels", missing}, 2, {}, {"no folder '" + missing + "'"}},
        {"empty folder", loudness, {empty}, 2, {}, {"'" + empty + "' holds no .voxtrelpreset file"}},
        {"no library preset, levels", loudness, {"--levels", strange}, 1, {}, {"no volumes written"}},
        {"help",
         factory,
         {"--help"},
         0,
         {"usage: voxtrel-factory", "generate DIR", "install DIR", "folder"},
         {}},
        {"unknown option", factory, {"--bogus"}, 2, {}, {"unknown option '--bogus'", "usage:"}},
        {"no command", factory, {}, 2, {}, {"usage:"}},
    };
    for (const ToolCase& c : cases) {
        SCOPED_TRACE(std::string(c.program) + ": " + c.what);
        std::string command = ShellQuoted(c.program);
        for (const std::string& arg : c.args) command.append(" ").append(ShellQuoted(arg));
        command.append(" >").append(ShellQuoted(temp.Path("out")));
        command.append(" 2>").append(ShellQuoted(temp.Path("err")));
        const int raw = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(raw));
        const std::string out = temp.Read("out"), err = temp.Read("err");
        EXPECT_EQ(WEXITSTATUS(raw), c.status) << out << err;
        if (c.inStdout.empty()) {
            EXPECT_EQ(out, "");
        }
        for (const std::string& text : c.inStdout) EXPECT_NE(out.find(text), std::string::npos) << text;
        if (c.inStderr.empty()) {
            EXPECT_EQ(err, "");
        }
        for (const std::string& text : c.inStderr) EXPECT_NE(err.find(text), std::string::npos) << text;
    }
}

}  // namespace
