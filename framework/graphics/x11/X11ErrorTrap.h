#pragma once
// Keeps X protocol errors on one of our display connections away from the
// process-wide Xlib error handler, whose default ends the process. A host
// may destroy its parent window before it closes our editor, and then every
// request on our window fails with BadWindow: that must be a quiet no-op.
//
// While a trap lives, errors on its display are counted and dropped; errors
// on any other connection (the host's, on whichever thread) go to the handler
// that was installed before the first open trap, and so does every error once
// the last trap has closed. Traps on one display nest: the innermost counts.
//
// Threads: a trap is made and ended on the thread that uses its display;
// traps on several threads (two instances' user-interface threads) may be
// open at once and end in any order.

#include <X11/Xlib.h>

#include <atomic>

class X11ErrorTrap {
  public:
    explicit X11ErrorTrap(Display* display);
    // Waits for the server to handle the trap's requests, so that their errors
    // are counted here, then, when it is the last open trap, restores the
    // previous handler.
    ~X11ErrorTrap();
    X11ErrorTrap(const X11ErrorTrap&) = delete;
    X11ErrorTrap& operator=(const X11ErrorTrap&) = delete;

    // Waits for the server to handle every request so far; true when none of
    // the trap's requests failed.
    bool Sync();
    int ErrorCount() const { return mErrors.load(std::memory_order_relaxed); }

  private:
    static int Handle(Display* display, XErrorEvent* error);

    Display* mDisplay;
    std::atomic<int> mErrors{0};
    X11ErrorTrap* mOlder = nullptr;  // the trap opened before this one, on any thread
};
