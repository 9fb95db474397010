// The desktop file dialog runner, driven through a stand-in dialog program put
// first (or alone) on PATH: it records the arguments it was given and answers
// what the test tells it to.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "framework/graphics/x11/FileDialogRunner.h"
#include "xvfb/StandInDialog.h"

namespace {

// Polls as the editor's tick does until the dialog is no longer running; a
// bound, not a timing: a stand-in answers within milliseconds.
FileDialogState PollUntilDone(FileDialogRunner& runner) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (runner.Poll() == FileDialogState::kRunning && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return runner.State();
}

// Whether a process of the group still runs (zombies waiting for the system
// to reap them have ended and do not count).
bool ProcessGroupAlive(pid_t group) {
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc")) {
        std::ifstream in(entry.path() / "stat");
        std::string stat;
        if (!std::getline(in, stat)) continue;
        const size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields(stat.substr(close + 1));
        char state = 0;
        long parent = 0, processGroup = 0;
        fields >> state >> parent >> processGroup;
        if (processGroup == group && state != 'Z' && state != 'X') return true;
    }
    return false;
}

// The group was sent SIGKILL; a member that the system has not scheduled since
// still shows as running for a moment on a loaded machine.
bool ProcessGroupEnds(pid_t group) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (ProcessGroupAlive(group)) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace

TEST(FileDialogArguments, EachToolGetsModeFolderFilterAndName) {
    struct Case {
        FileDialogTool tool;
        FileDialogRequest request;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {FileDialogTool::kZenity,
         {FileDialogKind::kOpen, "/home/u/Presets", "voxtrelpreset", "", "", 0},
         {"zenity", "--file-selection", "--title=Open File", "--filename=/home/u/Presets/",
          "--file-filter=*.voxtrelpreset | *.voxtrelpreset"}},
        // An absolute remembered path stands for itself; the parent window makes
        // the dialog belong to the editor.
        {FileDialogTool::kZenity,
         {FileDialogKind::kSave, "/home/u/Presets", "voxtrelscene", "/home/u/other/My Scene.voxtrelscene", "",
          0x2a00007},
         {"zenity", "--file-selection", "--title=Save File", "--save", "--confirm-overwrite",
          "--filename=/home/u/other/My Scene.voxtrelscene", "--file-filter=*.voxtrelscene | *.voxtrelscene",
          "--attach=44040199"}},
        // A bare remembered name goes into the folder.
        // kdialog takes the start and the filter as positional arguments, after
        // "--": a start beginning with '-' is not an option.
        {FileDialogTool::kKDialog,
         {FileDialogKind::kSave, "/home/u/Presets/", "voxtrelpreset", "Bass 1", "Save preset", 7},
         {"kdialog", "--title", "Save preset", "--attach", "7", "--getsavefilename", "--",
          "/home/u/Presets/Bass 1", "*.voxtrelpreset|*.voxtrelpreset"}},
        {FileDialogTool::kKDialog,
         {FileDialogKind::kOpen, "", "", "", "", 0},
         {"kdialog", "--title", "Open File", "--getopenfilename", "--", "."}},
        {FileDialogTool::kKDialog,
         {FileDialogKind::kOpen, "-rf/Presets", "voxtrelpreset", "", "", 0},
         {"kdialog", "--title", "Open File", "--getopenfilename", "--", "-rf/Presets/",
          "*.voxtrelpreset|*.voxtrelpreset"}},
        {FileDialogTool::kZenity,
         {FileDialogKind::kOpen, "-rf/Presets", "", "", "", 0},
         {"zenity", "--file-selection", "--title=Open File", "--filename=-rf/Presets/"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FileDialogRunner::BuildArguments(c.tool, c.request), c.expected) << c.expected[0];
}

// Odd names travel as single arguments and come back byte for byte: no shell
// sees them, so quotes, `$(...)`, semicolons and newlines are only characters.
TEST(FileDialogRunner, OddNamesPassUnchangedBothWays) {
    StandInDialog standIn;
    const std::string folder = standIn.Dir().string() + "/My \"Sounds\" $(touch pwned); `id` 'x'";
    const std::string chosen = folder + "/Bäss – Größe 1\nsecond line.voxtrelpreset";
    standIn.Answer(chosen + "\n", 0);

    FileDialogRunner runner;
    FileDialogRequest request;
    request.kind = FileDialogKind::kOpen;
    request.folder = folder;
    request.extension = "voxtrelpreset";
    request.initialName = "-rf *";
    ASSERT_TRUE(runner.Start(request));
    ASSERT_EQ(PollUntilDone(runner), FileDialogState::kChosen);
    EXPECT_EQ(runner.Path(), chosen);

    const std::vector<std::string> args = standIn.Arguments();
    ASSERT_EQ(args.size(), 4u);
    EXPECT_EQ(args[2], "--filename=" + folder + "/-rf *");
    EXPECT_FALSE(fs::exists(fs::current_path() / "pwned"));
    EXPECT_FALSE(fs::exists(standIn.Dir() / "pwned"));
}

TEST(FileDialogRunner, CancelFailureAndUnusableAnswersDeliverNothing) {
    struct Case {
        const char* what;
        std::string answer;
        int exitCode;
    };
    const std::vector<Case> cases = {
        {"cancel", "", 1},
        {"tool error", "/tmp/x.voxtrelpreset\n", 255},
        {"empty answer", "\n", 0},
        {"relative path", "x.voxtrelpreset\n", 0},
        {"zero byte", std::string("/tmp/a\0b", 8) + "\n", 0},
        {"answer too long", "/" + std::string(FileDialogRunner::kMaxAnswerBytes + 10, 'a') + "\n", 0},
    };
    StandInDialog standIn;
    FileDialogRunner runner;
    for (const Case& c : cases) {
        standIn.Answer(c.answer, c.exitCode);
        ASSERT_TRUE(runner.Start({FileDialogKind::kOpen, "/tmp", "voxtrelpreset", "", "", 0})) << c.what;
        EXPECT_EQ(PollUntilDone(runner), FileDialogState::kCancelled) << c.what;
        EXPECT_EQ(runner.Path(), "") << c.what;
    }
}

TEST(FileDialogRunner, SaveAddsTheDefaultExtensionOnlyWhereTheNameHasNone) {
    StandInDialog standIn;
    FileDialogRunner runner;
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/tmp/d.ir/Lead", "/tmp/d.ir/Lead.voxtrelpreset"},
        {"/tmp/Lead.voxtrelpreset", "/tmp/Lead.voxtrelpreset"},
        {"/tmp/Lead.txt", "/tmp/Lead.txt"},
    };
    for (const auto& [answer, expected] : cases) {
        standIn.Answer(answer + "\n", 0);
        ASSERT_TRUE(runner.Start({FileDialogKind::kSave, "/tmp", "voxtrelpreset", "", "", 0}));
        ASSERT_EQ(PollUntilDone(runner), FileDialogState::kChosen);
        EXPECT_EQ(runner.Path(), expected);
    }
    // An open dialog takes the file exactly as chosen.
    standIn.Answer("/tmp/d.ir/Lead\n", 0);
    ASSERT_TRUE(runner.Start({FileDialogKind::kOpen, "/tmp", "voxtrelpreset", "", "", 0}));
    ASSERT_EQ(PollUntilDone(runner), FileDialogState::kChosen);
    EXPECT_EQ(runner.Path(), "/tmp/d.ir/Lead");
}

TEST(FileDialogRunner, KDialogServesWhenZenityIsMissing) {
    StandInDialog standIn("kdialog");
    standIn.Answer("/tmp/Scene.voxtrelscene\n", 0);
    FileDialogRunner runner;
    ASSERT_TRUE(runner.Start({FileDialogKind::kOpen, "/tmp", "voxtrelscene", "", "", 0}));
    ASSERT_EQ(PollUntilDone(runner), FileDialogState::kChosen);
    EXPECT_EQ(runner.Path(), "/tmp/Scene.voxtrelscene");
    const std::vector<std::string> args = standIn.Arguments();
    ASSERT_GE(args.size(), 2u);
    EXPECT_EQ(args[args.size() - 2], "/tmp/");
}

// Without either tool the runner says so at once. A tool in the current folder
// or under a relative PATH entry is never run.
TEST(FileDialogRunner, MissingToolIsReportedAndNothingRuns) {
    StandInDialog standIn(nullptr);
    const fs::path savedCwd = fs::current_path();
    {
        StandInDialog elsewhere;  // a real-looking zenity, reachable only relatively
        fs::current_path(elsewhere.Bin());
        setenv("PATH", (std::string(":.:bin:") + standIn.Bin().string()).c_str(), 1);
        FileDialogRunner runner;
        EXPECT_FALSE(runner.Start({FileDialogKind::kOpen, "/tmp", "voxtrelpreset", "", "", 0}));
        EXPECT_EQ(runner.State(), FileDialogState::kUnavailable);
        EXPECT_EQ(runner.Message(), FileDialogRunner::kNoToolMessage);
        EXPECT_EQ(runner.ProcessId(), -1);
        EXPECT_EQ(runner.Poll(), FileDialogState::kUnavailable);
        EXPECT_FALSE(fs::exists(elsewhere.Dir() / "args"));
        fs::current_path(savedCwd);
    }
}

// Start returns while the user still decides; Cancel (the editor closing) and
// the destructor end the dialog and everything it started.
TEST(FileDialogRunner, NeverWaitsForTheUserAndLeavesNoProcessBehind) {
    StandInDialog standIn;
    standIn.Hold();
    standIn.Answer("/tmp/late.voxtrelpreset\n", 0);

    FileDialogRunner runner;
    ASSERT_TRUE(runner.Start({FileDialogKind::kOpen, "/tmp", "voxtrelpreset", "", "", 0}));
    const pid_t first = runner.ProcessId();
    ASSERT_GT(first, 0);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(runner.Poll(), FileDialogState::kRunning);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    runner.Cancel();
    EXPECT_EQ(runner.State(), FileDialogState::kCancelled);
    EXPECT_EQ(runner.Path(), "");
    EXPECT_TRUE(ProcessGroupEnds(first));

    // A new dialog replaces one still open.
    ASSERT_TRUE(runner.Start({FileDialogKind::kOpen, "/tmp", "voxtrelpreset", "", "", 0}));
    const pid_t second = runner.ProcessId();
    ASSERT_TRUE(runner.Start({FileDialogKind::kOpen, "/tmp", "voxtrelpreset", "", "", 0}));
    EXPECT_TRUE(ProcessGroupEnds(second));
    runner.Cancel();
    pid_t fourth = -1;
    {
        FileDialogRunner destroyed;
        ASSERT_TRUE(destroyed.Start({FileDialogKind::kOpen, "/tmp", "voxtrelpreset", "", "", 0}));
        fourth = destroyed.ProcessId();
    }
    EXPECT_TRUE(ProcessGroupEnds(fourth));

    // Once the user decides, the answer arrives through Poll.
    fs::remove(standIn.Dir() / "hold");
    ASSERT_TRUE(runner.Start({FileDialogKind::kOpen, "/tmp", "voxtrelpreset", "", "", 0}));
    EXPECT_EQ(PollUntilDone(runner), FileDialogState::kChosen);
    EXPECT_EQ(runner.Path(), "/tmp/late.voxtrelpreset");
}

// A host that ignores SIGCHLD has its children reaped by the system; the
// answer on the pipe still decides.
TEST(FileDialogRunner, WorksInAHostThatIgnoresChildSignals) {
    StandInDialog standIn;
    standIn.Answer("/tmp/ignored.voxtrelpreset\n", 0);
    struct sigaction previous {};
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGCHLD, &ignore, &previous);
    FileDialogRunner runner;
    const bool started = runner.Start({FileDialogKind::kOpen, "/tmp", "voxtrelpreset", "", "", 0});
    const FileDialogState state = started ? PollUntilDone(runner) : runner.State();
    sigaction(SIGCHLD, &previous, nullptr);
    ASSERT_TRUE(started);
    EXPECT_EQ(state, FileDialogState::kChosen);
    EXPECT_EQ(runner.Path(), "/tmp/ignored.voxtrelpreset");
}
