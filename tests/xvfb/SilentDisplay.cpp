#include "xvfb/SilentDisplay.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

namespace {

// Far above the numbers Xvfb's -displayfd hands out (it counts up from 0),
// so no test server comes to share one.
constexpr int kFirstNumber = 700, kLastNumber = 999;
constexpr char kSocketFolder[] = "/tmp/.X11-unix";

std::string LocalPath(int number) { return std::string(kSocketFolder) + "/X" + std::to_string(number); }

// A listening socket bound to `address`, or -1 (errno says why).
int ListenAt(int family, const sockaddr* address, socklen_t length) {
    const int fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (bind(fd, address, length) != 0 || listen(fd, 16) != 0) {
        const int saved = errno;
        close(fd);
        errno = saved;
        return -1;
    }
    return fd;
}

int ListenTcp(int number) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(6000 + number));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return ListenAt(AF_INET, reinterpret_cast<sockaddr*>(&address), sizeof address);
}

// The abstract socket's name is the path behind a 0 byte, without a
// terminator; the path socket's is the path.
int ListenLocal(int number, bool abstract) {
    const std::string path = LocalPath(number);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + (abstract ? 1 : 0), path.data(), path.size());
    const socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
    return ListenAt(AF_UNIX, reinterpret_cast<sockaddr*>(&address), length);
}

}  // namespace

bool SilentDisplay::Listen(Socket socket, std::string* error) {
    Close();
    if (socket == Socket::Path && mkdir(kSocketFolder, 01777) != 0 && errno != EEXIST) {
        *error = std::string("cannot make ") + kSocketFolder + ": " + std::strerror(errno);
        return false;
    }
    for (int number = kFirstNumber; number <= kLastNumber; ++number) {
        // A number some server has, by any of its sockets, is not free.
        struct stat existing {};
        if (stat(LocalPath(number).c_str(), &existing) == 0) continue;
        if (access(("/tmp/.X" + std::to_string(number) + "-lock").c_str(), F_OK) == 0) continue;
        if (socket == Socket::Path) {
            // Clients try the abstract socket first: none may be there.
            const int abstract = ListenLocal(number, true);
            if (abstract < 0) continue;
            close(abstract);
        }
        const int fd =
            socket == Socket::Tcp ? ListenTcp(number) : ListenLocal(number, socket == Socket::Abstract);
        if (fd < 0) continue;
        mSocket = socket;
        mNumber = number;
        mFd = fd;
        if (socket == Socket::Path) mPath = LocalPath(number);
        return true;
    }
    *error = "no free display number between " + std::to_string(kFirstNumber) + " and " +
             std::to_string(kLastNumber);
    return false;
}

std::string SilentDisplay::Name(bool localhost) const {
    std::string name = mSocket != Socket::Tcp ? "" : localhost ? "localhost" : "127.0.0.1";
    name += ':';
    name += std::to_string(mNumber);
    return name;
}

void SilentDisplay::Close() {
    if (mFd >= 0) close(mFd);
    mFd = -1;
    if (!mPath.empty()) unlink(mPath.c_str());
    mPath.clear();
}
