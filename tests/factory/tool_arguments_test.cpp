// The tools as programs, given what they cannot work with. The factory tools
// answer --help with their usage on standard output, refuse an unknown option
// and (voxtrel-loudness) a folder that is missing or holds no presets, with a
// message naming it and no table, before any preset is played. Every tool
// refuses a file or folder it cannot use (a preset file without preset
// values, an answer no dialog asked for, an install from nowhere) with one
// line naming it, a failing exit status and no output file or folder left.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "editor/EditorLayout.h"
#include "presets/PresetLibrary.h"
#include "presets/TagFile.h"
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
    std::string environment = {};          // assignments before the command
    bool oneLine = false;                  // standard error is exactly one line
    std::vector<std::string> absent = {};  // what must not exist afterwards
};

// Runs each case in `temp` and checks it.
void RunCases(const TempFolder& temp, const std::vector<ToolCase>& cases) {
    for (const ToolCase& c : cases) {
        SCOPED_TRACE(std::string(c.program) + ": " + c.what);
        std::string command = c.environment + " " + ShellQuoted(c.program);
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
        for (const std::string& text : c.inStdout)
            EXPECT_NE(out.find(text), std::string::npos) << text << "\n" << out;
        if (c.inStderr.empty()) {
            EXPECT_EQ(err, "");
        }
        for (const std::string& text : c.inStderr)
            EXPECT_NE(err.find(text), std::string::npos) << text << "\n" << err;
        if (c.oneLine) {
            EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
            EXPECT_TRUE(err.ends_with("\n")) << err;
        }
        for (const std::string& path : c.absent) {
            EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(path))) << path;
        }
    }
}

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
    const std::vector<ToolCase> cases = {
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
        {"no library preset, levels",
         loudness,
         {"--levels", strange},
         2,
         {},
         {"'" + strange + "' holds none of the 134 factory preset files (skipped 'Mine.voxtrelpreset')"},
         "",
         true},
        {"help",
         factory,
         {"--help"},
         0,
         {"usage: voxtrel-factory", "generate DIR", "install DIR", "folder"},
         {}},
        {"unknown option", factory, {"--bogus"}, 2, {}, {"unknown option '--bogus'", "usage:"}},
        {"no command", factory, {}, 2, {}, {"usage:"}},
    };
    RunCases(temp, cases);
}

// The centre of an editor control, as a --click argument.
std::string ClickOn(int entry) {
    const editor_layout::Rect r =
        editor_layout::kControls[static_cast<size_t>(entry)].RectAt(editor_layout::Scale::Full);
    return std::to_string((r.left + r.right) / 2) + "," + std::to_string((r.top + r.bottom) / 2);
}

std::string FactoryFileName(int number) {
    return std::string(preset_library::FindPresetEntry(number)->menuText) + ".voxtrelpreset";
}

TEST(Tools, RefuseFilesTheyCannotUse) {
    TempFolder temp;
    std::filesystem::create_directory(temp.Path("outputs"));
    const std::string wav = temp.Path("outputs/out.wav"), png = temp.Path("outputs/out.png");
    const std::string header(tag_file::kHeader);
    const std::string preset =
        temp.Write("Sound.voxtrelpreset", header + "<FilterCutoff_A>0.25</FilterCutoff_A>");
    const std::string scene = temp.Write("Bank.voxtrelscene", header + "<FilterCutoff>0.25</FilterCutoff>");
    const std::string garbage = temp.Write("garbage.voxtrelpreset", std::string("garbage\0\xff", 9));
    const std::string headerOnly = temp.Write("header.voxtrelpreset", header + "\n");
    const std::string missing = temp.Path("missing.voxtrelpreset");
    const std::string noFolder = temp.Path("no-folder/Saved.voxtrelpreset");
    // Install sources: none, and a folder without the factory files.
    const std::string nowhere = temp.Path("nowhere");
    std::filesystem::create_directory(temp.Path("empty"));
    const std::string home = temp.Path("home");
    std::filesystem::create_directory(home);
    const std::string homeEnvironment = "HOME=" + ShellQuoted(home) + " XDG_CONFIG_HOME=";
    // A user's folder, and a folder of three factory names beside another
    // name: one plays, one is silent, one holds no values, the rest are missing.
    std::filesystem::create_directory(temp.Path("user"));
    temp.Write("user/USR - Voxtrel User Preset 001.voxtrelpreset", TempFolder::ReadFile(preset));
    std::filesystem::create_directory(temp.Path("some"));
    std::filesystem::copy_file(std::string(VOXTREL_FACTORY_DIR) + "/" + FactoryFileName(1),
                               temp.Path("some/" + FactoryFileName(1)));
    // Silent whatever its volume (the tool sets the library's): a running
    // pattern with every gate of bank A off.
    std::string silent = header + "<SequencerMode>1</SequencerMode>";
    for (int step = 1; step <= 16; ++step) {
        const std::string tag =
            std::string("SeqGateStep") + (step < 10 ? "0" : "") + std::to_string(step) + "_A";
        silent += "<" + tag + ">0</" + tag + ">";
    }
    temp.Write("some/" + FactoryFileName(2), silent);
    temp.Write("some/" + FactoryFileName(3), header);
    temp.Write("some/Mine.voxtrelpreset", TempFolder::ReadFile(preset));

    const char* render = VOXTREL_RENDER_BINARY;
    const char* snapshot = VOXTREL_SNAPSHOT_BINARY;
    const char* factory = VOXTREL_FACTORY_BINARY;
    const char* loudness = VOXTREL_LOUDNESS_BINARY;
    const std::vector<std::string> noOutput = {wav, png};
    const std::string load = ClickOn(editor_layout::kPresetLoadSelector);
    const std::string save = ClickOn(editor_layout::kPresetSaveSelector);
    const std::string sceneLoad = ClickOn(editor_layout::kSceneLoadSelector);
    const std::string sceneSave = ClickOn(editor_layout::kSceneSaveSelector);
    const std::string effectTitle = "260,740";
    // The common refusal: exit status 1, one line on standard error holding
    // `message`, nothing on standard output, and no output file.
    const auto Refused = [&](const char* what, const char* program, std::vector<std::string> args,
                             std::string message) {
        return ToolCase{what, program, std::move(args), 1, {}, {std::move(message)}, "", true, noOutput};
    };
    // An install refused with exit status 2 before any folder was made.
    const auto RefusedInstall = [&](const char* what, const std::string& from, std::string message) {
        return ToolCase{what,
                        factory,
                        {"install", from},
                        2,
                        {},
                        {std::move(message)},
                        homeEnvironment,
                        true,
                        {home + "/Documents"}};
    };
    const std::vector<ToolCase> cases = {
        // voxtrel-render: a file without values of the kind asked for.
        Refused("garbage as a preset", render, {"-o", wav, "--preset", garbage},
                "voxtrel-render: --preset '" + garbage + "' holds no preset values"),
        Refused("the header alone as a preset", render, {"-o", wav, "--preset", headerOnly},
                "--preset '" + headerOnly + "' holds no preset values"),
        Refused("a scene as a preset", render, {"-o", wav, "--preset", scene},
                "--preset '" + scene + "' holds no preset values: is it a scene file?"),
        Refused("a preset as a scene", render, {"-o", wav, "--scene", preset},
                "--scene '" + preset + "' holds no scene values: is it a preset file?"),
        Refused("a missing preset", render, {"-o", wav, "--preset", missing},
                "--preset '" + missing + "' does not exist"),
        // voxtrel-editor-snapshot: answers never asked for, loads that read
        // nothing, saves that wrote nothing.
        Refused("a menu answer without a click", snapshot, {"-o", png, "--menu", "FX Slot 1 : Chorus"},
                "--menu 'FX Slot 1 : Chorus' was never asked for"),
        Refused("a menu answer after a missed click", snapshot,
                {"-o", png, "--click", "5,5", "--menu", "FX Slot 1 : Chorus"},
                "--menu 'FX Slot 1 : Chorus' was never asked for"),
        Refused("a second menu answer", snapshot,
                {"-o", png, "--click", effectTitle, "--menu", "FX Slot 1 : Chorus", "--menu", "1"},
                "--menu '1' was never asked for"),
        Refused("a file answer without a click", snapshot, {"-o", png, "--file", preset},
                "--file '" + preset + "' was never asked for"),
        Refused("a file answer to a menu's click", snapshot,
                {"-o", png, "--click", effectTitle, "--file", preset},
                "--file '" + preset + "' was never asked for"),
        Refused("a LOAD of a missing file", snapshot, {"-o", png, "--click", load, "--file", missing},
                "the preset LOAD read no preset: '" + missing + "' does not exist"),
        Refused(
            "a LOAD of a scene file", snapshot, {"-o", png, "--click", load, "--file", scene},
            "the preset LOAD read no preset: '" + scene + "' holds no preset values: is it a scene file?"),
        Refused("a scene LOAD of a preset file", snapshot,
                {"-o", png, "--click", sceneLoad, "--file", preset},
                "the scene LOAD read no scene: '" + preset + "' holds no scene values"),
        {"a SAVE into a missing folder",
         snapshot,
         {"-o", png, "--click", save, "--file", noFolder},
         1,
         {},
         {"the preset SAVE wrote nothing to '" + noFolder + "': its folder '" + temp.Path("no-folder") +
          "' does not exist"},
         "",
         true,
         {wav, png, temp.Path("no-folder")}},
        {"a scene SAVE into a missing folder",
         snapshot,
         {"-o", png, "--click", sceneSave, "--file", temp.Path("no-folder/Bank.voxtrelscene")},
         1,
         {},
         {"the scene SAVE wrote nothing to"},
         "",
         true,
         {wav, png, temp.Path("no-folder")}},
        // voxtrel-factory install from nowhere: no folder made.
        RefusedInstall("install from a missing folder", nowhere,
                       "no folder '" + nowhere + "' to install from; build first"),
        RefusedInstall(
            "install from an empty folder", temp.Path("empty"),
            "'" + temp.Path("empty") + "' holds none of the 134 factory preset files; build first"),
        RefusedInstall("install from a folder of other presets", temp.Path("user"),
                       "'" + temp.Path("user") + "' holds none of the 134 factory preset files"),
        // voxtrel-loudness: missing files told from silent ones, other names
        // skipped by name.
        {"a user folder",
         loudness,
         {temp.Path("user")},
         2,
         {},
         {"'" + temp.Path("user") +
          "' holds none of the 134 factory preset files (skipped 'USR - Voxtrel User Preset "
          "001.voxtrelpreset')"},
         "",
         true},
        {"a folder of three factory files",
         loudness,
         {temp.Path("some")},
         1,
         {std::string(preset_library::FindPresetEntry(1)->menuText) + " ",
          std::string(preset_library::FindPresetEntry(2)->menuText) + " ", "not measured: silent\n",
          std::string(preset_library::FindPresetEntry(3)->menuText) + " ",
          "not measured: the file holds no preset values\n",
          std::string(preset_library::FindPresetEntry(4)->menuText) + " ", "not measured: no file\n",
          "131 of the 134 factory presets have no file in '" + temp.Path("some") + "'\n",
          "skipped 'Mine.voxtrelpreset': not a factory preset\n", "1 presets: "},
         {}},
    };
    RunCases(temp, cases);
    EXPECT_TRUE(std::filesystem::is_empty(temp.Path("outputs"))) << "no temporary file left";
    EXPECT_TRUE(std::filesystem::is_empty(home)) << "no folder made";

    // Each line of the loudness report names its preset: the measured one
    // with its loudness, the silent one as silent.
    const std::string report = temp.Read("out");
    const auto Row = [&](int number) {
        const std::string name(preset_library::FindPresetEntry(number)->menuText);
        const size_t at = report.find(name + " ");
        return at == std::string::npos ? std::string() : report.substr(at, report.find('\n', at) - at);
    };
    EXPECT_NE(Row(1).find(" LUFS "), std::string::npos) << Row(1);
    EXPECT_NE(Row(2).find("not measured: silent"), std::string::npos) << Row(2);
    EXPECT_NE(Row(3).find("not measured: the file holds no preset values"), std::string::npos) << Row(3);
    EXPECT_NE(Row(4).find("not measured: no file"), std::string::npos) << Row(4);
}

}  // namespace
