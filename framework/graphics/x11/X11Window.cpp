/*
 * Turns a display connection and one child window into the editor's window. Open probes the
 * display with a timeout, creates, tags and maps the window under an error trap, and resets the
 * gesture state; Close undoes that. Events go from ProcessEvents to HandleEvent, then to
 * OnButtonPress, OnButtonRelease or OnMotion, and on to the listener. mButtonsDown and mGrabbed
 * are shared by press, release and EndGesture, so one pointer grab lasts from the first press to
 * the last release. Idle adds the frame timer, which is paced by the mLastFrame that OnTimer sets.
 */
#include "framework/graphics/x11/X11Window.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <cstdlib>

#include "framework/graphics/x11/X11Connection.h"
#include "framework/graphics/x11/X11ErrorTrap.h"

namespace {

// Events the window selects at creation; kGrabMask is the smaller set the pointer grab reports
// while a button is held.
constexpr long kEventMask =
    ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | StructureNotifyMask;
constexpr unsigned int kGrabMask = ButtonPressMask | ButtonReleaseMask | PointerMotionMask;
// XEmbed's info property: protocol version 0, flag "mapped". Hosts that embed
// with XEmbed read it; the others ignore it.
constexpr unsigned long kXEmbedInfo[2] = {0, 1};

// Maps buttons 1 to 3 to the bits 2, 4 and 8 (button 3 gives 1u << 3 = 8). Every other button
// gives 0, so the wheel and extra buttons never enter mButtonsDown.
unsigned int ButtonBit(unsigned int button) { return button >= 1 && button <= 3 ? 1u << button : 0u; }

}  // namespace

X11Window::~X11Window() { Close(); }

bool X11Window::Open(unsigned long parent, int w, int h, int fps, X11WindowListener* listener) {
    // Closing first means a second Open lets go of the previous connection and window.
    Close();
    if (w <= 0 || h <= 0 || !listener) return false;
    // XOpenDisplay waits without end for a display that does not answer.
    if (!X11DisplaySetup().Ask(nullptr, kX11ConnectTimeout)) return false;
    mDisplay = XOpenDisplay(nullptr);
    if (!mDisplay) return false;

    const int screen = DefaultScreen(mDisplay);
    Visual* visual = DefaultVisual(mDisplay, screen);
    {
        // The create, property and map requests are checked together. A failed Sync, such as one
        // caused by a parent that does not exist, destroys the half-made window.
        X11ErrorTrap trap(mDisplay);
        XSetWindowAttributes attributes{};
        attributes.event_mask = kEventMask;
        attributes.border_pixel = 0;
        attributes.background_pixmap = None;  // every pixel is ours to draw: no flash of a background
        // Our own colormap and border make the window valid under a parent of
        // any depth or visual.
        attributes.colormap = DefaultColormap(mDisplay, screen);
        mWindow = XCreateWindow(mDisplay, parent ? static_cast<Window>(parent) : RootWindow(mDisplay, screen),
                                0, 0, static_cast<unsigned int>(w), static_cast<unsigned int>(h), 0,
                                DefaultDepth(mDisplay, screen), InputOutput, visual,
                                CWEventMask | CWBorderPixel | CWBackPixmap | CWColormap, &attributes);
        const Atom xembedInfo = XInternAtom(mDisplay, "_XEMBED_INFO", False);
        XChangeProperty(mDisplay, mWindow, xembedInfo, xembedInfo, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(kXEmbedInfo), 2);
        XMapWindow(mDisplay, mWindow);
        if (!trap.Sync()) {
            XDestroyWindow(mDisplay, mWindow);
            mWindow = 0;
        }
    }
    if (!mWindow) {
        XCloseDisplay(mDisplay);
        mDisplay = nullptr;
        return false;
    }
    mListener = listener;
    mWidth = w;
    mHeight = h;
    // For example, fps 60 gives 1000 / 60 = 16 ms, and fps 0 or below falls back to 40 ms.
    mFrameIntervalMs = fps > 0 ? 1000 / fps : 40;
    mLastFrame = std::chrono::steady_clock::now();
    mButtonsDown = 0;
    mGrabbed = false;
    mLastPressTime = 0;
    mLastPressWasDouble = false;
    return true;
}

void X11Window::Close() {
    if (!mDisplay) return;
    {
        // The host may have destroyed the parent, and our window with it.
        X11ErrorTrap trap(mDisplay);
        if (mGrabbed) XUngrabPointer(mDisplay, CurrentTime);
        XDestroyWindow(mDisplay, mWindow);
    }
    XCloseDisplay(mDisplay);
    mDisplay = nullptr;
    mWindow = 0;
    mListener = nullptr;
    mGrabbed = false;
    mButtonsDown = 0;
}

int X11Window::ConnectionFd() const { return mDisplay ? ConnectionNumber(mDisplay) : -1; }

void X11Window::ProcessEvents() {
    if (!mDisplay) return;
    X11ErrorTrap trap(mDisplay);
    // mDisplay is checked again on each pass because a listener called from HandleEvent may have
    // closed the window.
    while (mDisplay && XPending(mDisplay) > 0) {
        XEvent event;
        XNextEvent(mDisplay, &event);
        HandleEvent(event);
    }
}

void X11Window::OnTimer() {
    if (!mDisplay) return;
    X11ErrorTrap trap(mDisplay);
    mLastFrame = std::chrono::steady_clock::now();
    mListener->OnFrame();
}

void X11Window::Idle() {
    ProcessEvents();
    // The interval is measured from the last OnTimer, so calls to Idle every 10 ms at a 40 ms
    // interval run about one frame in four.
    if (mDisplay &&
        std::chrono::steady_clock::now() - mLastFrame >= std::chrono::milliseconds(mFrameIntervalMs))
        OnTimer();
}

void X11Window::Present(cairo_surface_t* image, const X11Rect& area, int imageX, int imageY) {
    if (!mDisplay || !image || area.w <= 0 || area.h <= 0) return;
    X11ErrorTrap trap(mDisplay);  // its end sends the pixels and waits for them
    PutImageToWindow(mDisplay, mWindow, image, area, imageX, imageY);
}

bool X11Window::ToScreen(int x, int y, int* screenX, int* screenY) const {
    if (!mDisplay) return false;
    Window child = 0;
    return XTranslateCoordinates(mDisplay, mWindow, DefaultRootWindow(mDisplay), x, y, screenX, screenY,
                                 &child) != 0;
}

void X11Window::HandleEvent(XEvent& event) {
    // Events for other windows on this connection, such as the pop-up menu's, are dropped here.
    if (event.xany.window != mWindow) return;
    switch (event.type) {
        case Expose:
            mListener->OnExpose(
                {event.xexpose.x, event.xexpose.y, event.xexpose.width, event.xexpose.height});
            break;
        case ButtonPress:
            OnButtonPress(event.xbutton);
            break;
        case ButtonRelease:
            OnButtonRelease(event.xbutton);
            break;
        case MotionNotify:
            OnMotion(event.xmotion);
            break;
        default:
            break;
    }
}

X11MouseMods X11Window::ModsOf(unsigned int state, unsigned int button) const {
    X11MouseMods mods;
    mods.left = (state & Button1Mask) || button == Button1;
    mods.middle = (state & Button2Mask) || button == Button2;
    mods.right = (state & Button3Mask) || button == Button3;
    mods.shift = state & ShiftMask;
    mods.control = state & ControlMask;
    mods.alt = state & Mod1Mask;
    return mods;
}

void X11Window::OnButtonPress(const XButtonEvent& event) {
    const X11MouseMods mods = ModsOf(event.state, event.button);
    // Wheel steps arrive as presses only. Their releases fail ButtonBit and are ignored.
    if (event.button == Button4 || event.button == Button5) {
        mListener->OnMouseWheel(event.x, event.y, mods, event.button == Button4 ? 1 : -1);
        return;
    }
    const unsigned int bit = ButtonBit(event.button);
    if (!bit) return;  // horizontal wheel and extra buttons
    // The grab starts only with the first button down, and owner_events False reports every event
    // against mWindow, even outside it.
    if (mButtonsDown == 0 && !mGrabbed) {
        mGrabbed = XGrabPointer(mDisplay, mWindow, False, kGrabMask, GrabModeAsync, GrabModeAsync, None, None,
                                event.time) == GrabSuccess;
    }
    mButtonsDown |= bit;

    bool isDouble = false;
    if (event.button == Button1) {
        // A press counts as double only if the press before it was not double. Presses at 1000,
        // 1300 and 1500 ms give single, double, then single. A mLastPressTime of 0, which Open and
        // EndGesture set, rules out a double.
        isDouble = !mLastPressWasDouble && mLastPressTime != 0 &&
                   event.time - mLastPressTime <= static_cast<Time>(kDoubleClickMs) &&
                   std::abs(event.x - mLastPressX) <= kDoubleClickSlop &&
                   std::abs(event.y - mLastPressY) <= kDoubleClickSlop;
        mLastPressTime = event.time;
        mLastPressX = event.x;
        mLastPressY = event.y;
        mLastPressWasDouble = isDouble;
    }
    if (isDouble)
        mListener->OnMouseDblClick(event.x, event.y, mods);
    else
        mListener->OnMouseDown(event.x, event.y, mods);
}

void X11Window::OnButtonRelease(const XButtonEvent& event) {
    const unsigned int bit = ButtonBit(event.button);
    // A release whose press was never recorded, or was cleared by EndGesture, reaches no listener.
    if (!bit || !(mButtonsDown & bit)) return;  // wheel, or a press a menu took over
    mButtonsDown &= ~bit;
    // The grab ends only when the last held button is released. Releasing the left button while
    // the right is still held keeps it.
    if (mButtonsDown == 0 && mGrabbed) {
        XUngrabPointer(mDisplay, event.time);
        mGrabbed = false;
    }
    mListener->OnMouseUp(event.x, event.y, ModsOf(event.state, event.button));
}

void X11Window::OnMotion(XMotionEvent& event) {
    // Only the newest position of a burst matters for a drag.
    XEvent newer;
    while (XCheckTypedWindowEvent(mDisplay, mWindow, MotionNotify, &newer)) event = newer.xmotion;
    // Motion with no button held is not passed on, since only drags reach the listener.
    if (mButtonsDown == 0) return;
    mListener->OnMouseDrag(event.x, event.y, ModsOf(event.state, 0));
}

void X11Window::EndGesture() {
    if (!mDisplay) return;
    // CurrentTime is used because no event time is at hand. The press state is cleared even when
    // nothing was grabbed.
    if (mGrabbed) XUngrabPointer(mDisplay, CurrentTime);
    mGrabbed = false;
    mButtonsDown = 0;
    mLastPressTime = 0;
}
