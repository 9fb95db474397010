// The one writer: complete or not at all, an existing file (or one made
// while the file was written) kept with Existing::kRefuse, a symbolic link
// followed to the name it leads to, a name that holds no regular file (a
// folder, a FIFO, one made meanwhile) never replaced; the mode and owner cp
// gives; any valid name; file systems without hard links (through a seam);
// messages that stay one line.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "files/OutputFile.h"

namespace {

namespace fs = std::filesystem;

std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> Entries(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

using file_output::Existing;

// A fresh folder for one case.
fs::path FreshFolder(const std::string& what) {
    const fs::path dir =
        fs::path(::testing::TempDir()) / ("voxtrel_output_" + std::to_string(::getpid()) + what);
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// Runs `run` in a child process (whose umask it may set) and returns its
// exit status, or -1.
template <typename Run>
int InChild(Run run) {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(run());
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

}  // namespace

TEST(OutputFile, FollowsLinksAndReplacesOnlyFilesWithForce) {
    struct Case {
        const char* what;
        std::function<void(const fs::path& dir)> before;  // the names before the tool runs
        bool force;
        std::function<void(const fs::path& dir)> meanwhile;  // while the tool writes
        bool opens, publishes;
        const char* message;  // part of the error
        const char* out;      // what "out" is after: its contents, or "link", "folder" or "fifo"
        const char* target;   // what the link's target "target" holds after; nullptr: nothing
    };
    const auto file = [](const char* name, const char* text) {
        return [=](const fs::path& dir) { std::ofstream(dir / name) << text; };
    };
    const auto linkTo = [](bool targetExists) {
        return [=](const fs::path& dir) {
            if (targetExists) std::ofstream(dir / "target") << "target";
            fs::create_symlink("target", dir / "out");  // relative: read from its folder
        };
    };
    const auto folder = [](const fs::path& dir) { fs::create_directories(dir / "out" / "inside"); };
    const auto fifo = [](const fs::path& dir) { ASSERT_EQ(::mkfifo((dir / "out").c_str(), 0644), 0); };
    const auto loop = [](const fs::path& dir) {
        fs::create_symlink("out", dir / "target");
        fs::create_symlink("target", dir / "out");
    };
    const auto nothing = [](const fs::path&) {};
    const Case cases[] = {
        {"new name", nothing, false, nothing, true, true, "", "new image", nullptr},
        {"existing file", file("out", "old"), false, nothing, false, false, "exists; use --force", "old",
         nullptr},
        {"name made meanwhile", nothing, false, file("out", "theirs"), true, false, "exists; use --force",
         "theirs", nullptr},
        {"existing file, force", file("out", "old"), true, nothing, true, true, "", "new image", nullptr},
        {"link to a file", linkTo(true), false, nothing, false, false, "/target') exists; use --force",
         "link", "target"},
        {"link to a file, force", linkTo(true), true, nothing, true, true, "", "link", "new image"},
        {"dangling link", linkTo(false), false, nothing, true, true, "", "link", "new image"},
        {"link loop, force", loop, true, nothing, false, false, "Too many levels of symbolic links", "link",
         nullptr},
        {"folder, force", folder, true, nothing, false, false, "a folder, not a regular file", "folder",
         nullptr},
        {"FIFO, force", fifo, true, nothing, false, false, "a FIFO, not a regular file", "fifo", nullptr},
        {"folder made meanwhile, force", nothing, true, folder, true, false, "a folder, not a regular file",
         "folder", nullptr},
    };
    const fs::path dir = FreshFolder("");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir);
        fs::create_directories(dir);
        c.before(dir);
        const fs::path out = dir / "out";

        std::string error;
        {
            file_output::OutputFile output;
            ASSERT_EQ(output.Open(out.string(), c.force ? Existing::kReplace : Existing::kRefuse, &error),
                      c.opens)
                << error;
            if (c.opens) {
                ASSERT_TRUE(output.Write("new "));
                ASSERT_TRUE(output.Write("image"));
                c.meanwhile(dir);
                EXPECT_EQ(output.Publish(&error), c.publishes) << error;
            }
        }
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;

        const std::string after = c.out;
        if (after == "link") {
            EXPECT_TRUE(fs::is_symlink(out));
        } else if (after == "folder") {
            EXPECT_TRUE(fs::is_directory(out / "inside"));
        } else if (after == "fifo") {
            EXPECT_TRUE(fs::is_fifo(fs::symlink_status(out)));
        } else {
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(out)));
            EXPECT_EQ(ReadBytes(out), after);
        }
        if (c.target != nullptr) {
            EXPECT_EQ(ReadBytes(dir / "target"), c.target);
        }
        // No temporary file is left.
        for (const std::string& name : Entries(dir)) EXPECT_TRUE(name == "out" || name == "target") << name;
    }
    fs::remove_all(dir);
}

// As cp: a new file takes 0666 less the umask; a replaced one keeps its mode,
// and its owner and group where the process may set them (as root here, to
// nobody:nogroup). Each case runs in a child with its own umask.
TEST(OutputFile, NewFilesTakeTheUmaskAndReplacedFilesKeepTheirModeAndOwner) {
    struct Case {
        const char* what;
        mode_t umask;
        int oldMode;  // -1: no file at the name
        bool oldIsNobodys;
        Existing existing;
        mode_t mode;
    };
    const Case cases[] = {
        {"new, umask 022", 022, -1, false, Existing::kRefuse, 0644},
        {"new, umask 077", 077, -1, false, Existing::kRefuse, 0600},
        {"new, umask 027", 027, -1, false, Existing::kReplace, 0640},
        {"replacing a private file, umask 022", 022, 0600, false, Existing::kReplace, 0600},
        {"replacing an open file, umask 077", 077, 0664, false, Existing::kReplace, 0664},
        {"replacing nobody's 660 file", 022, 0660, true, Existing::kReplace, 0660},
    };
    const bool root = ::geteuid() == 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.oldIsNobodys && !root) continue;  // only root may give a file away
        const fs::path dir = FreshFolder("_mode");
        const fs::path out = dir / "out";
        if (c.oldMode >= 0) {
            std::ofstream(out) << "old";
            ASSERT_EQ(::chmod(out.c_str(), static_cast<mode_t>(c.oldMode)), 0);
            if (c.oldIsNobodys) {
                ASSERT_EQ(::chown(out.c_str(), 65534, 65534), 0);
            }
        }
        EXPECT_EQ(InChild([&] {
                      ::umask(c.umask);
                      return file_output::WriteWholeFile(out.string(), "new", c.existing) ? 0 : 1;
                  }),
                  0);
        EXPECT_EQ(ReadBytes(out), "new");
        struct stat info {};
        ASSERT_EQ(::stat(out.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, c.mode);
        EXPECT_EQ(info.st_uid, c.oldIsNobodys ? 65534u : ::geteuid());
        EXPECT_EQ(info.st_gid, c.oldIsNobodys ? 65534u : ::getegid());
        EXPECT_EQ(Entries(dir), std::vector<std::string>{"out"});
        fs::remove_all(dir);
    }
}

// Any name the system takes is written, whatever its length: the temporary
// file's name is short and says whose it is. A name the system refuses is
// refused with its reason, in one line.
TEST(OutputFile, AnyValidNameIsWrittenAndTheTemporaryNameIsShort) {
    const fs::path dir = FreshFolder("_names");
    for (const size_t length : {1, 200, 249, 255}) {
        for (const Existing existing : {Existing::kRefuse, Existing::kReplace}) {
            const fs::path out = dir / std::string(length, 'n');
            file_output::SetProgramName("voxtrel-test");
            file_output::OutputFile output;
            std::string error;
            ASSERT_TRUE(output.Open(out.string(), existing, &error)) << length << ": " << error;
            const std::vector<std::string> during = Entries(dir);
            ASSERT_EQ(during.size(), 1u);
            const std::string& temporary = during.front();
            EXPECT_TRUE(temporary.starts_with(".voxtrel-test-") && temporary.ends_with(".tmp")) << temporary;
            EXPECT_LE(temporary.size(), 32u);
            EXPECT_TRUE(output.Write("x"));
            EXPECT_TRUE(output.Publish(&error)) << length << ": " << error;
            EXPECT_EQ(ReadBytes(out), "x");
            EXPECT_EQ(Entries(dir), std::vector<std::string>{out.filename().string()});
            fs::remove(out);
        }
    }
    file_output::SetProgramName("voxtrel");
    // Too long for the system; a line feed in a name stays inside the quotes.
    const std::pair<std::string, std::string> refused[] = {
        {(dir / std::string(256, 'n')).string(), "File name too long"},
        {(dir / "new\nline" / "out").string(), "its folder '" + dir.string() + "/new\\nline' does not exist"},
    };
    for (const auto& [path, reason] : refused) {
        std::string error;
        EXPECT_FALSE(file_output::WriteWholeFile(path, "x", Existing::kReplace, &error));
        EXPECT_NE(error.find(reason), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
    EXPECT_EQ(file_output::Quoted(std::string("a\tb\x1b[0m\x7f", 8)), "'a\\tb\\x1b[0m\\x7f'");
    fs::remove_all(dir);
}

namespace {

// File systems without hard links (FAT, exFAT: link() gives EPERM), and
// without renameat2(RENAME_NOREPLACE) (exFAT through FUSE: EINVAL).
int gLinks = 0, gNoReplaceRenames = 0;
int LinkRefused(int, const char*, int, const char*, int) {
    ++gLinks;
    errno = EPERM;
    return -1;
}
int CountedLink(int from, const char* a, int to, const char* b, int flags) {
    ++gLinks;
    return ::linkat(from, a, to, b, flags);
}
int NoReplaceUnsupported(int from, const char* a, int to, const char* b, unsigned int flags) {
    if (flags & RENAME_NOREPLACE) {
        ++gNoReplaceRenames;
        errno = EINVAL;
        return -1;
    }
    return ::renameat2(from, a, to, b, flags);
}
int CountedRename(int from, const char* a, int to, const char* b, unsigned int flags) {
    if (flags & RENAME_NOREPLACE) ++gNoReplaceRenames;
    return ::renameat2(from, a, to, b, flags);
}

}  // namespace

// Without replacing (kRefuse), the name is taken by renameat2 with
// RENAME_NOREPLACE, else by link(), else by an exclusive create that the
// rename replaces; which one is found when the file is opened, so an existing
// name is refused before the work, and a name made meanwhile is kept.
TEST(OutputFile, PublishesWithoutReplacingOnFileSystemsWithoutHardLinks) {
    struct Case {
        const char* what;
        file_output::testing::SystemCalls calls;
        bool linkTried, noReplaceTried;
    };
    const Case cases[] = {
        {"this file system", {CountedLink, CountedRename, nullptr}, false, true},
        {"no RENAME_NOREPLACE (NFS)", {CountedLink, NoReplaceUnsupported, nullptr}, true, true},
        {"neither (exFAT through FUSE)", {LinkRefused, NoReplaceUnsupported, nullptr}, true, true},
        {"no hard links (FAT in the kernel)", {LinkRefused, CountedRename, nullptr}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path dir = FreshFolder("_publish");
        gLinks = gNoReplaceRenames = 0;
        file_output::testing::SetSystemCalls(&c.calls);
        std::string error;
        // A new name.
        EXPECT_TRUE(file_output::WriteWholeFile((dir / "new").string(), "new", Existing::kRefuse, &error))
            << error;
        EXPECT_EQ(ReadBytes(dir / "new"), "new");
        EXPECT_EQ(gLinks > 0, c.linkTried);
        EXPECT_EQ(gNoReplaceRenames > 0, c.noReplaceTried);
        // An existing name: refused when opened.
        file_output::OutputFile output;
        EXPECT_FALSE(output.Open((dir / "new").string(), Existing::kRefuse, &error));
        EXPECT_TRUE(output.FailedOnExistingName()) << error;
        // A name made while the file was written: kept.
        ASSERT_TRUE(output.Open((dir / "theirs").string(), Existing::kRefuse, &error)) << error;
        EXPECT_TRUE(output.Write("ours"));
        std::ofstream(dir / "theirs") << "theirs";
        EXPECT_FALSE(output.Publish(&error));
        EXPECT_NE(error.find("exists; use --force"), std::string::npos) << error;
        EXPECT_EQ(ReadBytes(dir / "theirs"), "theirs");
        // Replacing is a plain rename anywhere.
        EXPECT_TRUE(
            file_output::WriteWholeFile((dir / "theirs").string(), "ours", Existing::kReplace, &error));
        EXPECT_EQ(ReadBytes(dir / "theirs"), "ours");
        EXPECT_EQ(Entries(dir), (std::vector<std::string>{"new", "theirs"}));
        file_output::testing::SetSystemCalls(nullptr);
        fs::remove_all(dir);
    }
}

// A file that is one file under two names, or a name not yet made.
TEST(OutputFile, SameFileByDeviceAndInodeOrByName) {
    const fs::path dir = FreshFolder("_same");
    std::ofstream(dir / "a") << "a";
    std::ofstream(dir / "other") << "a";
    fs::create_hard_link(dir / "a", dir / "hard");
    fs::create_symlink("a", dir / "soft");
    const std::string a = (dir / "a").string();
    EXPECT_TRUE(file_output::SameFile(a, (dir / "hard").string()));
    EXPECT_TRUE(file_output::SameFile(a, (dir / "soft").string()));
    EXPECT_TRUE(file_output::SameFile(a, (dir / "." / "a").string()));
    EXPECT_FALSE(file_output::SameFile(a, (dir / "other").string()));
    EXPECT_FALSE(file_output::SameFile(a, (dir / "missing").string()));
    EXPECT_TRUE(file_output::SameFile((dir / "missing").string(),
                                      (dir / ".." / dir.filename() / "missing").string()));
    fs::remove_all(dir);
}
