#include "framework/graphics/x11/X11Connection.h"

#include <X11/X.h>
#include <X11/Xauth.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kTcpPortBase = 6000;  // display N listens at port 6000 + N
constexpr char kLocalSocketBase[] = "/tmp/.X11-unix/X";
constexpr uint8_t kSetupAccepted = 1;  // the set-up answer's status "Success"

// Waits until `fd` is ready for `events`, at most until `deadline`.
bool WaitFor(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd waiting{fd, events, 0};
        const int ready = poll(&waiting, 1, static_cast<int>(left));
        if (ready > 0) return true;
        if (ready < 0 && errno != EINTR) return false;
    }
}

// A non-blocking socket connected to `address` before `deadline`, or -1 with
// errno saying why. A local socket connects at once or not at once: a server
// whose queue of connections is full (EAGAIN) takes none, and counts as not
// answering.
int ConnectBefore(int family, const sockaddr* address, socklen_t length, Clock::time_point deadline) {
    const int fd = socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (connect(fd, address, length) == 0) return fd;
    int error = errno;
    if (error == EINPROGRESS) {
        error = ETIMEDOUT;
        socklen_t size = sizeof error;
        if (WaitFor(fd, POLLOUT, deadline) && getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 &&
            error == 0)
            return fd;
    }
    close(fd);
    errno = error;
    return -1;
}

// The local display's socket: the abstract one (Linux) first, then the path,
// as xcb looks for them.
int ConnectLocal(int display, Clock::time_point deadline) {
    const std::string path = kLocalSocketBase + std::to_string(display);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() + 1 > sizeof address.sun_path) {
        errno = ENAMETOOLONG;
        return -1;
    }
    // The abstract name is the path behind a 0 byte, without a terminator.
    std::memcpy(address.sun_path + 1, path.data(), path.size());
    const auto named = reinterpret_cast<const sockaddr*>(&address);
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + path.size());
    const int fd = ConnectBefore(AF_UNIX, named, length, deadline);
    if (fd >= 0 || (errno != ENOENT && errno != ECONNREFUSED)) return fd;
    std::memset(address.sun_path, 0, sizeof address.sun_path);
    std::memcpy(address.sun_path, path.data(), path.size());
    return ConnectBefore(AF_UNIX, named, length, deadline);
}

int ConnectTcp(std::string host, int display, Clock::time_point deadline) {
    if (display < 0 || display > 65535 - kTcpPortBase) return -1;
    // An IPv6 address may stand in brackets ("[::1]:0").
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(kTcpPortBase + display);
    if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0) return -1;
    int fd = -1;
    for (const addrinfo* a = found; a != nullptr && fd < 0; a = a->ai_next)
        fd = ConnectBefore(a->ai_family, a->ai_addr, a->ai_addrlen, deadline);
    freeaddrinfo(found);
    if (fd >= 0) {
        // As xcb sets them: requests go out at once; a dead peer is noticed.
        const int on = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    }
    return fd;
}

// The socket of the display that `host`, `protocol` and `display` name, by
// xcb's rules: TCP to a host named other than "unix" (unless the protocol is
// "unix"); else the local socket, and TCP to localhost when that fails and
// the name gave neither host nor protocol; `local` tells which it is.
int ConnectToDisplay(const std::string& host, const std::optional<std::string>& protocol, int display,
                     Clock::time_point deadline, bool* local) {
    *local = false;
    const bool tcpProtocol = protocol && (*protocol == "tcp" || *protocol == "inet" || *protocol == "inet6");
    if (protocol && !tcpProtocol && *protocol != "unix") return -1;
    if (!(protocol && *protocol == "unix") && !host.empty() && host != "unix")
        return ConnectTcp(host, display, deadline);
    if (tcpProtocol) return -1;
    const int fd = ConnectLocal(display, deadline);
    *local = fd >= 0;
    if (fd >= 0 || protocol || !host.empty()) return fd;
    return ConnectTcp("localhost", display, deadline);
}

struct Cookie {
    std::string name, data;
};

// The user's cookie for the display at the other end of `fd`, looked up as
// xcb and Xlib look it up: by the machine's host name for a local socket or
// a loopback address, else by the peer's address, and the display number.
std::optional<Cookie> FindCookie(int fd, bool local, int display) {
    unsigned short family = FamilyLocal;
    sockaddr_storage peer{};
    const char* address = nullptr;
    size_t addressLength = 0;
    if (!local) {
        socklen_t length = sizeof peer;
        if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0) return std::nullopt;
        if (peer.ss_family == AF_INET) {
            const auto& in = reinterpret_cast<const sockaddr_in&>(peer).sin_addr;
            if (in.s_addr != htonl(INADDR_LOOPBACK)) {
                family = XCB_FAMILY_INTERNET;
                address = reinterpret_cast<const char*>(&in);
                addressLength = sizeof in;
            }
        } else if (peer.ss_family == AF_INET6) {
            const auto& in6 = reinterpret_cast<const sockaddr_in6&>(peer).sin6_addr;
            if (IN6_IS_ADDR_V4MAPPED(&in6)) {
                // An IPv4 address in IPv6 form counts as that IPv4 address.
                const uint8_t* v4 = in6.s6_addr + 12;
                if (!(v4[0] == 127 && v4[1] == 0 && v4[2] == 0 && v4[3] == 1)) {
                    family = XCB_FAMILY_INTERNET;
                    address = reinterpret_cast<const char*>(v4);
                    addressLength = 4;
                }
            } else if (!IN6_IS_ADDR_LOOPBACK(&in6)) {
                family = XCB_FAMILY_INTERNET_6;
                address = reinterpret_cast<const char*>(&in6);
                addressLength = sizeof in6;
            }
        } else {
            return std::nullopt;
        }
    }
    char hostName[256] = {};
    if (family == FamilyLocal) {
        if (gethostname(hostName, sizeof hostName - 1) != 0) return std::nullopt;
        address = hostName;
        addressLength = std::strlen(hostName);
    }
    const std::string number = std::to_string(display);
    char kind[] = "MIT-MAGIC-COOKIE-1";
    char* kinds[] = {kind};
    const int kindLengths[] = {static_cast<int>(sizeof kind - 1)};
    Xauth* found = XauGetBestAuthByAddr(family, static_cast<unsigned short>(addressLength), address,
                                        static_cast<unsigned short>(number.size()), number.c_str(), 1, kinds,
                                        kindLengths);
    if (found == nullptr) return std::nullopt;
    Cookie cookie{std::string(found->name, found->name_length), std::string(found->data, found->data_length)};
    XauDisposeAuth(found);
    return cookie;
}

// The connection set-up: the header, then the cookie's name and data, each
// padded to four bytes. The byte order is this machine's.
std::vector<char> SetupRequest(const std::optional<Cookie>& cookie) {
    const std::string name = cookie ? cookie->name : "", data = cookie ? cookie->data : "";
    xcb_setup_request_t header{};
    header.byte_order = std::endian::native == std::endian::little ? 'l' : 'B';
    header.protocol_major_version = X_PROTOCOL;
    header.protocol_minor_version = X_PROTOCOL_REVISION;
    header.authorization_protocol_name_len = static_cast<uint16_t>(name.size());
    header.authorization_protocol_data_len = static_cast<uint16_t>(data.size());
    const auto padded = [](size_t n) { return (n + 3) & ~size_t{3}; };
    std::vector<char> request(sizeof header + padded(name.size()) + padded(data.size()), 0);
    std::memcpy(request.data(), &header, sizeof header);
    std::memcpy(request.data() + sizeof header, name.data(), name.size());
    std::memcpy(request.data() + sizeof header + padded(name.size()), data.data(), data.size());
    return request;
}

// Writes all of `bytes` before `deadline`. MSG_NOSIGNAL: a server that went
// away makes the write fail, not the host end by SIGPIPE.
bool SendAll(int fd, const std::vector<char>& bytes, Clock::time_point deadline) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<size_t>(n);
        } else if (n < 0 && errno == EAGAIN) {
            if (!WaitFor(fd, POLLOUT, deadline)) return false;
        } else if (n < 0 && errno != EINTR) {
            return false;
        }
    }
    return true;
}

// Reads exactly `size` bytes before `deadline`.
bool ReceiveAll(int fd, void* into, size_t size, Clock::time_point deadline) {
    size_t received = 0;
    while (received < size) {
        const ssize_t n = recv(fd, static_cast<char*>(into) + received, size - received, 0);
        if (n > 0) {
            received += static_cast<size_t>(n);
        } else if (n == 0) {
            return false;  // the server closed the connection
        } else if (errno == EAGAIN) {
            if (!WaitFor(fd, POLLIN, deadline)) return false;
        } else if (errno != EINTR) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool X11DisplaySetup::Ask(const char* displayName, std::chrono::milliseconds timeout) {
    const Clock::time_point deadline = Clock::now() + timeout;
    mAnswered = false;
    mScreen = 0;
    mSetup.clear();
    if (displayName == nullptr || *displayName == '\0') displayName = std::getenv("DISPLAY");
    if (displayName == nullptr) return false;
    char* parsedHost = nullptr;
    int display = 0, screen = 0;
    if (xcb_parse_display(displayName, &parsedHost, &display, &screen) == 0) return false;
    const std::string host = parsedHost;
    std::free(parsedHost);
    // The protocol is what stands before the last '/', as xcb reads the name.
    std::optional<std::string> protocol;
    if (const char* slash = std::strrchr(displayName, '/')) protocol.emplace(displayName, slash);

    bool local = false;
    const int fd = ConnectToDisplay(host, protocol, display, deadline, &local);
    if (fd < 0) return false;
    // Every answer (refused, accepted, more authentication wanted) starts
    // with its status and, in bytes 6 and 7, its length.
    xcb_setup_failed_t answer{};
    if (SendAll(fd, SetupRequest(FindCookie(fd, local, display)), deadline) &&
        ReceiveAll(fd, &answer, sizeof answer, deadline)) {
        // The length counts the four-byte words after the first eight bytes.
        std::vector<uint32_t> setup(2 + size_t{answer.length});
        std::memcpy(setup.data(), &answer, sizeof answer);
        if (answer.status != kSetupAccepted) {
            mAnswered = true;  // refused: its reason is not needed
        } else if (ReceiveAll(fd, setup.data() + 2, 4 * size_t{answer.length}, deadline) &&
                   setup.size() * 4 >= sizeof(xcb_setup_t)) {
            mAnswered = true;
            mScreen = screen;
            mSetup = std::move(setup);
        }
    }
    close(fd);
    return mAnswered;
}

const xcb_screen_t* X11DisplaySetup::ChosenScreen() const {
    if (mSetup.empty()) return nullptr;
    // The set-up holds its fixed part, the vendor's name and the pixmap
    // formats, then each screen followed by its depths, each depth followed
    // by its visuals. The walk checks every length the server sent against
    // what it sent.
    const auto* setup = reinterpret_cast<const xcb_setup_t*>(mSetup.data());
    const auto* bytes = reinterpret_cast<const uint8_t*>(mSetup.data());
    const size_t size = mSetup.size() * 4;
    size_t offset = sizeof(xcb_setup_t) + ((size_t{setup->vendor_len} + 3) & ~size_t{3}) +
                    size_t{setup->pixmap_formats_len} * sizeof(xcb_format_t);
    for (int i = 0; i < setup->roots_len; ++i) {
        if (offset + sizeof(xcb_screen_t) > size) return nullptr;
        const auto* screen = reinterpret_cast<const xcb_screen_t*>(bytes + offset);
        if (i == mScreen) return screen;
        offset += sizeof(xcb_screen_t);
        for (int d = 0; d < screen->allowed_depths_len; ++d) {
            if (offset + sizeof(xcb_depth_t) > size) return nullptr;
            const auto* depth = reinterpret_cast<const xcb_depth_t*>(bytes + offset);
            offset += sizeof(xcb_depth_t) + size_t{depth->visuals_len} * sizeof(xcb_visualtype_t);
        }
    }
    return nullptr;
}
