// The one writer (see OutputFile.h).

#include "files/OutputFile.h"

#include <acl/libacl.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/capability.h>
#include <sys/acl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <utility>
#include <vector>

namespace file_output {

namespace {

std::atomic<OutputWatch*> gWatch{nullptr};
std::atomic<const testing::SystemCalls*> gCalls{nullptr};

// The program's name in the temporary files' names; short, so that the
// temporary name fits any folder.
constexpr size_t kMaxProgramNameBytes = 32;
char gProgramName[kMaxProgramNameBytes + 1] = "voxtrel";

// Tries at a free temporary name before giving up (each name is new and
// random, so a clash is a stray file of an earlier run at most).
constexpr int kMaxNameTries = 100;
constexpr int kRandomCharacters = 6;

constexpr const char* kExists = "exists";

int LinkAt(int fromFolder, const char* from, int toFolder, const char* to) {
    const testing::SystemCalls* calls = gCalls.load();
    if (calls != nullptr && calls->linkat != nullptr) return calls->linkat(fromFolder, from, toFolder, to, 0);
    return ::linkat(fromFolder, from, toFolder, to, 0);
}

int RenameAt(int fromFolder, const char* from, int toFolder, const char* to, unsigned int flags) {
    const testing::SystemCalls* calls = gCalls.load();
    if (calls != nullptr && calls->renameat2 != nullptr)
        return calls->renameat2(fromFolder, from, toFolder, to, flags);
    return ::renameat2(fromFolder, from, toFolder, to, flags);
}

ssize_t WriteSome(int fd, const void* data, size_t size) {
    const testing::SystemCalls* calls = gCalls.load();
    if (calls != nullptr && calls->write != nullptr) return calls->write(fd, data, size);
    return ::write(fd, data, size);
}

int ChangeMode(int fd, mode_t mode) {
    const testing::SystemCalls* calls = gCalls.load();
    if (calls != nullptr && calls->fchmod != nullptr) return calls->fchmod(fd, mode);
    return ::fchmod(fd, mode);
}

int ChangeOwner(int fd, uid_t owner, gid_t group) {
    const testing::SystemCalls* calls = gCalls.load();
    if (calls != nullptr && calls->fchown != nullptr) return calls->fchown(fd, owner, group);
    return ::fchown(fd, owner, group);
}

// Holds the process's watch, if any, for its lifetime.
class WatchLock {
  public:
    WatchLock() : mWatch(gWatch.load()) {
        if (mWatch != nullptr) mWatch->Lock();
    }
    ~WatchLock() {
        if (mWatch != nullptr) mWatch->Unlock();
    }
    WatchLock(const WatchLock&) = delete;
    WatchLock& operator=(const WatchLock&) = delete;
    OutputWatch* Watch() const { return mWatch; }

  private:
    OutputWatch* mWatch;
};

// A name for a temporary file: ".<program>-XXXXXX.tmp".
std::string TemporaryName() {
    static constexpr char kAlphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    static std::atomic<unsigned> counter{0};
    unsigned char random[kRandomCharacters] = {};
    if (::getrandom(random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random)) {
        // No random bytes yet (early boot): the clock, the process and a count.
        unsigned long long mix =
            static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
            (static_cast<unsigned long long>(::getpid()) << 20) ^ counter.fetch_add(1);
        for (unsigned char& r : random) {
            r = static_cast<unsigned char>(mix);
            mix = mix * 6364136223846793005ULL + 1442695040888963407ULL;
            r ^= static_cast<unsigned char>(mix >> 56);
        }
    }
    std::string name = ".";
    name += gProgramName;
    name += '-';
    for (const unsigned char r : random) name += kAlphabet[r % (sizeof kAlphabet - 1)];
    name += ".tmp";
    return name;
}

// Tries at opening a name whose file changes meanwhile (replaced between
// the kernel's lookup and ours) before giving up.
constexpr int kMaxOpenTries = 10;

// `path` as its folder and its last component ("a/b" as "a" and "b", "b" as
// "." and "b", "/b" as "/" and "b").
void SplitPath(const std::string& path, std::string* folder, std::string* base) {
    const size_t slash = path.rfind('/');
    *folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    *base = slash == std::string::npos ? path : path.substr(slash + 1);
}

// A path that leads to what `fd` holds, for the calls that take a path (the
// extended attributes of a file opened O_PATH); `fallback` (its name) where
// /proc is not mounted.
std::string PathOf(int fd, const std::string& fallback) {
    if (::access("/proc/self/fd", X_OK) != 0) return fallback;
    return "/proc/self/fd/" + std::to_string(fd);
}

// The name under which the kernel reached what `fd` holds, from /proc. False
// with errno set.
bool KernelNameOf(int fd, std::string* name) {
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    char text[PATH_MAX];
    const ssize_t n = ::readlink(link.c_str(), text, sizeof text);
    if (n < 0) return false;
    if (static_cast<size_t>(n) == sizeof text) {
        errno = ENAMETOOLONG;
        return false;
    }
    name->assign(text, static_cast<size_t>(n));
    return true;
}

// What a symbolic link says, as read (for messages).
std::string LinkText(const std::string& path) {
    char text[PATH_MAX];
    const ssize_t n = ::readlink(path.c_str(), text, sizeof text);
    return n <= 0 ? std::string() : std::string(text, static_cast<size_t>(n));
}

// Whether the kernel's refusal to follow the link `path` (EACCES) is the
// fs.protected_symlinks rule: the link lies in a sticky folder that anyone
// may write, and neither this process's user nor the folder's owner made it.
bool ProtectedLink(const std::string& path, const struct stat& link) {
    std::string folder, base;
    SplitPath(path, &folder, &base);
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) return false;
    constexpr mode_t kStickyForAll = S_ISVTX | S_IWOTH;
    return (info.st_mode & kStickyForAll) == kStickyForAll && link.st_uid != ::geteuid() &&
           link.st_uid != info.st_uid;
}

bool HasCapability(int capability) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (::syscall(SYS_capget, &header, data) != 0) return ::geteuid() == 0;
    return (data[capability / 32].effective & (1u << (capability % 32))) != 0;
}

// Whether the kernel lets this process rename over `file` in `folder`: in a
// sticky folder only the file's owner, the folder's or a process with
// CAP_FOWNER may.
bool MayReplaceIn(const struct stat& folder, const struct stat& file) {
    if ((folder.st_mode & S_ISVTX) == 0) return true;
    const uid_t user = ::geteuid();
    return file.st_uid == user || folder.st_uid == user || HasCapability(CAP_FOWNER);
}

// What a name that is not a regular file holds.
const char* KindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    return "something";
}

// Empty when `name` in `folder` holds a regular file or nothing (a symbolic
// link made there meanwhile counts as nothing: the name is taken in its
// place, never written through); else what it holds, as the end of a message.
std::string NotAFile(int folder, const std::string& name) {
    struct stat info {};
    if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || S_ISREG(info.st_mode) ||
        S_ISLNK(info.st_mode))
        return {};
    return std::string(KindOf(info.st_mode)) + ", not a regular file";
}

bool SameInode(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A file system that cannot do what was asked in this way (so another way is
// tried), as against a failure of the call itself.
bool Unsupported(int error) { return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP; }
bool NoHardLinks(int error) { return error == EPERM || error == EMLINK || Unsupported(error); }

// An extended attribute that a replacement carries over: user.* always
// (failing when it cannot), security.* and trusted.* where the process may
// set them. system.* holds the ACLs, which libacl carries.
struct Attribute {
    std::string name, value;
    bool IsUsers() const { return name.starts_with("user."); }
};
bool CarriedOver(std::string_view name) {
    return name.starts_with("user.") || name.starts_with("security.") || name.starts_with("trusted.");
}

// Reads `call`'s variable-size answer (listxattr, getxattr) into `bytes`.
// False with errno set.
template <typename Call>
bool ReadSized(Call call, std::string* bytes) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        const ssize_t size = call(nullptr, 0);
        if (size < 0) return false;
        bytes->resize(static_cast<size_t>(size));
        const ssize_t got = call(bytes->data(), bytes->size());
        if (got >= 0) {
            bytes->resize(static_cast<size_t>(got));
            return true;
        }
        if (errno != ERANGE) return false;  // ERANGE: it grew meanwhile
    }
    errno = ERANGE;
    return false;
}

// The attributes of the file at `path` that carry over. False with the
// reason when one of user.* cannot be read.
bool ReadAttributes(const std::string& path, std::vector<Attribute>* attributes, std::string* reason) {
    std::string names;
    const bool listed =
        ReadSized([&](char* data, size_t size) { return ::listxattr(path.c_str(), data, size); }, &names);
    if (!listed) {
        if (Unsupported(errno)) return true;  // a file system without them
        *reason = std::string("cannot read its extended attributes: ") + std::strerror(errno);
        return false;
    }
    for (size_t at = 0; at < names.size();) {
        const std::string name(names.c_str() + at);
        at += name.size() + 1;
        if (!CarriedOver(name)) continue;
        Attribute attribute{name, {}};
        const bool read = ReadSized(
            [&](char* data, size_t size) { return ::getxattr(path.c_str(), name.c_str(), data, size); },
            &attribute.value);
        if (read) {
            attributes->push_back(std::move(attribute));
        } else if (errno != ENODATA && attribute.IsUsers()) {
            *reason = "cannot read its attribute " + Quoted(name) + ": " + std::strerror(errno);
            return false;
        }
    }
    return true;
}

// Sets `attributes` on `fd`. Those of security.* and trusted.* that the
// process may not set are dropped from the list; false with the reason when
// one of user.* cannot be set.
bool SetAttributes(int fd, std::vector<Attribute>* attributes, std::string* reason) {
    for (auto it = attributes->begin(); it != attributes->end();) {
        if (::fsetxattr(fd, it->name.c_str(), it->value.data(), it->value.size(), 0) == 0) {
            ++it;
            continue;
        }
        const int failure = errno;
        if (!it->IsUsers() && (failure == EPERM || failure == EACCES || Unsupported(failure))) {
            it = attributes->erase(it);
            continue;
        }
        *reason = "cannot keep its attribute " + Quoted(it->name) + ": " + std::strerror(failure);
        return false;
    }
    return true;
}

}  // namespace

std::string Escaped(std::string_view text) {
    // The length of the well-formed UTF-8 character at `at` (as Unicode
    // defines it: no overlong forms, no surrogates, nothing past U+10FFFF),
    // or 0 where the byte begins none.
    const auto characterLength = [&](size_t at) -> size_t {
        const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
        const unsigned char lead = byte(at);
        size_t length = 0;
        unsigned char low = 0x80, high = 0xbf;  // the range of the byte after the lead
        if (lead >= 0xc2 && lead <= 0xdf) {
            length = 2;
        } else if (lead >= 0xe0 && lead <= 0xef) {
            length = 3;
            if (lead == 0xe0) low = 0xa0;
            if (lead == 0xed) high = 0x9f;
        } else if (lead >= 0xf0 && lead <= 0xf4) {
            length = 4;
            if (lead == 0xf0) low = 0x90;
            if (lead == 0xf4) high = 0x8f;
        } else {
            return 0;
        }
        if (text.size() - at < length) return 0;
        if (byte(at + 1) < low || byte(at + 1) > high) return 0;
        for (size_t i = 2; i < length; ++i) {
            if (byte(at + i) < 0x80 || byte(at + i) > 0xbf) return 0;
        }
        return length;
    };
    std::string escaped;
    escaped.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        const char c = text[at];
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7f) {
            escaped.push_back(c);
            ++at;
            continue;
        }
        // Characters past ASCII stay as they are, but for the C1 controls
        // (U+0080..U+009F, which some terminals obey); a byte that begins no
        // character is shown by its value, as a control character is.
        const size_t length = byte >= 0x80 ? characterLength(at) : 0;
        const bool c1Control = length == 2 && byte == 0xc2 && static_cast<unsigned char>(text[at + 1]) < 0xa0;
        if (length > 0 && !c1Control) {
            escaped.append(text.substr(at, length));
            at += length;
            continue;
        }
        const size_t shown = c1Control ? 2 : 1;
        for (size_t i = 0; i < shown; ++i) {
            const char b = text[at + i];
            if (b == '\n') {
                escaped += "\\n";
            } else if (b == '\t') {
                escaped += "\\t";
            } else if (b == '\r') {
                escaped += "\\r";
            } else {
                char hex[8];
                std::snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned char>(b));
                escaped += hex;
            }
        }
        at += shown;
    }
    return escaped;
}

std::string Quoted(std::string_view text) {
    std::string quoted(1, '\'');
    quoted.append(Escaped(text));
    quoted.push_back('\'');
    return quoted;
}

void SetProgramName(std::string_view name) {
    const size_t length = std::min(name.size(), kMaxProgramNameBytes);
    for (size_t i = 0; i < length; ++i) gProgramName[i] = name[i] == '/' ? '-' : name[i];
    gProgramName[length] = '\0';
}

void SetOutputWatch(OutputWatch* watch) { gWatch.store(watch); }

void testing::SetSystemCalls(const SystemCalls* calls) { gCalls.store(calls); }

// What the file takes after its last write.
struct OutputFile::Final {
    mode_t mode = 0;
    bool keepOwner = false;  // a replaced file's owner and group
    uid_t owner = 0;
    gid_t group = 0;
    acl_t acl = nullptr;  // its access ACL; nullptr: a file system without ACLs
    std::vector<Attribute> attributes;

    Final() = default;
    Final(const Final&) = delete;
    Final& operator=(const Final&) = delete;
    ~Final() {
        if (acl != nullptr) ::acl_free(acl);
    }
};

namespace {

// An open descriptor, closed at the end of its scope.
struct OwnedFd {
    int fd = -1;
    OwnedFd() = default;
    OwnedFd(const OwnedFd&) = delete;
    OwnedFd& operator=(const OwnedFd&) = delete;
    ~OwnedFd() {
        if (fd >= 0) ::close(fd);
    }
    int Release() { return std::exchange(fd, -1); }
};

}  // namespace

OutputFile::OutputFile() = default;
OutputFile::~OutputFile() { Discard(); }

std::string OutputFile::Name() const {
    const std::string name = Quoted(mPath);
    return mTarget.empty() || mTarget == mPath ? name : name + " (a link to " + Quoted(mTarget) + ")";
}

bool OutputFile::FailedOnExistingName() const { return mFailureReason == kExists; }

bool OutputFile::Fail(std::string* error, std::string reason) {
    mFailureReason = std::move(reason);
    if (error != nullptr) {
        *error = mFailureReason == kExists ? Name() + " exists; use --force to overwrite it"
                                           : "cannot write " + Name() + ": " + mFailureReason;
    }
    return false;
}

void OutputFile::CloseFolder() {
    if (mFolderFd >= 0) ::close(mFolderFd);
    mFolderFd = -1;
}

bool OutputFile::Open(const std::string& path, Existing existing, std::string* error) {
    Discard();
    mPath = path;
    mTarget.clear();
    mFailureReason.clear();
    mWriteError = 0;
    mExisting = existing;
    if (path.empty() || path.find('\0') != std::string::npos) return Fail(error, std::strerror(ENOENT));
    // A name whose file was replaced while it was looked at is looked at again.
    for (int attempt = 0; attempt < kMaxOpenTries; ++attempt) {
        const Opening opening = TryOpen(error);
        if (opening == Opening::kOpened) return true;
        Discard();
        if (opening == Opening::kFailed) return false;
    }
    return Fail(error, "it changed each time it was looked at");
}

OutputFile::Opening OutputFile::TryOpen(std::string* error) {
    mFinal = std::make_unique<Final>();
    OwnedFd existingFile;
    const Opening found = FindName(&existingFile.fd, error);
    if (found != Opening::kOpened) return found;
    if (!MakeTemporaryFile(error)) return Opening::kFailed;
    if (existingFile.fd >= 0) {
        if (!ReadReplacedFile(existingFile.fd, error)) return Opening::kFailed;
    } else if (const Opening learnt = LearnNewFile(error); learnt != Opening::kOpened) {
        return learnt;
    }
    return ChoosePublishing(error) ? Opening::kOpened : Opening::kFailed;
}

OutputFile::Opening OutputFile::FindName(int* existingFd, std::string* error) {
    const auto refuse = [&](std::string reason) {
        Fail(error, std::move(reason));
        return Opening::kFailed;
    };
    // The name itself, not followed: a link, a file, something else or
    // nothing (a new name, or a folder that does not exist, named below).
    OwnedFd name, file;
    name.fd = ::open(mPath.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    struct stat info {};
    if (name.fd < 0) {
        if (errno != ENOENT) return refuse(std::strerror(errno));
        mTarget = mPath;
    } else if (::fstat(name.fd, &info) != 0) {
        return refuse(std::strerror(errno));
    } else if (S_ISLNK(info.st_mode)) {
        // The kernel follows the link, by its own rules (fs.protected_symlinks),
        // and names what it reached.
        file.fd = ::open(mPath.c_str(), O_PATH | O_CLOEXEC);
        if (file.fd < 0) {
            const int failure = errno;
            if (failure == ENOENT) {
                // As cp: nothing is written through a dangling link.
                return refuse("it is a symbolic link to " + Quoted(LinkText(mPath)) +
                              ", which does not exist");
            }
            if (failure == EACCES && ProtectedLink(mPath, info)) {
                return refuse(std::string(std::strerror(failure)) +
                              ": the system follows no symbolic link that another user made in a sticky "
                              "folder open to all");
            }
            return refuse(std::strerror(failure));
        }
        if (!KernelNameOf(file.fd, &mTarget) || ::fstat(file.fd, &info) != 0) {
            return refuse(std::strerror(errno));
        }
    } else {
        file.fd = name.Release();
        mTarget = mPath;
    }
    const bool exists = file.fd >= 0;
    if (exists && !S_ISREG(info.st_mode))
        return refuse(std::string(KindOf(info.st_mode)) + ", not a regular file");
    SplitPath(mTarget, &mFolder, &mBase);
    if (mBase.empty() || mBase == "." || mBase == "..") return refuse("a folder, not a regular file");

    mFolderFd = ::open(mFolder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (mFolderFd < 0) {
        const int failure = errno;
        if (failure == ENOENT) return refuse("its folder " + Quoted(mFolder) + " does not exist");
        if (failure == ENOTDIR) return refuse(Quoted(mFolder) + " is not a folder");
        return refuse("its folder " + Quoted(mFolder) + ": " + std::strerror(failure));
    }
    if (!exists) return Opening::kOpened;
    // The name still holds what the kernel opened, else it changed meanwhile.
    struct stat atName {};
    if (::fstatat(mFolderFd, mBase.c_str(), &atName, AT_SYMLINK_NOFOLLOW) != 0 || !SameInode(atName, info))
        return Opening::kChanged;
    if (mExisting == Existing::kRefuse) return refuse(kExists);
    // A file that may not be written is not replaced (cp would not).
    if (::faccessat(mFolderFd, mBase.c_str(), W_OK, AT_SYMLINK_NOFOLLOW) != 0)
        return refuse(std::strerror(errno));
    // Nor one that the folder keeps from being renamed over: the work would
    // be lost at its end.
    struct stat folder {};
    if (::fstat(mFolderFd, &folder) == 0 && !MayReplaceIn(folder, info)) {
        return refuse("another user's file in the sticky folder " + Quoted(mFolder) +
                      ", where only its owner or the folder's may replace it");
    }
    *existingFd = file.Release();
    return Opening::kOpened;
}

bool OutputFile::ReadReplacedFile(int fd, std::string* error) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return Fail(error, std::strerror(errno));
    Final& final = *mFinal;
    final.mode = info.st_mode & 07777;
    final.keepOwner = true;
    final.owner = info.st_uid;
    final.group = info.st_gid;
    // Read through the descriptor's path: the file the kernel opened, even
    // when it was reached through links.
    const std::string path = PathOf(fd, mFolder + "/" + mBase);
    final.acl = ::acl_get_file(path.c_str(), ACL_TYPE_ACCESS);
    if (final.acl == nullptr && !Unsupported(errno))
        return Fail(error, std::string("cannot read its ACL: ") + std::strerror(errno));
    std::string reason;
    // Set on the temporary file now as well, so that one that cannot be set
    // is known before the work; they are set again after the last write,
    // which takes a file's capabilities (security.capability) away.
    if (!ReadAttributes(path, &final.attributes, &reason) || !SetAttributes(mFd, &final.attributes, &reason))
        return Fail(error, reason);
    return true;
}

// The name is made as the system makes a new file there, by an exclusive
// create, and removed at once: what it got (0666 less the umask, or what the
// folder's default ACL says) is what the output takes after its last write,
// and a name the file system refuses (exFAT takes no ':') is refused before
// the work. Empty and gone before any byte is written, it shows no one
// anything; the watch's lock keeps a stop from leaving it.
OutputFile::Opening OutputFile::LearnNewFile(std::string* error) {
    WatchLock lock;
    OwnedFd made;
    made.fd = ::openat(mFolderFd, mBase.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (made.fd < 0) {
        const int failure = errno;
        if (failure == EEXIST && mExisting == Existing::kReplace) return Opening::kChanged;
        if (failure == EEXIST) {
            Fail(error, kExists);  // made meanwhile
        } else if (failure == ENOENT || failure == EINVAL) {
            Fail(error, "the file system of its folder " + Quoted(mFolder) + " takes no such name (" +
                            std::strerror(failure) + ")");
        } else {
            Fail(error, std::strerror(failure));
        }
        return Opening::kFailed;
    }
    struct stat info {};
    const bool known = ::fstat(made.fd, &info) == 0;
    int failure = known ? 0 : errno;
    if (known) {
        mFinal->mode = info.st_mode & 07777;
        mFinal->acl = ::acl_get_fd(made.fd);
        if (mFinal->acl == nullptr && !Unsupported(errno)) failure = errno;
    }
    // Removed only while the name still holds it.
    struct stat atName {};
    if (known && ::fstatat(mFolderFd, mBase.c_str(), &atName, AT_SYMLINK_NOFOLLOW) == 0 &&
        SameInode(atName, info))
        ::unlinkat(mFolderFd, mBase.c_str(), 0);
    if (failure != 0) {
        Fail(error, std::strerror(failure));
        return Opening::kFailed;
    }
    return Opening::kOpened;
}

bool OutputFile::MakeTemporaryFile(std::string* error) {
    WatchLock lock;
    for (int attempt = 0; attempt < kMaxNameTries; ++attempt) {
        std::string name = TemporaryName();
        // 0600: no one else may open it while it is written (a default ACL's
        // entries are masked off by the mode's group bits, 0). It takes its
        // mode after the last write (TakeFinalState).
        const int fd =
            ::openat(mFolderFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0) {
            mFd = fd;
            mTempName = std::move(name);
            if (lock.Watch() != nullptr) lock.Watch()->Started(this);
            return true;
        }
        if (errno == EEXIST) continue;
        // The folder is the cause: it takes no new file (no permission, a
        // read-only file system, /proc).
        const int failure = errno;
        const std::string folder = "no new file can be made in its folder " + Quoted(mFolder);
        return Fail(error, failure == ENOENT ? folder : folder + ": " + std::strerror(failure));
    }
    return Fail(error, std::strerror(EEXIST));
}

bool OutputFile::ChoosePublishing(std::string* error) {
    if (mExisting == Existing::kReplace) {
        mPublishing = Publishing::kRename;
        return true;
    }
    // Tried on the temporary file under another temporary name, so that the
    // way the name will be taken is known before the work.
    WatchLock lock;
    for (int attempt = 0; attempt < kMaxNameTries; ++attempt) {
        std::string probe = TemporaryName();
        if (RenameAt(mFolderFd, mTempName.c_str(), mFolderFd, probe.c_str(), RENAME_NOREPLACE) == 0) {
            mTempName = std::move(probe);
            mPublishing = Publishing::kRenameNoReplace;
            return true;
        }
        if (errno == EEXIST) continue;
        if (!Unsupported(errno)) return Fail(error, std::strerror(errno));
        if (LinkAt(mFolderFd, mTempName.c_str(), mFolderFd, probe.c_str()) == 0) {
            ::unlinkat(mFolderFd, probe.c_str(), 0);
            mPublishing = Publishing::kLink;
            return true;
        }
        if (errno == EEXIST) continue;
        if (!NoHardLinks(errno)) return Fail(error, std::strerror(errno));
        mPublishing = Publishing::kPlaceholder;
        return true;
    }
    return Fail(error, std::strerror(EEXIST));
}

bool OutputFile::TakeFinalState(std::string* reason) {
    Final& final = *mFinal;
    bool ownerKept = true;
    if (final.keepOwner) {
        // Owner first: a change of owner takes the set-id bits and
        // capabilities away, which the mode and attributes then give back.
        // What the process may not set stays its own (the group alone may be
        // kept).
        struct stat made {};
        if (::fstat(mFd, &made) != 0) {
            *reason = std::strerror(errno);
            return false;
        }
        if (made.st_uid != final.owner || made.st_gid != final.group) {
            if (ChangeOwner(mFd, final.owner, final.group) != 0) {
                [[maybe_unused]] const int groupOnly = ChangeOwner(mFd, static_cast<uid_t>(-1), final.group);
            }
            if (::fstat(mFd, &made) != 0) {
                *reason = std::strerror(errno);
                return false;
            }
            ownerKept = made.st_uid == final.owner && made.st_gid == final.group;
        }
        if (!SetAttributes(mFd, &final.attributes, reason)) return false;
    }
    // As cp -p: the set-id bits only with the owner and group they were set
    // under.
    const mode_t mode = ownerKept ? final.mode : final.mode & ~static_cast<mode_t>(S_ISUID | S_ISGID);
    if (final.acl != nullptr && ::acl_set_fd(mFd, final.acl) != 0) {
        const int failure = errno;
        // A file system without ACLs holds a plain mode all the same.
        if (!Unsupported(failure) || ::acl_equiv_mode(final.acl, nullptr) != 0) {
            *reason = std::string("cannot set its ACL: ") + std::strerror(failure);
            return false;
        }
    }
    if (ChangeMode(mFd, mode) != 0) {
        const int failure = errno;
        struct stat made {};
        if (::fstat(mFd, &made) != 0 || (made.st_mode & 07777) != mode) {
            *reason = std::string("cannot set its mode: ") + std::strerror(failure);
            return false;
        }
    }
    return true;
}

bool OutputFile::TakeName(int* failure) {
    const char* temp = mTempName.c_str();
    const char* name = mBase.c_str();
    bool taken = false;
    switch (mPublishing) {
        case Publishing::kRename:
            taken = RenameAt(mFolderFd, temp, mFolderFd, name, 0) == 0;
            break;
        case Publishing::kRenameNoReplace:
            taken = RenameAt(mFolderFd, temp, mFolderFd, name, RENAME_NOREPLACE) == 0;
            break;
        case Publishing::kLink:
            taken = LinkAt(mFolderFd, temp, mFolderFd, name) == 0;
            if (taken) ::unlinkat(mFolderFd, temp, 0);
            break;
        case Publishing::kPlaceholder: {
            // The exclusive create holds the name; the rename replaces what
            // it made.
            const int placeholder =
                ::openat(mFolderFd, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
            if (placeholder < 0) break;
            ::close(placeholder);
            taken = RenameAt(mFolderFd, temp, mFolderFd, name, 0) == 0;
            if (!taken) {
                const int renameFailure = errno;
                ::unlinkat(mFolderFd, name, 0);
                errno = renameFailure;
            }
            break;
        }
    }
    *failure = taken ? 0 : errno;
    return taken;
}

bool OutputFile::Write(std::string_view bytes) {
    if (mFd < 0) return false;
    while (!bytes.empty() && mWriteError == 0) {
        const ssize_t n = WriteSome(mFd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) mWriteError = errno;
        if (n == 0) mWriteError = EIO;
        if (n <= 0) break;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return mWriteError == 0;
}

std::string OutputFile::WriteFailure() const {
    return mWriteError == 0 ? std::string() : "cannot write " + Name() + ": " + std::strerror(mWriteError);
}

bool OutputFile::Publish(std::string* error) {
    if (mFd < 0 || mWriteError != 0) {
        const int failure = mFd < 0 ? EBADF : mWriteError;
        Discard();
        return Fail(error, std::strerror(failure));
    }
    // The last write is done: the file takes its mode, owner, ACL and
    // attributes, and all of them reach the disk with its bytes.
    std::string notKept;
    if (!TakeFinalState(&notKept)) {
        Discard();
        return Fail(error, notKept);
    }
    bool flushed = ::fsync(mFd) == 0;
    int failure = flushed ? 0 : errno;
    if (::close(mFd) != 0 && flushed) {
        flushed = false;
        failure = errno;
    }
    mFd = -1;
    std::string notAFile;
    bool published = false;
    {
        WatchLock lock;
        // Checked again: a folder or device may have taken the name meanwhile.
        if (flushed) notAFile = NotAFile(mFolderFd, mBase);
        if (flushed && notAFile.empty()) published = TakeName(&failure);
        if (published) {
            // The new name reaches the disk too. Some file systems cannot
            // flush a folder; the file is in place all the same.
            const int folder = ::openat(mFolderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (folder >= 0) {
                ::fsync(folder);
                ::close(folder);
            }
        } else {
            ::unlinkat(mFolderFd, mTempName.c_str(), 0);
        }
        mTempName.clear();
        if (lock.Watch() != nullptr) lock.Watch()->Ended(this, published);
    }
    CloseFolder();
    if (published) return true;
    if (!notAFile.empty()) return Fail(error, notAFile);
    return Fail(error, failure == EEXIST ? kExists : std::strerror(failure));
}

void OutputFile::Discard() {
    if (mFd >= 0) ::close(mFd);
    mFd = -1;
    if (!mTempName.empty()) {
        WatchLock lock;
        ::unlinkat(mFolderFd, mTempName.c_str(), 0);
        mTempName.clear();
        if (lock.Watch() != nullptr) lock.Watch()->Ended(this, false);
    }
    CloseFolder();
}

void OutputFile::RemoveUnfinished() {
    // The name is left as it is: the owning thread may be reading it.
    if (!mTempName.empty()) ::unlinkat(mFolderFd, mTempName.c_str(), 0);
}

bool WriteWholeFile(const std::string& path, std::string_view contents, Existing existing,
                    std::string* error) {
    OutputFile output;
    if (!output.Open(path, existing, error)) return false;
    output.Write(contents);  // a failure comes from Publish
    return output.Publish(error);
}

bool SameFile(const std::string& a, const std::string& b) {
    struct stat infoA {
    }, infoB{};
    const bool hasA = ::stat(a.c_str(), &infoA) == 0;
    const bool hasB = ::stat(b.c_str(), &infoB) == 0;
    if (hasA && hasB) return infoA.st_dev == infoB.st_dev && infoA.st_ino == infoB.st_ino;
    if (hasA || hasB) return false;
    std::error_code errorA, errorB;
    const auto canonicalA = std::filesystem::weakly_canonical(a, errorA);
    const auto canonicalB = std::filesystem::weakly_canonical(b, errorB);
    return !errorA && !errorB && canonicalA == canonicalB;
}

}  // namespace file_output
