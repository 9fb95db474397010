// The one writer (see OutputFile.h).

#include "files/OutputFile.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>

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

// The name `path` leads to: `path` itself, or the name at the end of the
// symbolic links that start there (a relative link read from its folder).
// False with errno set when a link cannot be read, or after 40 links (ELOOP,
// where the system gives up too).
bool FollowLinks(const std::string& path, std::string* target) {
    constexpr int kMaxLinks = 40;
    std::string name = path;
    struct stat info {};
    for (int links = 0; ::lstat(name.c_str(), &info) == 0 && S_ISLNK(info.st_mode); ++links) {
        if (links == kMaxLinks) {
            errno = ELOOP;
            return false;
        }
        char text[PATH_MAX];
        const ssize_t n = ::readlink(name.c_str(), text, sizeof text);
        if (n < 0) return false;
        if (static_cast<size_t>(n) == sizeof text) {
            errno = ENAMETOOLONG;
            return false;
        }
        const std::string link(text, static_cast<size_t>(n));
        const size_t slash = name.rfind('/');
        const bool absolute = !link.empty() && link.front() == '/';
        name = absolute || slash == std::string::npos ? link : name.substr(0, slash + 1) + link;
    }
    *target = name;
    return true;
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

// A file system that cannot do what was asked in this way (so another way is
// tried), as against a failure of the call itself.
bool Unsupported(int error) { return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP; }
bool NoHardLinks(int error) { return error == EPERM || error == EMLINK || Unsupported(error); }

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
    mReplacing = false;
    if (path.empty() || path.find('\0') != std::string::npos) return Fail(error, std::strerror(ENOENT));
    if (!FollowLinks(path, &mTarget)) return Fail(error, std::strerror(errno));

    const size_t slash = mTarget.rfind('/');
    mFolder = slash == std::string::npos ? "." : slash == 0 ? "/" : mTarget.substr(0, slash);
    mBase = slash == std::string::npos ? mTarget : mTarget.substr(slash + 1);

    struct stat existingFile {};
    if (::lstat(mTarget.c_str(), &existingFile) == 0) {
        if (!S_ISREG(existingFile.st_mode))
            return Fail(error, std::string(KindOf(existingFile.st_mode)) + ", not a regular file");
        if (existing == Existing::kRefuse) return Fail(error, kExists);
        // A file that may not be written is not replaced (cp would not).
        if (::access(mTarget.c_str(), W_OK) != 0) return Fail(error, std::strerror(errno));
        mReplacing = true;
        mOldMode = existingFile.st_mode & 07777;
        mOldOwner = existingFile.st_uid;
        mOldGroup = existingFile.st_gid;
    } else if (errno != ENOENT) {
        return Fail(error, std::strerror(errno));
    }
    if (mBase.empty() || mBase == "." || mBase == "..") return Fail(error, "a folder, not a regular file");

    mFolderFd = ::open(mFolder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (mFolderFd < 0) {
        const int failure = errno;
        if (failure == ENOENT) return Fail(error, "its folder " + Quoted(mFolder) + " does not exist");
        if (failure == ENOTDIR) return Fail(error, Quoted(mFolder) + " is not a folder");
        return Fail(error, "its folder " + Quoted(mFolder) + ": " + std::strerror(failure));
    }
    if (!MakeTemporaryFile(error)) {
        CloseFolder();
        return false;
    }
    if (mReplacing) {
        // Owner first: a change of owner clears the set-id bits, which the
        // mode then restores. What the process may not set stays its own.
        struct stat made {};
        if (::fstat(mFd, &made) == 0 && (made.st_uid != mOldOwner || made.st_gid != mOldGroup) &&
            ::fchown(mFd, mOldOwner, mOldGroup) != 0) {
            [[maybe_unused]] const int groupOnly = ::fchown(mFd, static_cast<uid_t>(-1), mOldGroup);
        }
        [[maybe_unused]] const int mode = ::fchmod(mFd, mOldMode);
    }
    if (!ChoosePublishing(error)) {
        Discard();
        return false;
    }
    return true;
}

bool OutputFile::MakeTemporaryFile(std::string* error) {
    WatchLock lock;
    for (int attempt = 0; attempt < kMaxNameTries; ++attempt) {
        std::string name = TemporaryName();
        // 0666: the system takes off the umask, as for any new file.
        const int fd =
            ::openat(mFolderFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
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
