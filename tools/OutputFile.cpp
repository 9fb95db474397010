#include "tools/OutputFile.h"

#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tools/CommandLine.h"

namespace tool_output {

namespace {

// ------------------------------------------------------------ the signal cover

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr const char* kStopSignalNames[] = {"SIGINT", "SIGTERM", "SIGHUP"};
constexpr int kNumStopSignals = 3;

// What the handler needs, in fixed storage: it may run between any two
// instructions, so it reads only these and calls only async-signal-safe
// functions (unlink, write, sigaction, raise).
struct StopCover {
    char tempPath[PATH_MAX];
    char before[128];  // "voxtrel-render: stopped by "
    size_t beforeLength;
    char after[PATH_MAX + 64];  // "; 'x' was not written\n"
    size_t afterLength;
    struct sigaction previous[kNumStopSignals];
    struct sigaction previousFileSize;
    volatile sig_atomic_t armed;
};
StopCover gCover;

void WriteToStandardError(const char* text, size_t length) {
    while (length > 0) {
        const ssize_t n = ::write(STDERR_FILENO, text, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text += n;
        length -= static_cast<size_t>(n);
    }
}

// The first stop signal's handler does the work. A process has other
// threads (the plug-in's own), and a stop signal sent to it twice (timeout
// sends it to the process and to its group) may run the handler on two of
// them at once: the later one only waits for the end the first one brings.
std::atomic<bool> gStopping{false};
static_assert(std::atomic<bool>::is_always_lock_free, "used in a signal handler");

extern "C" void OnStopSignal(int signal) {
    if (gStopping.exchange(true)) {
        for (;;) ::pause();
    }
    if (gCover.armed) {
        ::unlink(gCover.tempPath);
        gCover.armed = 0;
    }
    const char* name = "a signal";
    for (int i = 0; i < kNumStopSignals; ++i) {
        if (kStopSignals[i] == signal) name = kStopSignalNames[i];
    }
    WriteToStandardError(gCover.before, gCover.beforeLength);
    WriteToStandardError(name, std::strlen(name));
    WriteToStandardError(gCover.after, gCover.afterLength);
    // The signal's own action ends the process once the handler returns (the
    // signal is blocked until then), so a shell sees a program stopped by it.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(signal, &fallback, nullptr);
    ::raise(signal);
}

// Blocks the stop signals for its lifetime, so that the cover and the files
// it names change together.
class StopSignalsBlocked {
  public:
    StopSignalsBlocked() {
        sigset_t stop;
        sigemptyset(&stop);
        for (const int signal : kStopSignals) sigaddset(&stop, signal);
        ::pthread_sigmask(SIG_BLOCK, &stop, &mPrevious);
    }
    ~StopSignalsBlocked() { ::pthread_sigmask(SIG_SETMASK, &mPrevious, nullptr); }
    StopSignalsBlocked(const StopSignalsBlocked&) = delete;
    StopSignalsBlocked& operator=(const StopSignalsBlocked&) = delete;

  private:
    sigset_t mPrevious;
};

void CopyText(const std::string& text, char* buffer, size_t capacity, size_t* length) {
    *length = std::min(text.size(), capacity);
    std::memcpy(buffer, text.data(), *length);
}

// Covers `tempPath` (call with the stop signals blocked); false when another
// file is covered already (or the path is longer than any the system takes).
bool Arm(const std::string& tempPath, const std::string& name) {
    if (gCover.armed || tempPath.size() >= sizeof gCover.tempPath) return false;
    std::memcpy(gCover.tempPath, tempPath.c_str(), tempPath.size() + 1);
    CopyText(std::string(program_invocation_short_name) + ": stopped by ", gCover.before,
             sizeof gCover.before, &gCover.beforeLength);
    std::string after = "; " + name + " was not written\n";
    if (after.size() > sizeof gCover.after) after = "; the output was not written\n";
    CopyText(after, gCover.after, sizeof gCover.after, &gCover.afterLength);
    gCover.armed = 1;

    struct sigaction handler {};
    handler.sa_handler = OnStopSignal;
    sigemptyset(&handler.sa_mask);
    for (const int signal : kStopSignals) sigaddset(&handler.sa_mask, signal);
    for (int i = 0; i < kNumStopSignals; ++i) {
        ::sigaction(kStopSignals[i], nullptr, &gCover.previous[i]);
        // A signal the process was started ignoring (nohup, a background
        // job) stays ignored.
        if (gCover.previous[i].sa_handler != SIG_IGN) ::sigaction(kStopSignals[i], &handler, nullptr);
    }
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGXFSZ, &ignore, &gCover.previousFileSize);
    return true;
}

// Ends the cover (call with the stop signals blocked).
void Disarm() {
    gCover.armed = 0;
    for (int i = 0; i < kNumStopSignals; ++i) ::sigaction(kStopSignals[i], &gCover.previous[i], nullptr);
    ::sigaction(SIGXFSZ, &gCover.previousFileSize, nullptr);
}

// ------------------------------------------------------------ the name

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

// Empty when `target` holds a regular file or nothing (a symbolic link made
// there meanwhile counts as nothing: rename() and link() take its place and
// never write through it); else what it holds, as the end of a message.
std::string NotAFile(const std::string& target) {
    struct stat info {};
    if (::lstat(target.c_str(), &info) != 0 || S_ISREG(info.st_mode) || S_ISLNK(info.st_mode)) return {};
    return std::string(KindOf(info.st_mode)) + ", not a regular file";
}

constexpr const char* kExists = "exists";

}  // namespace

OutputFile::~OutputFile() { Discard(); }

std::string OutputFile::Name() const {
    const std::string name = command_line::Quoted(mPath);
    return mTarget.empty() || mTarget == mPath ? name
                                               : name + " (a link to " + command_line::Quoted(mTarget) + ")";
}

bool OutputFile::Fail(std::string* error, std::string reason) {
    mFailureReason = std::move(reason);
    *error = mFailureReason == kExists ? Name() + " exists; use --force to overwrite it"
                                       : "cannot write " + Name() + ": " + mFailureReason;
    return false;
}

bool OutputFile::Open(const std::string& path, bool force, std::string* error) {
    Discard();
    mPath = path;
    mTarget.clear();
    mFailureReason.clear();
    mWriteError = 0;
    mForce = force;
    if (!FollowLinks(path, &mTarget)) return Fail(error, std::strerror(errno));
    struct stat existing {};
    if (::lstat(mTarget.c_str(), &existing) == 0) {
        if (!S_ISREG(existing.st_mode)) return Fail(error, NotAFile(mTarget));
        if (!force) return Fail(error, kExists);
    } else if (errno != ENOENT) {
        return Fail(error, std::strerror(errno));
    }
    std::string tempPath = mTarget + ".XXXXXX";
    {
        // A stop signal before the cover is up would leave the file.
        StopSignalsBlocked blocked;
        const int fd = ::mkostemp(tempPath.data(), O_CLOEXEC);
        if (fd < 0) return Fail(error, std::strerror(errno));
        mCovered = Arm(tempPath, Name());
        mTempPath = std::move(tempPath);
        mFd = fd;
    }
    if (::fchmod(mFd, 0644) != 0) {
        const int failure = errno;
        Discard();
        return Fail(error, std::strerror(failure));
    }
    return true;
}

bool OutputFile::Write(std::string_view bytes) {
    if (mFd < 0) return false;
    while (!bytes.empty() && mWriteError == 0) {
        const ssize_t n = ::write(mFd, bytes.data(), bytes.size());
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
    int result = -1;
    {
        StopSignalsBlocked blocked;
        // Checked again: a folder or device may have taken the name meanwhile.
        if (flushed) notAFile = NotAFile(mTarget);
        if (flushed && notAFile.empty()) {
            // link() never replaces a name; rename() replaces the file.
            result = mForce ? ::rename(mTempPath.c_str(), mTarget.c_str())
                            : ::link(mTempPath.c_str(), mTarget.c_str());
            failure = result == 0 ? 0 : errno;
        }
        if (result != 0 || !mForce) ::unlink(mTempPath.c_str());
        mTempPath.clear();
        if (mCovered) Disarm();
        mCovered = false;
    }
    if (result == 0) return true;
    if (!notAFile.empty()) return Fail(error, notAFile);
    return Fail(error, failure == EEXIST ? kExists : std::strerror(failure));
}

void OutputFile::Discard() {
    if (mFd >= 0) ::close(mFd);
    mFd = -1;
    if (mTempPath.empty()) return;
    StopSignalsBlocked blocked;
    ::unlink(mTempPath.c_str());
    mTempPath.clear();
    if (mCovered) Disarm();
    mCovered = false;
}

void IgnoreFileSizeSignal() { ::signal(SIGXFSZ, SIG_IGN); }

int FinishStandardOutput(const char* tool, int status) {
    // A failed write sets the stream's error flag; what is still buffered
    // fails at the flush, which gives the reason.
    bool written = std::ferror(stdout) == 0;
    errno = 0;
    int failure = 0;
    if (std::fflush(stdout) != 0) {
        written = false;
        failure = errno;
    }
    if (std::fclose(stdout) != 0) {
        if (written || failure == 0) failure = errno;
        written = false;
    }
    if (written) return status;
    std::fprintf(stderr, "%s: cannot write standard output: %s\n", tool,
                 failure != 0 ? std::strerror(failure) : "a write failed");
    return status == 0 ? 1 : status;
}

}  // namespace tool_output
