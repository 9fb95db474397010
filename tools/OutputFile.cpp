#include "tools/OutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tools/CommandLine.h"

namespace tool_output {

namespace {

std::string ExistsMessage(const std::string& path) {
    return command_line::Quoted(path) + " exists; use --force to overwrite it";
}

std::string CannotWriteMessage(const std::string& path, int error) {
    return "cannot write " + command_line::Quoted(path) + ": " + std::strerror(error);
}

}  // namespace

OutputFile::~OutputFile() { Discard(); }

bool OutputFile::Open(const std::string& path, bool force, std::string* error) {
    Discard();
    struct stat existing {};
    if (!force && ::lstat(path.c_str(), &existing) == 0) {
        *error = ExistsMessage(path);
        return false;
    }
    std::string tempPath = path + ".XXXXXX";
    const int fd = ::mkostemp(tempPath.data(), O_CLOEXEC);
    if (fd < 0) {
        *error = CannotWriteMessage(path, errno);
        return false;
    }
    mPath = path;
    mTempPath = std::move(tempPath);
    mFd = fd;
    mForce = force;
    if (::fchmod(mFd, 0644) != 0) {
        *error = CannotWriteMessage(path, errno);
        Discard();
        return false;
    }
    return true;
}

bool OutputFile::Write(std::string_view bytes) {
    if (mFd < 0) return false;
    while (!bytes.empty()) {
        const ssize_t n = ::write(mFd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

bool OutputFile::Publish(std::string* error) {
    if (mFd < 0) {
        *error = CannotWriteMessage(mPath, EBADF);
        return false;
    }
    bool flushed = ::fsync(mFd) == 0;
    int failure = flushed ? 0 : errno;
    if (::close(mFd) != 0 && flushed) {
        flushed = false;
        failure = errno;
    }
    mFd = -1;
    int result = -1;
    if (flushed) {
        // link() never replaces a name; rename() replaces the name itself.
        result =
            mForce ? ::rename(mTempPath.c_str(), mPath.c_str()) : ::link(mTempPath.c_str(), mPath.c_str());
        failure = result == 0 ? 0 : errno;
    }
    if (result != 0 || !mForce) ::unlink(mTempPath.c_str());
    mTempPath.clear();
    if (result == 0) return true;
    *error = failure == EEXIST ? ExistsMessage(mPath) : CannotWriteMessage(mPath, failure);
    return false;
}

void OutputFile::Discard() {
    if (mFd >= 0) ::close(mFd);
    mFd = -1;
    if (!mTempPath.empty()) ::unlink(mTempPath.c_str());
    mTempPath.clear();
}

}  // namespace tool_output
