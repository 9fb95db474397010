// The tools' outputs where cp would not write, or keeps what a file holds
// beside its bytes, run as programs as a user runs them: a dangling link is
// not written through (-o, and under a factory name for install); a link the
// kernel does not follow (fs.protected_symlinks) is not followed; another
// user's file in a sticky folder is refused at once, not after the render; a
// replaced file keeps its ACL and its extended attributes, through --force
// and through the plug-in's own SAVE.

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "KernelSetting.h"
#include "editor/EditorLayout.h"
#include "presets/PresetLibrary.h"
#include "presets/TempFolder.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

struct Result {
    int status = -1;  // exit status; 128 + N: ended by signal N
    std::string out, err;
    double seconds = 0;
};

// Runs `program` with `args` (as nobody:nogroup when asked; that needs root),
// with `environment` added to the test's own.
Result RunTool(const TempFolder& temp, const char* program, std::vector<std::string> args, bool asNobody,
               std::vector<std::string> environment = {}) {
    for (char** entry = environ; *entry != nullptr; ++entry) environment.push_back(*entry);
    std::vector<char*> argv{const_cast<char*>(program)}, envp;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string outPath = temp.Path("stdout"), errPath = temp.Path("stderr");
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int outFd = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        const int errFd = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (outFd < 0 || errFd < 0 || ::dup2(outFd, 1) < 0 || ::dup2(errFd, 2) < 0) ::_exit(126);
        if (asNobody && (::setgroups(0, nullptr) != 0 || ::setgid(kNogroup) != 0 || ::setuid(kNobody) != 0))
            ::_exit(125);
        ::execve(program, argv.data(), envp.data());
        ::_exit(127);
    }
    Result result;
    int raw = 0;
    if (pid > 0 && ::waitpid(pid, &raw, 0) == pid)
        result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    result.out = TempFolder::ReadFile(outPath);
    result.err = TempFolder::ReadFile(errPath);
    return result;
}

// Runs `command` in the shell; its exit status.
int Shell(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// What `path` is: "nothing", "link to X", or "file " and its first 64 bytes.
std::string Describe(const fs::path& path) {
    std::error_code error;
    const fs::file_status status = fs::symlink_status(path, error);
    if (error || !fs::exists(status)) return "nothing";
    if (fs::is_symlink(status)) return "link to " + fs::read_symlink(path, error).string();
    return "file " + TempFolder::ReadFile(path).substr(0, 64);
}

std::string FactoryFileName(int number) {
    return std::string(preset_library::FindPresetEntry(number)->menuText) + ".voxtrelpreset";
}

std::string ClickOn(int entry) {
    const editor_layout::Rect r =
        editor_layout::kControls[static_cast<size_t>(entry)].RectAt(editor_layout::Scale::Full);
    return std::to_string((r.left + r.right) / 2) + "," + std::to_string((r.top + r.bottom) / 2);
}

}  // namespace

// Refused in one line with exit status 1, before any work (well within 2 s,
// where the render would take 600 s), and nothing made or changed: not the
// dangling link's target, not the sticky folder's file, not the protected
// link's target.
TEST(ToolOutputs, WhatCpWouldNotWriteIsRefusedBeforeTheWork) {
    TempFolder temp;
    const bool root = ::geteuid() == 0;
    // Folders nobody may reach (mkdtemp makes them 0700).
    ASSERT_EQ(::chmod(temp.Path().c_str(), 0755), 0);
    const std::string dangling = temp.Path("dangling.wav"), missing = temp.Path("made-through-link.wav");
    fs::create_symlink("made-through-link.wav", dangling);
    // root's sticky folder open to all, with root's file that anyone may
    // write, and a link that nobody planted there, to root's file elsewhere.
    const std::string sticky = temp.Path("sticky"), shared = sticky + "/shared.wav";
    const std::string planted = sticky + "/planted.wav", rootsFile = temp.Path("roots.wav");
    fs::create_directory(sticky);
    ASSERT_EQ(::chmod(sticky.c_str(), 01777), 0);
    temp.Write("sticky/shared.wav", "root's");
    ASSERT_EQ(::chmod(shared.c_str(), 0666), 0);
    temp.Write("roots.wav", "root's");
    if (root) {
        ASSERT_EQ(RunTool(temp, "/bin/ln", {"-s", rootsFile, planted}, true).status, 0);
    }

    struct Case {
        const char* what;
        std::vector<std::string> args;
        bool asNobody;
        std::string message;
        std::vector<std::pair<std::string, std::string>> after;  // path, as Describe gives it
        bool protectedLinks = false;                             // run with fs.protected_symlinks=1
    };
    const std::string danglingMessage =
        "voxtrel-render: cannot write '" + dangling +
        "': it is a symbolic link to 'made-through-link.wav', which does not exist\n";
    std::vector<Case> cases = {
        {"-o a dangling link",
         {"-o", dangling, "--seconds", "600"},
         false,
         danglingMessage,
         {{dangling, "link to made-through-link.wav"}, {missing, "nothing"}}},
        {"-o a dangling link, --force",
         {"-o", dangling, "--seconds", "600", "--force"},
         false,
         danglingMessage,
         {{dangling, "link to made-through-link.wav"}, {missing, "nothing"}}},
    };
    if (root) {
        cases.push_back({"nobody: --force over root's 0666 file in root's sticky folder",
                         {"-o", shared, "--seconds", "600", "--force"},
                         true,
                         "voxtrel-render: cannot write '" + shared +
                             "': another user's file in the sticky folder '" + sticky +
                             "', where only its owner or the folder's may replace it\n",
                         {{shared, "file root's"}}});
    }
    if (root) {
        cases.push_back({"root: --force through nobody's link in a sticky folder open to all",
                         {"-o", planted, "--seconds", "600", "--force"},
                         false,
                         "voxtrel-render: cannot write '" + planted +
                             "': Permission denied: the system follows no symbolic link that another user "
                             "made in a sticky folder open to all\n",
                         {{planted, "link to " + rootsFile}, {rootsFile, "file root's"}},
                         true});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Set for this case alone, and put back after it.
        KernelSetting protectedLinks("/proc/sys/fs/protected_symlinks");
        if (c.protectedLinks && !protectedLinks.Set("1")) {
            std::printf("not run (fs.protected_symlinks cannot be set here): %s\n", c.what);
            continue;
        }
        const Result r = RunTool(temp, VOXTREL_RENDER_BINARY, c.args, c.asNobody);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(r.err, c.message);
        EXPECT_EQ(r.out, "");
        EXPECT_LT(r.seconds, 2.0);
        for (const auto& [path, description] : c.after) EXPECT_EQ(Describe(path), description) << path;
    }
    for (const auto& entry : fs::directory_iterator(sticky))
        EXPECT_FALSE(entry.path().filename().string().ends_with(".tmp")) << entry.path();
}

// A dangling link under a factory name in the library is named and skipped,
// with exit status 1; nothing is written through it, and the rest installs.
TEST(ToolOutputs, InstallWritesNothingThroughADanglingLink) {
    TempFolder temp;
    const std::string factory = temp.Path("home/Documents/TulkAudio/Voxtrel/Presets/Factory");
    fs::create_directories(factory);
    const std::string link = factory + "/" + FactoryFileName(1), outside = temp.Path("outside.voxtrelpreset");
    fs::create_symlink(outside, link);
    const Result r = RunTool(temp, VOXTREL_FACTORY_BINARY, {"install", VOXTREL_FACTORY_DIR}, false,
                             {"HOME=" + temp.Path("home"), "XDG_CONFIG_HOME="});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "voxtrel-factory: cannot write '" + link + "': it is a symbolic link to '" + outside +
                         "', which does not exist\n");
    EXPECT_NE(r.out.find("133 installed, 0 already there (kept), 1 not installed (see above)"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(Describe(link), "link to " + outside);
    EXPECT_EQ(Describe(outside), "nothing");
    EXPECT_EQ(Describe(factory + "/" + FactoryFileName(2)).substr(0, 5), "file ");
}

// A file replaced by --force, or by the plug-in's SAVE (through the editor
// of voxtrel-editor-snapshot), keeps its ACL entry for nobody and its user.*
// attribute, as cp keeps them.
TEST(ToolOutputs, ReplacedFilesKeepTheirAclAndAttributes) {
    if (Shell("command -v setfacl >/dev/null && command -v getfacl >/dev/null") != 0)
        GTEST_SKIP() << "no setfacl or getfacl (the acl package)";
    TempFolder temp;
    const std::string wav = temp.Write("shared.wav", "old"),
                      preset = temp.Write("Shared.voxtrelpreset", "old");
    const std::string png = temp.Path("editor.png");
    struct Case {
        const char* what;
        const char* program;
        std::vector<std::string> args;
        std::string file;
    };
    const Case cases[] = {
        {"voxtrel-render --force", VOXTREL_RENDER_BINARY, {"-o", wav, "--seconds", "0.05", "--force"}, wav},
        {"the plug-in's SAVE",
         VOXTREL_SNAPSHOT_BINARY,
         {"-o", png, "--click", ClickOn(editor_layout::kPresetSaveSelector), "--file", preset},
         preset},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(Shell("setfacl -m u:nobody:rw '" + c.file + "'"), 0);
        ASSERT_EQ(::setxattr(c.file.c_str(), "user.origin", "by hand", 7, 0), 0);
        const std::string getfacl = "getfacl -cp '" + c.file + "' > '" + temp.Path("acl") + "'";
        ASSERT_EQ(Shell(getfacl), 0);
        const std::string aclBefore = temp.Read("acl");
        ASSERT_NE(aclBefore.find("user:nobody:rw-"), std::string::npos) << aclBefore;

        const Result r = RunTool(temp, c.program, c.args, false);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(TempFolder::ReadFile(c.file), "old");
        ASSERT_EQ(Shell(getfacl), 0);
        EXPECT_EQ(temp.Read("acl"), aclBefore);
        char value[32] = {};
        EXPECT_EQ(::getxattr(c.file.c_str(), "user.origin", value, sizeof value), 7);
        EXPECT_STREQ(value, "by hand");
    }
}
