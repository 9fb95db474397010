#pragma once
// The editor's window on an X11 desktop: a child of the window a host hands
// over (VST 2.4 effEditOpen, VST 3 IPlugView::attached with
// "X11EmbedWindowID"), showing pixels drawn with cairo into an image.
//
// Each window has a display connection of its own, so nothing the host does
// on its own connection (event masks, grabs, error handlers) meets ours. It
// starts no thread: whoever owns the window drives it from the host's
// user-interface thread, either
//   - by calling Idle() often (VST 2.4 effEditIdle): it handles what has
//     arrived and runs the frame timer when a frame is due, or
//   - from a run loop (VST 3 IRunLoop): ProcessEvents() when ConnectionFd()
//     is readable, and OnTimer() from a timer at FrameIntervalMs().
//
// Input is turned into the editor's mouse calls in window pixels: a press of
// the left, middle or right button, a second left press within
// kDoubleClickMs and kDoubleClickSlop pixels as a double click, motion with a
// button held as a drag (the pointer is grabbed from the press to the last
// release, so a drag goes on outside the window), a release, and the wheel
// (buttons 4 and 5) as one step up or down.
//
// Threads: every call on the host's user-interface thread.

#include <X11/Xlib.h>
#include <cairo.h>

#include <chrono>
#include <cstdint>

#include "framework/graphics/x11/X11Image.h"

struct X11MouseMods {
    bool left = false, middle = false, right = false;
    bool shift = false, control = false, alt = false;
};

// What the window tells its owner. Called from inside Idle, ProcessEvents
// and OnTimer, on the same thread.
class X11WindowListener {
  public:
    virtual ~X11WindowListener() = default;
    // `area` of the window must be drawn again (the server lost its pixels).
    virtual void OnExpose(const X11Rect& area) = 0;
    virtual void OnMouseDown(int x, int y, const X11MouseMods& mods) = 0;
    virtual void OnMouseUp(int x, int y, const X11MouseMods& mods) = 0;
    virtual void OnMouseDrag(int x, int y, const X11MouseMods& mods) = 0;
    virtual void OnMouseDblClick(int x, int y, const X11MouseMods& mods) = 0;
    // steps: +1 for the wheel turned away from the user, -1 towards.
    virtual void OnMouseWheel(int x, int y, const X11MouseMods& mods, int steps) = 0;
    // The frame timer.
    virtual void OnFrame() = 0;
};

class X11Window {
  public:
    static constexpr int kDoubleClickMs = 400;
    static constexpr int kDoubleClickSlop = 4;  // pixels

    X11Window() = default;
    ~X11Window();  // Close()
    X11Window(const X11Window&) = delete;
    X11Window& operator=(const X11Window&) = delete;

    // Connects to the display (DISPLAY) and makes a w x h child of `parent`
    // (0: a top-level window of its own, for tools) at (0, 0), shown. The
    // frame timer runs at `fps`. False, with nothing left open, when there is
    // no display, it does not answer within kX11ConnectTimeout
    // (X11Connection.h), the parent does not exist or a size is not positive.
    bool Open(unsigned long parent, int w, int h, int fps, X11WindowListener* listener);
    // Destroys the window and closes the connection. Safe to call again.
    void Close();
    bool IsOpen() const { return mDisplay != nullptr; }

    // Handles every event that has arrived, without waiting.
    void ProcessEvents();
    // The frame timer's work: the listener's OnFrame.
    void OnTimer();
    // ProcessEvents, then OnTimer when a frame interval has passed since the
    // last frame.
    void Idle();

    // Copies `area` of the window from `image`, whose top-left corner lies at
    // (imageX, imageY) of the window (an image of the window's size at 0, 0
    // for the editor), and sends it to the server.
    void Present(cairo_surface_t* image, const X11Rect& area, int imageX = 0, int imageY = 0);

    // The window's point (x, y) on the screen.
    bool ToScreen(int x, int y, int* screenX, int* screenY) const;

    Display* GetDisplay() const { return mDisplay; }
    Window GetWindow() const { return mWindow; }
    int ConnectionFd() const;
    int FrameIntervalMs() const { return mFrameIntervalMs; }
    int Width() const { return mWidth; }
    int Height() const { return mHeight; }

    // Handles one event of this window's connection (the pop-up menus pass
    // on the events that are not theirs while they run).
    void HandleEvent(XEvent& event);
    // Forgets a press in progress and lets the pointer go: a pop-up menu that
    // opened from the press has taken the rest of the gesture.
    void EndGesture();

  private:
    void OnButtonPress(const XButtonEvent& event);
    void OnButtonRelease(const XButtonEvent& event);
    void OnMotion(XMotionEvent& event);
    X11MouseMods ModsOf(unsigned int state, unsigned int button) const;

    Display* mDisplay = nullptr;
    Window mWindow = 0;
    X11WindowListener* mListener = nullptr;
    int mWidth = 0, mHeight = 0;
    int mFrameIntervalMs = 40;
    std::chrono::steady_clock::time_point mLastFrame{};

    unsigned int mButtonsDown = 0;  // bit per button 1..3 held
    bool mGrabbed = false;
    Time mLastPressTime = 0;
    int mLastPressX = -1000, mLastPressY = -1000;
    bool mLastPressWasDouble = false;
};
