// The one writer: complete or not at all, an existing file (or one made
// while the file was written) kept with Existing::kRefuse, a symbolic link
// followed to the name it leads to where the kernel follows it, never a
// dangling one, a name that holds no regular file (a folder, a FIFO, one
// made meanwhile) never replaced; the mode, owner, ACL and attributes cp
// gives, and nothing shown to others on the way; a file a sticky folder keeps
// refused before the work; any valid name; file systems without hard links
// (through a seam); messages that stay one line.

#include <acl/libacl.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "KernelSetting.h"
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

constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

// Runs `run` in a child process as nobody:nogroup (which needs root) and
// returns its exit status, or -1.
template <typename Run>
int AsNobody(Run run) {
    return InChild([&] {
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNogroup) != 0 || ::setuid(kNobody) != 0) return 125;
        return run();
    });
}

// Whether nobody may open `path` for reading.
bool NobodyReads(const fs::path& path) {
    return AsNobody([&] {
               const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
               if (fd < 0) return 1;
               ::close(fd);
               return 0;
           }) == 0;
}

// An ACL of `path` as text ("user::rw-,user:nobody:rw-,group::r--,..."); ""
// when it cannot be read.
std::string AclText(const fs::path& path, acl_type_t type = ACL_TYPE_ACCESS) {
    const acl_t acl = ::acl_get_file(path.c_str(), type);
    if (acl == nullptr) return "";
    char* text = ::acl_to_any_text(acl, nullptr, ',', 0);
    const std::string result = text != nullptr ? text : "";
    ::acl_free(text);
    ::acl_free(acl);
    return result;
}

bool SetAcl(const fs::path& path, const char* text, acl_type_t type = ACL_TYPE_ACCESS) {
    const acl_t acl = ::acl_from_text(text);
    if (acl == nullptr) return false;
    const bool set = ::acl_set_file(path.c_str(), type, acl) == 0;
    ::acl_free(acl);
    return set;
}

// An extended attribute's value; "(none)" when the file has none by that name.
std::string AttributeOf(const fs::path& path, const char* name) {
    char value[256];
    const ssize_t n = ::getxattr(path.c_str(), name, value, sizeof value);
    return n < 0 ? "(none)" : std::string(value, static_cast<size_t>(n));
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
    const auto hardLink = [](const fs::path& dir) {
        std::ofstream(dir / "out") << "old";
        fs::create_hard_link(dir / "out", dir / "target");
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
        // As cp: nothing is written through a link that leads nowhere.
        {"dangling link", linkTo(false), false, nothing, false, false,
         "it is a symbolic link to 'target', which does not exist", "link", nullptr},
        {"dangling link, force", linkTo(false), true, nothing, false, false,
         "it is a symbolic link to 'target', which does not exist", "link", nullptr},
        // A hard link: the name gets a new file; the other name keeps the old.
        {"hard link, force", hardLink, true, nothing, true, true, "", "new image", "old"},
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

namespace {

// The folder whose temporary files the seams below look at, and what they saw.
fs::path gWatchedFolder;
int gLooks = 0;
bool gSeenOpen = false;

// Looks at the temporary file while it is written or given its mode: its
// mode grants no one else anything, and another user (nobody, when the test
// runs as root) cannot open it for reading, which would let them read its
// bytes later through the descriptor.
void LookAtTemporaryFile(int fd) {
    ++gLooks;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || (info.st_mode & 077) != 0) gSeenOpen = true;
    if (::geteuid() != 0) return;
    const int opened = AsNobody([] {
        int count = 0;
        for (const auto& entry : fs::directory_iterator(gWatchedFolder)) {
            if (!entry.path().filename().string().ends_with(".tmp")) continue;
            const int other = ::open(entry.path().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            if (other >= 0) {
                ++count;
                ::close(other);
            }
        }
        return count;
    });
    if (opened != 0) gSeenOpen = true;
}
ssize_t LookedAtWrite(int fd, const void* data, size_t size) {
    LookAtTemporaryFile(fd);
    return ::write(fd, data, size);
}
// Mode and owner changes that take their time, as on a slow file system:
// the file is looked at before and while they wait.
int SlowChmod(int fd, mode_t mode) {
    LookAtTemporaryFile(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    LookAtTemporaryFile(fd);
    return ::fchmod(fd, mode);
}
int SlowChown(int fd, uid_t owner, gid_t group) {
    LookAtTemporaryFile(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return ::fchown(fd, owner, group);
}

}  // namespace

// Until its last write is done the temporary file grants nothing to anyone
// but its owner, whatever the umask or the folder's default ACL: another
// user who opened it on the way could read the private bytes through that
// descriptor later. Each case ends in a 0600 file.
TEST(OutputFile, TheTemporaryFileGrantsNothingToOthersUntilItsLastWrite) {
    struct Case {
        const char* what;
        mode_t umask;
        bool replacing;         // a 0600 file at the name, else none
        const char* folderAcl;  // the folder's default ACL, or none
    };
    const Case cases[] = {
        {"replacing a 0600 file, umask 022", 022, true, nullptr},
        {"a new file, umask 077", 077, false, nullptr},
        {"replacing a 0600 file where the folder's default ACL grants nobody", 022, true,
         "u::rwx,u:nobody:rw-,g::r-x,m::rwx,o::r-x"},
    };
    const file_output::testing::SystemCalls slow{nullptr, nullptr, LookedAtWrite, SlowChmod, SlowChown};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path dir = FreshFolder("_private");
        const fs::path out = dir / "private";
        if (c.replacing) {
            std::ofstream(out) << "old";
            ASSERT_EQ(::chmod(out.c_str(), 0600), 0);
        }
        if (c.folderAcl != nullptr) {
            ASSERT_TRUE(SetAcl(dir, c.folderAcl, ACL_TYPE_DEFAULT));
        }
        gWatchedFolder = dir;
        const int status = InChild([&] {
            ::umask(c.umask);
            gLooks = 0;
            gSeenOpen = false;
            file_output::testing::SetSystemCalls(&slow);
            const bool written =
                file_output::WriteWholeFile(out.string(), "private bytes", Existing::kReplace);
            file_output::testing::SetSystemCalls(nullptr);
            if (!written) return 1;
            if (gLooks == 0) return 2;
            return gSeenOpen ? 3 : 0;
        });
        EXPECT_EQ(status, 0) << "1: not written, 2: never looked at, 3: open to others on the way";
        EXPECT_EQ(ReadBytes(out), "private bytes");
        struct stat info {};
        ASSERT_EQ(::stat(out.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0600u);
        if (::geteuid() == 0) {
            EXPECT_FALSE(NobodyReads(out));
        }
        fs::remove_all(dir);
    }
}

// As cp and sed -i: a replaced file's access ACL and extended attributes
// carry over (user.*, and security.* and trusted.* where the writer may set
// them), so access neither widens nor narrows; the folder's default ACL is
// for new files only.
TEST(OutputFile, ReplacingKeepsTheAccessAclAndExtendedAttributes) {
    struct Case {
        const char* what;
        const char* folderAcl;  // the folder's default ACL, or none
        const char* fileAcl;    // the replaced file's access ACL, or none (0640)
        bool nobodyReads;       // after the replacement
        bool asNobody;          // the writer is nobody, in nobody's folder
    };
    const Case cases[] = {
        {"an entry that grants nobody", nullptr, "u::rw-,u:nobody:rw-,g::r--,m::rw-,o::---", true, false},
        {"an entry that denies nobody, where the folder's default ACL grants it",
         "u::rwx,u:nobody:rw-,g::r-x,m::rwx,o::r-x", "u::rw-,u:nobody:---,g::r--,m::r--,o::r--", false,
         false},
        {"no ACL, where the folder's default ACL grants nobody", "u::rwx,u:nobody:rw-,g::r-x,m::rwx,o::---",
         nullptr, false, false},
        {"an entry that grants root, written by nobody", nullptr, "u::rw-,u:root:r--,g::r--,m::r--,o::---",
         true, true},
    };
    const bool root = ::geteuid() == 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.asNobody && !root) continue;
        const fs::path dir = FreshFolder("_acl");
        const fs::path out = dir / "shared";
        std::ofstream(out) << "old";
        ASSERT_EQ(::chmod(out.c_str(), 0640), 0);
        if (c.fileAcl != nullptr) {
            ASSERT_TRUE(SetAcl(out, c.fileAcl));
        }
        if (c.folderAcl != nullptr) {
            ASSERT_TRUE(SetAcl(dir, c.folderAcl, ACL_TYPE_DEFAULT));
        }
        const std::string origin = "made by hand";
        ASSERT_EQ(::setxattr(out.c_str(), "user.origin", origin.data(), origin.size(), 0), 0);
        if (root) {
            ASSERT_EQ(::setxattr(out.c_str(), "security.voxtrel", "label", 5, 0), 0);
            ASSERT_EQ(::setxattr(out.c_str(), "trusted.voxtrel", "mark", 4, 0), 0);
        }
        if (c.asNobody) {
            ASSERT_EQ(::chown(dir.c_str(), kNobody, kNogroup), 0);
            ASSERT_EQ(::chown(out.c_str(), kNobody, kNogroup), 0);
        }
        const std::string aclBefore = AclText(out);
        struct stat before {};
        ASSERT_EQ(::stat(out.c_str(), &before), 0);

        const auto write = [&] {
            std::string error;
            const bool written = file_output::WriteWholeFile(out.string(), "new", Existing::kReplace, &error);
            if (!written) std::fprintf(stderr, "%s\n", error.c_str());
            return written ? 0 : 1;
        };
        EXPECT_EQ(c.asNobody ? AsNobody(write) : write(), 0);
        EXPECT_EQ(ReadBytes(out), "new");
        EXPECT_EQ(AclText(out), aclBefore);
        struct stat after {};
        ASSERT_EQ(::stat(out.c_str(), &after), 0);
        EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_EQ(AttributeOf(out, "user.origin"), origin);
        if (root) {
            // Only a writer that may set them keeps them (CAP_SYS_ADMIN).
            EXPECT_EQ(AttributeOf(out, "security.voxtrel"), c.asNobody ? "(none)" : "label");
            EXPECT_EQ(AttributeOf(out, "trusted.voxtrel"), c.asNobody ? "(none)" : "mark");
            EXPECT_EQ(NobodyReads(out), c.nobodyReads);
        }
        EXPECT_EQ(Entries(dir), std::vector<std::string>{"shared"});
        fs::remove_all(dir);
    }
}

// A new file is what the system makes of a plain create there, as before the
// temporary file was made private: 0666 less the umask, or the folder's
// default ACL, and a setgid folder's group.
TEST(OutputFile, ANewFileGetsWhatACreateGetsInItsFolder) {
    struct Case {
        const char* what;
        mode_t umask;
        const char* folderAcl;  // the folder's default ACL, or none
        bool setgidFolder;      // a setgid folder of group nogroup (root only)
    };
    const Case cases[] = {
        {"umask 027", 027, nullptr, false},
        {"a default ACL that grants nobody", 077, "u::rwx,u:nobody:rw-,g::r-x,m::rwx,o::r--", false},
        {"a default ACL of the mode's entries alone", 022, "u::rw-,g::---,o::---", false},
        {"a setgid folder", 022, nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.setgidFolder && ::geteuid() != 0) continue;
        const fs::path dir = FreshFolder("_new");
        if (c.folderAcl != nullptr) {
            ASSERT_TRUE(SetAcl(dir, c.folderAcl, ACL_TYPE_DEFAULT));
        }
        if (c.setgidFolder) {
            ASSERT_EQ(::chown(dir.c_str(), 0, kNogroup), 0);
            ASSERT_EQ(::chmod(dir.c_str(), 02775), 0);
        }
        const fs::path out = dir / "written", plain = dir / "created";
        EXPECT_EQ(InChild([&] {
                      ::umask(c.umask);
                      const int fd = ::open(plain.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
                      if (fd < 0) return 2;
                      ::close(fd);
                      return file_output::WriteWholeFile(out.string(), "new", Existing::kRefuse) ? 0 : 1;
                  }),
                  0);
        struct stat written {
        }, created{};
        ASSERT_EQ(::stat(out.c_str(), &written), 0);
        ASSERT_EQ(::stat(plain.c_str(), &created), 0);
        EXPECT_EQ(written.st_mode & 07777, created.st_mode & 07777);
        EXPECT_EQ(written.st_gid, created.st_gid);
        EXPECT_EQ(AclText(out), AclText(plain));
        EXPECT_EQ(Entries(dir), (std::vector<std::string>{"created", "written"}));
        fs::remove_all(dir);
    }
}

// Set-user-ID and set-group-ID bits stay with the owner and group they were
// set under, as cp -p keeps them: kept when the replacement keeps both (even
// for a writer that is not root, whose writes would clear them), cleared when
// either could not be kept. As root, writing as root or as nobody in nobody's
// folder.
TEST(OutputFile, SetIdBitsStayOnlyWithTheirOwnerAndGroup) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files away and to write as nobody";
    struct Case {
        const char* what;
        uid_t owner;
        gid_t group;
        mode_t mode;
        bool asNobody;
        mode_t modeAfter;
        gid_t groupAfter;
    };
    const Case cases[] = {
        {"root keeps nobody's set-id file", kNobody, kNogroup, 06755, false, 06755, kNogroup},
        {"nobody's own set-user-ID file", kNobody, kNogroup, 04755, true, 04755, kNogroup},
        {"nobody's own set-group-ID file", kNobody, kNogroup, 02775, true, 02775, kNogroup},
        {"root's set-user-ID file that nobody may write", 0, 0, 04766, true, 0766, kNogroup},
        {"nobody's file of a group it is not in", kNobody, 0, 02775, true, 0775, kNogroup},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path dir = FreshFolder("_setid");
        ASSERT_EQ(::chown(dir.c_str(), kNobody, kNogroup), 0);
        const fs::path out = dir / "program";
        std::ofstream(out) << "old";
        ASSERT_EQ(::chown(out.c_str(), c.owner, c.group), 0);
        ASSERT_EQ(::chmod(out.c_str(), c.mode), 0);
        const auto write = [&] {
            return file_output::WriteWholeFile(out.string(), "new program", Existing::kReplace) ? 0 : 1;
        };
        EXPECT_EQ(c.asNobody ? AsNobody(write) : write(), 0);
        EXPECT_EQ(ReadBytes(out), "new program");
        struct stat after {};
        ASSERT_EQ(::stat(out.c_str(), &after), 0);
        EXPECT_EQ(after.st_mode & 07777, c.modeAfter);
        EXPECT_EQ(after.st_uid, c.asNobody ? kNobody : c.owner);
        EXPECT_EQ(after.st_gid, c.groupAfter);
        fs::remove_all(dir);
    }
}

// Links are followed by the kernel's own rules: with fs.protected_symlinks
// set, root does not follow a link that nobody left in a sticky
// world-writable folder, and so does not replace what it leads to (cp is
// refused there too); without it, the link is followed.
TEST(OutputFile, FollowsLinksOnlyWhereTheKernelFollowsThem) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to write as nobody";
    KernelSetting protectedLinks("/proc/sys/fs/protected_symlinks");
    const fs::path dir = FreshFolder("_protected");
    const fs::path shared = dir / "shared", target = dir / "root-only";
    fs::create_directory(shared);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    const fs::path link = shared / "planted";
    ASSERT_EQ(AsNobody([&] { return ::symlink(target.c_str(), link.c_str()) == 0 ? 0 : 1; }), 0);
    struct Case {
        const char* value;  // fs.protected_symlinks
        bool written;
        const char* message;
    };
    const Case cases[] = {
        {"1", false, "Permission denied: the system follows no symbolic link that another user made"},
        {"0", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("fs.protected_symlinks=") + c.value);
        if (!protectedLinks.Set(c.value)) GTEST_SKIP() << "fs.protected_symlinks cannot be set here";
        std::ofstream(target) << "root's";
        std::string error;
        EXPECT_EQ(file_output::WriteWholeFile(link.string(), "nobody's", Existing::kReplace, &error),
                  c.written)
            << error;
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        EXPECT_EQ(ReadBytes(target), c.written ? "nobody's" : "root's");
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(Entries(shared), std::vector<std::string>{"planted"});
    }
    fs::remove_all(dir);
}

// In a sticky folder only a file's owner, the folder's owner or root may
// rename over a file: anyone else is refused when the file is opened, with
// the reason, not after the work, and the file stays as it was.
TEST(OutputFile, AFileTheStickyFolderKeepsIsRefusedBeforeTheWork) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to write as nobody";
    struct Case {
        const char* what;
        uid_t folderOwner, fileOwner;
        bool asNobody;
        bool opens;
    };
    const Case cases[] = {
        {"nobody over root's 0666 file in root's folder", 0, 0, true, false},
        {"nobody over its own file in root's folder", 0, kNobody, true, true},
        {"nobody over root's 0666 file in its own folder", kNobody, 0, true, true},
        {"root over nobody's file in nobody's folder", kNobody, kNobody, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path dir = FreshFolder("_sticky");
        const fs::path out = dir / "shared.wav";
        ASSERT_EQ(::chown(dir.c_str(), c.folderOwner, c.folderOwner), 0);
        ASSERT_EQ(::chmod(dir.c_str(), 01777), 0);
        std::ofstream(out) << "old";
        ASSERT_EQ(::chown(out.c_str(), c.fileOwner, c.fileOwner), 0);
        ASSERT_EQ(::chmod(out.c_str(), 0666), 0);
        const auto write = [&] {
            file_output::OutputFile output;
            std::string error;
            if (!output.Open(out.string(), Existing::kReplace, &error)) {
                const bool named =
                    error.find("another user's file in the sticky folder '" + dir.string() +
                               "', where only its owner or the folder's may replace it") != std::string::npos;
                if (!named) std::fprintf(stderr, "%s\n", error.c_str());
                return named ? 1 : 3;
            }
            output.Write("new");
            return output.Publish(&error) ? 0 : 2;
        };
        EXPECT_EQ(c.asNobody ? AsNobody(write) : write(), c.opens ? 0 : 1)
            << "0: written, 1: refused when opened, 2: refused when published, 3: refused for another reason";
        EXPECT_EQ(ReadBytes(out), c.opens ? "new" : "old");
        EXPECT_EQ(Entries(dir), std::vector<std::string>{"shared.wav"});
        fs::remove_all(dir);
    }
}
