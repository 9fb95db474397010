#pragma once
// Keeps X protocol errors on one of our display connections away from the
// process-wide Xlib error handler, whose default ends the process. A host
// may destroy its parent window before it closes our editor, and then every
// request on our window fails with BadWindow: that must be a quiet no-op.
//
// While a trap lives, errors on its display are counted and dropped; errors
// on any other connection (the host's) go to the handler that was installed
// before. Traps nest. Threads: the host's user-interface thread.

#include <X11/Xlib.h>

class X11ErrorTrap {
  public:
    explicit X11ErrorTrap(Display* display);
    // Waits for the server to handle the trap's requests, so that their errors
    // are counted here, then restores the previous handler.
    ~X11ErrorTrap();
    X11ErrorTrap(const X11ErrorTrap&) = delete;
    X11ErrorTrap& operator=(const X11ErrorTrap&) = delete;

    // Waits for the server to handle every request so far; true when none of
    // the trap's requests failed.
    bool Sync();
    int ErrorCount() const { return mErrors; }

  private:
    static int Handle(Display* display, XErrorEvent* error);

    Display* mDisplay;
    int mErrors = 0;
    X11ErrorTrap* mOuter;
    XErrorHandler mPrevious;
};
