#pragma once
// A display that never answers, as a wedged X server or a stale forwarded
// display: a socket that listens on a display's address and never reads or
// writes. The kernel completes every connection to it, so a client's
// connection set-up is sent and its answer never comes.

#include <chrono>
#include <future>
#include <string>

class SilentDisplay {
  public:
    // Where it listens. A local display ":N" is looked for first at the
    // abstract socket "/tmp/.X11-unix/XN" (Linux), then at that path; a
    // remote one "host:N" at TCP port 6000 + N.
    enum class Socket { Tcp, Path, Abstract };

    SilentDisplay() = default;
    ~SilentDisplay() { Close(); }
    SilentDisplay(const SilentDisplay&) = delete;
    SilentDisplay& operator=(const SilentDisplay&) = delete;

    // Listens on `socket` of a display number that no server (and no other
    // silent display) uses. False, with `error` saying why, when none could
    // be had.
    bool Listen(Socket socket, std::string* error);
    // The display's name for DISPLAY: "127.0.0.1:N", "localhost:N" (both TCP;
    // `localhost` chooses), or ":N" for the local sockets.
    std::string Name(bool localhost = false) const;
    // Stops listening: the connections it holds end, and a client still
    // waiting for an answer gets an error. Safe to call again.
    void Close();

  private:
    Socket mSocket = Socket::Tcp;
    int mNumber = -1;
    int mFd = -1;
    std::string mPath;  // the socket file of Socket::Path, removed by Close
};

// Runs `call` on a thread of its own and waits at most `limit` for it. A call
// still running then is ended by closing `display`, and waited for, so that a
// call that waits for the display without end fails the test instead of
// hanging it. `seconds` gets how long the call took (up to the close).
template <class Call>
auto CallWithin(SilentDisplay& display, std::chrono::milliseconds limit, Call call, double* seconds) {
    const auto start = std::chrono::steady_clock::now();
    auto running = std::async(std::launch::async, call);
    const bool ended = running.wait_for(limit) == std::future_status::ready;
    *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!ended) display.Close();
    return running.get();
}
