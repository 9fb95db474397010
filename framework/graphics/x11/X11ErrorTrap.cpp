#include "framework/graphics/x11/X11ErrorTrap.h"

namespace {
// The innermost trap; traps live on the user-interface thread's stack.
thread_local X11ErrorTrap* gInnermost = nullptr;
}  // namespace

X11ErrorTrap::X11ErrorTrap(Display* display) : mDisplay(display), mOuter(gInnermost) {
    mPrevious = XSetErrorHandler(&X11ErrorTrap::Handle);
    gInnermost = this;
}

X11ErrorTrap::~X11ErrorTrap() {
    XSync(mDisplay, False);
    gInnermost = mOuter;
    XSetErrorHandler(mPrevious);
}

bool X11ErrorTrap::Sync() {
    XSync(mDisplay, False);
    return mErrors == 0;
}

int X11ErrorTrap::Handle(Display* display, XErrorEvent* error) {
    for (X11ErrorTrap* trap = gInnermost; trap; trap = trap->mOuter) {
        if (trap->mDisplay == display) {
            ++trap->mErrors;
            return 0;
        }
    }
    // Not ours: whoever handled errors before the outermost trap.
    X11ErrorTrap* outermost = gInnermost;
    while (outermost && outermost->mOuter) outermost = outermost->mOuter;
    XErrorHandler previous = outermost ? outermost->mPrevious : nullptr;
    return previous ? previous(display, error) : 0;
}
