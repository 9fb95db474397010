// voxtrel-editor-snapshot: its options, and the tool itself at both sizes.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kernel/ParamIndex.h"
#include "tools/SnapshotOptions.h"

namespace {

using snapshot_tool::SnapshotAction;
using snapshot_tool::SnapshotOptions;

// Puts a program name in front so the options begin at argv[1], as on a real command line. args is
// taken by value, so each caller's list stays as written.
bool Parse(std::vector<const char*> args, SnapshotOptions* options, std::string* error) {
    args.insert(args.begin(), "voxtrel-editor-snapshot");
    return snapshot_tool::ParseSnapshotOptions(static_cast<int>(args.size()), args.data(), options, error);
}

TEST(SnapshotOptions, ActionsKeepTheirOrderAndClicksFitTheLayout) {
    SnapshotOptions o;
    std::string error;
    // The two --set options and the --click become three actions, in the order given. --menu and
    // --file fill their own answer lists, and the empty --file value is kept as one empty answer.
    // With --layout vst2 the editor is 1000 x 530, so 999,529 is its last pixel and still fits.
    ASSERT_TRUE(Parse({"-o", "a.png", "--set", "FXSlot1Selector=3", "--click", "999,529", "--menu", "1/0",
                       "--set", "SceneSelector=2", "--layout", "vst2", "--file", ""},
                      &o, &error))
        << error;
    // vst2 gives the half-size editor, even though the --layout option comes after the click it
    // governs.
    EXPECT_EQ(o.scale, editor_layout::Scale::Half);
    ASSERT_EQ(o.actions.size(), 3u);
    EXPECT_EQ(o.actions[0].kind, SnapshotAction::kSet);
    EXPECT_EQ(o.actions[0].setting.index, Param::FXSlot1Selector);
    EXPECT_EQ(o.actions[1].kind, SnapshotAction::kClick);
    EXPECT_EQ(o.actions[1].x, 999);
    // The third action is the second --set, SceneSelector=2, with its value read as a double.
    EXPECT_EQ(o.actions[2].setting.value, 2.0);
    EXPECT_EQ(o.menuAnswers, std::vector<std::string>{"1/0"});
    EXPECT_EQ(o.fileAnswers, std::vector<std::string>{""});

    const struct {
        std::vector<const char*> args;
        const char* message;
    } bad[] = {
        {{"--layout", "vst3"}, "no output file"},
        {{"-o", "a.png", "--layout", "au"}, "--layout expects"},
        {{"-o", "a.png", "--click", "1000,10", "--layout", "vst2"}, "outside"},
        {{"-o", "a.png", "--click", "10;10"}, "--click expects"},
        {{"-o", "a.png", "--set", "Nope=1"}, "unknown parameter"},
        {{"-o", "a.png", "--menu"}, "needs a value"},
        {{"-o", "a.png", "--zoom", "2"}, "unknown option"},
        {{"-o", "a.png", "-o", "b.png"}, "-o is given twice, 'a.png' and 'b.png': give one"},
        {{"-o", "a.png", "--", "b.png"}, "unexpected argument 'b.png'"},
        {{"-o", "a.png", "--click=10;10"}, "--click expects X,Y in editor pixels, not '10;10'"},
    };
    // The same options and error are reused for every bad row. Only the refusal and a part of the
    // message are checked, not what the options hold afterwards.
    for (const auto& b : bad) {
        EXPECT_FALSE(Parse(b.args, &o, &error));
        // find looks for a part of the message, so a message may say more than the row names.
        EXPECT_NE(error.find(b.message), std::string::npos) << error;
    }
}

// Values joined to their options and a lone "--", as GNU tools take them;
// of two layouts the last counts, and the clicks are checked against it.
TEST(SnapshotOptions, TakesOptionsAsGnuToolsDo) {
    SnapshotOptions o;
    std::string error;
    // "-oa.png" joins a value to a short option, and "--file=" gives an empty value. The lone
    // trailing "--" ends the options with nothing after it. A layout given twice is not refused,
    // unlike -o, and vst3 allows x = 1500.
    ASSERT_TRUE(Parse(
        {"-oa.png", "--layout=vst3", "--click=1500,10", "--menu=1", "--file=", "--layout", "vst3", "--"}, &o,
        &error))
        << error;
    EXPECT_EQ(o.outputPath, "a.png");
    EXPECT_EQ(o.scale, editor_layout::Scale::Full);
    ASSERT_EQ(o.actions.size(), 1u);
    EXPECT_EQ(o.actions[0].x, 1500);
    EXPECT_EQ(o.menuAnswers, std::vector<std::string>{"1"});
    EXPECT_EQ(o.fileAnswers, std::vector<std::string>{""});
    // The same click is refused once the last layout is vst2, because 1500 lies past the
    // 1000-pixel width. The click is checked against the final layout, not the one in force when
    // it appeared.
    EXPECT_FALSE(Parse({"-oa.png", "--click=1500,10", "--layout=vst2"}, &o, &error));
    EXPECT_NE(error.find("outside the 1000 x 530 editor"), std::string::npos) << error;
    // --version parses without -o, so the output file is only required when a picture is to be
    // drawn.
    ASSERT_TRUE(Parse({"--version"}, &o, &error)) << error;
    EXPECT_TRUE(o.version);
}

// Width and height from a PNG file's header.
bool PngSize(const std::string& path, int* w, int* h) {
    std::ifstream in(path, std::ios::binary);
    unsigned char header[24] = {};
    // A PNG starts with an 8-byte signature, then the IHDR chunk's 4-byte length and 4-byte type.
    // Its width and height follow as big-endian 32-bit numbers at bytes 16 and 20. A file shorter
    // than 24 bytes makes read fail, and the function returns false.
    if (!in.read(reinterpret_cast<char*>(header), sizeof header)) return false;
    *w = header[16] << 24 | header[17] << 16 | header[18] << 8 | header[19];
    *h = header[20] << 24 | header[21] << 16 | header[22] << 8 | header[23];
    return true;
}

int RunTool(const std::string& args) {
    // The command goes through the shell, so quotes inside args group words such as 'FX Slot 2 :
    // Delay'. stderr is thrown away here.
    const std::string command = std::string(VOXTREL_SNAPSHOT_BINARY) + " " + args + " 2>/dev/null";
    const int status = std::system(command.c_str());
    // A run ended by a signal gives -1, which matches none of the expected statuses 0, 1 or 2.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(SnapshotTool, DrawsBothSizesAndKeepsExistingFiles) {
    // The process id keeps parallel runs apart. Removing the file first keeps the first run from
    // failing with "exists".
    const std::string path =
        testing::TempDir() + "voxtrel-snapshot-test-" + std::to_string(getpid()) + ".png";
    std::remove(path.c_str());
    // With no --layout the tool draws the full size, 2000 x 1060, after setting slot 2, clicking
    // and answering the menu that opens.
    ASSERT_EQ(RunTool("-o " + path + " --set FXSlot2Selector=3 --click 1100,740 --menu 'FX Slot 2 : Delay'"),
              0);
    int w = 0, h = 0;
    ASSERT_TRUE(PngSize(path, &w, &h));
    EXPECT_EQ(w, 2000);
    EXPECT_EQ(h, 1060);
    // The file from the run above is kept when --force is absent, and the status is 1. The next
    // run replaces it, and its half-size header, 1000 x 530, shows that the replacement happened.
    EXPECT_EQ(RunTool("-o " + path + " --layout vst2"), 1);  // exists
    ASSERT_EQ(RunTool("-o " + path + " --layout vst2 --force"), 0);
    ASSERT_TRUE(PngSize(path, &w, &h));
    EXPECT_EQ(w, 1000);
    EXPECT_EQ(h, 530);
    // An answer that names no item is an error, not a silent dismissal.
    EXPECT_EQ(RunTool("-o " + path + " --force --click 150,740 --menu 'FX Slot 1 : Phaser'"), 1);
    // A bad option gives status 2, apart from the 1 of a run that fails.
    EXPECT_EQ(RunTool("--bogus"), 2);
    std::remove(path.c_str());
}

// The test's home holds no preset library. A library preset that loads
// nothing fails the run as a LOAD of a missing file does: one line naming the
// preset and its file, status 1, no image. A number that names no preset
// (back from 0) loads nothing and is no error.
TEST(SnapshotTool, ALibraryPresetThatLoadsNothingFailsWithOneLine) {
    // One stem names both the image and the file that captures stderr, so the message can be read
    // back.
    const std::string stem = testing::TempDir() + "voxtrel-snapshot-library-" + std::to_string(getpid());
    const std::string image = stem + ".png", messages = stem + ".txt";
    const struct {
        const char* args;
        int status;
        const char* named;  // in the one line
    } cases[] = {
        {"--click 1000,25 --menu 'Factory > Sequencer (PTC) A/3'", 1,
         "'PTC - Analog Heart' loaded nothing: '"},
        {"--set PresetSelector=141", 1, "'USR - Voxtrel User Preset 007' loaded nothing: '"},
        {"--click 580,25", 0, ""},  // back from 0 to -1
    };
    for (const auto& c : cases) {
        // Removing the image before each run makes its existence afterwards depend on this run
        // alone.
        std::remove(image.c_str());
        const std::string command =
            std::string(VOXTREL_SNAPSHOT_BINARY) + " -o " + image + " " + c.args + " 2>" + messages;
        const int status = std::system(command.c_str());
        // Only a normal exit makes WEXITSTATUS meaningful.
        ASSERT_TRUE(WIFEXITED(status)) << c.args;
        EXPECT_EQ(WEXITSTATUS(status), c.status) << c.args;
        std::ifstream in(messages);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // An image exists exactly when the run succeeded; a failing run leaves none behind.
        EXPECT_EQ(std::filesystem::exists(image), c.status == 0) << c.args;
        if (c.status == 0) continue;
        EXPECT_NE(text.find(c.named), std::string::npos) << text;
        EXPECT_NE(text.find("does not exist"), std::string::npos) << text;
        // The first newline at the last position means exactly one line ending in a newline. An
        // empty text would give npos on both sides, but the two checks above already require text.
        EXPECT_EQ(text.find('\n'), text.size() - 1) << "one line: " << text;
    }
    std::remove(image.c_str());
    std::remove(messages.c_str());
}

}  // namespace
