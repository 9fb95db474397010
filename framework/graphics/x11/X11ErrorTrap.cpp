#include "framework/graphics/x11/X11ErrorTrap.h"

#include <mutex>

namespace {

// The open traps of the whole process, newest first, since the Xlib handler
// is one for the process. Guarded by gTrapsLock, which is never held across
// a call that reads from a display.
std::mutex gTrapsLock;
X11ErrorTrap* gNewest = nullptr;
// The handler installed before the first trap opened; kept after the last one
// closes, for a handler installed meanwhile that passes errors on to ours.
XErrorHandler gPrevious = nullptr;

}  // namespace

X11ErrorTrap::X11ErrorTrap(Display* display) : mDisplay(display) {
    std::lock_guard<std::mutex> lock(gTrapsLock);
    if (gNewest == nullptr) {
        const XErrorHandler before = XSetErrorHandler(&X11ErrorTrap::Handle);
        if (before != &X11ErrorTrap::Handle) gPrevious = before;
    }
    mOlder = gNewest;
    gNewest = this;
}

X11ErrorTrap::~X11ErrorTrap() {
    XSync(mDisplay, False);
    std::lock_guard<std::mutex> lock(gTrapsLock);
    X11ErrorTrap** link = &gNewest;
    while (*link != nullptr && *link != this) link = &(*link)->mOlder;
    if (*link == this) *link = mOlder;
    if (gNewest == nullptr) {
        // A handler set while traps were open stays; ours gives way to the old one.
        const XErrorHandler current = XSetErrorHandler(gPrevious);
        if (current != &X11ErrorTrap::Handle) XSetErrorHandler(current);
    }
}

bool X11ErrorTrap::Sync() {
    XSync(mDisplay, False);
    return ErrorCount() == 0;
}

int X11ErrorTrap::Handle(Display* display, XErrorEvent* error) {
    XErrorHandler previous = nullptr;
    {
        std::lock_guard<std::mutex> lock(gTrapsLock);
        for (X11ErrorTrap* trap = gNewest; trap != nullptr; trap = trap->mOlder) {
            if (trap->mDisplay == display) {
                trap->mErrors.fetch_add(1, std::memory_order_relaxed);
                return 0;
            }
        }
        previous = gPrevious;
    }
    // Not ours: whoever handled errors before the first trap.
    return previous != nullptr && previous != &X11ErrorTrap::Handle ? previous(display, error) : 0;
}
