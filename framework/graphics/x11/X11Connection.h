#pragma once
// Asking the X display for its set-up, with a deadline.
//
// xcb_connect and XOpenDisplay wait without end for a server that takes the
// connection and never answers (a wedged server, a stale forwarded display),
// and a host calls us on its user-interface thread: the host would freeze.
// Here the socket is connected without blocking, and the connection set-up is
// sent and its answer read with every wait bounded by one deadline; after it
// the display counts as absent. The answer is the set-up the server sends
// every client that connects (xcb_setup_t: the screens, their sizes, ...),
// which is all the editor asks before it has a window, and a sign that the
// server is alive before a library that waits without end connects.
//
// Threads: any thread; each object is one thread's.

#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <vector>

// How long asking the display may take. A live server answers a local or
// network connection in well under a millisecond; a user waits half a second
// only when the display does not answer.
inline constexpr std::chrono::milliseconds kX11ConnectTimeout{500};

class X11DisplaySetup {
  public:
    // Connects to the display `displayName` names (null or empty: DISPLAY),
    // as xcb_connect does: the same names (":N", "unix:N", "host:N",
    // "[::1]:N", "tcp/host:N", with ".S" for screen S), the same sockets (for
    // a local display the abstract socket "/tmp/.X11-unix/XN", then that
    // path, then TCP to localhost; TCP port 6000 + N) and the user's
    // MIT-MAGIC-COOKIE-1 from XAUTHORITY or ~/.Xauthority. It sends the
    // connection set-up, reads the answer and closes the connection, all
    // within `timeout`. Returns Answered(): false at once when there is no
    // such display, and after `timeout` when it does not answer. A host name
    // is resolved by the system's resolver, within the resolver's own limits.
    bool Ask(const char* displayName, std::chrono::milliseconds timeout = kX11ConnectTimeout);

    // The server answered in time, accepting the connection or refusing it
    // (a refusal, such as a missing cookie, still shows a live server).
    bool Answered() const { return mAnswered; }
    bool Accepted() const { return !mSetup.empty(); }
    // The screen the display's name chooses (0 when it names none), as the
    // server described it: its size, root window and depths. Null when the
    // server did not accept or has no such screen. Valid while this object
    // lives and is not asked again.
    const xcb_screen_t* ChosenScreen() const;

  private:
    bool mAnswered = false;
    int mScreen = 0;
    std::vector<uint32_t> mSetup;  // accepted: xcb_setup_t and what follows, as sent
};
