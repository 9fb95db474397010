#pragma once
// An Xvfb server of the test program's own, started on first use on a free
// display number and ended when the program exits; DISPLAY points at it. The
// tests of the editor's window run against it, so they need no desktop.

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <cstdint>
#include <string>
#include <vector>

// Starts the server once (later calls return at once): one screen of
// 2400 x 1400 pixels, large enough for the full-size editor. False when Xvfb
// could not be started; `error` then says why.
bool StartXvfb(std::string* error);
// Starts another server, with one screen of `width` x `height` pixels, ended
// when the program exits; `display` becomes its name (":N"). DISPLAY is left
// as it is.
bool StartXvfbScreen(int width, int height, std::string* display, std::string* error);

// A window on the screen: its id and its place and size in screen pixels.
struct ScreenWindow {
    Window window;
    int x, y, w, h;
};

// A host's side of the desktop: its own display connection, its own
// top-level window to embed into, and XTest input.
class TestHostDisplay {
  public:
    TestHostDisplay() = default;
    // Connects to the display DISPLAY names; false on failure.
    bool Connect();
    ~TestHostDisplay();
    TestHostDisplay(const TestHostDisplay&) = delete;
    TestHostDisplay& operator=(const TestHostDisplay&) = delete;

    ::Display* Display() const { return mDisplay; }
    // A mapped top-level window of w x h at (0, 0), as a host's editor frame.
    Window MakeParent(int w, int h);

    // Synthetic input in `window`'s coordinates, through XTest.
    void MoveTo(Window window, int x, int y);
    void Press(int button);
    void Release(int button);
    void Click(Window window, int x, int y, int button = 1);

    // The pop-up menu windows shown now (by their window type), bottom first.
    std::vector<ScreenWindow> PopupMenus();
    // Plays the user of a pop-up menu: waits (bounded) for a menu to show,
    // then clicks item `item` of its first level. Returns how many menu levels
    // were shown (0: none came).
    size_t ChooseMenuItem(int item);
    // The middle of item `item` of a menu level, on the screen.
    static void MenuItemCentre(const ScreenWindow& menu, int item, int* x, int* y);
    // The children of `window`.
    std::vector<Window> Children(Window window);

    // The window's pixels as 0xRRGGBB, row by row; false on failure.
    bool Screenshot(Window window, int w, int h, std::vector<uint32_t>* pixels);

  private:
    ::Display* mDisplay = nullptr;
};
