/*
 * Starts Xvfb servers as children of the test program and gives tests a display connection that
 * makes host windows, fakes pointer input through XTest, reads window pixels and finds mapped
 * popup menus. SpawnXvfb learns each server's display number through a pipe and records its pid,
 * so a handler run at exit terminates and reaps it. StartXvfb starts one shared server and points
 * DISPLAY at it, and TestHostDisplay's methods need Connect to have succeeded first.
 */
#include "xvfb/XvfbServer.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>

#include "framework/graphics/x11/X11PopupMenu.h"

namespace {

// The servers this program started, ended when it exits.
std::vector<pid_t> gServers;

// Each server gets SIGTERM and is reaped; the list is cleared, so a second call does nothing.
void StopXvfbs() {
    for (pid_t pid : gServers) {
        kill(pid, SIGTERM);
        int status = 0;
        waitpid(pid, &status, 0);
    }
    gServers.clear();
}

// Starts an Xvfb server with one screen of `screen` ("WxHxDepth") and
// returns its display name (":N").
bool SpawnXvfb(const char* screen, std::string* display, std::string* error) {
    int fds[2];
    // O_CLOEXEC keeps the pipe out of other children; the dup2 to fd 3 in the child makes a copy
    // without that flag, so Xvfb keeps it across exec.
    if (pipe2(fds, O_CLOEXEC) != 0) {
        *error = "pipe failed";
        return false;
    }
    // Xvfb picks a free display number and writes it to fd 3. It ends with
    // the test program, even one that aborts. Without -noreset it would reset
    // whenever its last client leaves (between two tests), and a connection
    // made during that reset fails.
    const pid_t pid = fork();
    if (pid == 0) {
        // The server gets SIGTERM when the test program dies; its standard streams go to
        // /dev/null, and closefrom(4) leaves it only fd 3 of the pipe.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        const int devNull = open("/dev/null", O_RDWR);
        dup2(devNull, STDIN_FILENO);
        dup2(devNull, STDOUT_FILENO);
        dup2(devNull, STDERR_FILENO);
        dup2(fds[1], 3);
        closefrom(4);
        execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp", "-noreset",
               static_cast<char*>(nullptr));
        // Reached only when execlp fails; 127 is the usual status for a program that could not be
        // run.
        _exit(127);
    }
    // With the parent's write end closed, read returns 0 once the child closes or exits without
    // writing, ending the loop below.
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        *error = "Xvfb could not be started";
        return false;
    }
    std::string number;
    pollfd waiting{fds[0], POLLIN, 0};
    // Reads until a newline arrives, each poll waiting up to 10 seconds; for example "1\n" becomes
    // display ":1" once pop_back drops the newline.
    while (number.find('\n') == std::string::npos && poll(&waiting, 1, 10000) > 0) {
        char c[16];
        const ssize_t n = read(fds[0], c, sizeof c);
        if (n <= 0) break;
        number.append(c, static_cast<size_t>(n));
    }
    close(fds[0]);
    // Without a full line the child is killed and reaped, so no server is left running.
    if (number.empty() || number.find('\n') == std::string::npos) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        *error = "Xvfb did not start (is the xvfb package installed?)";
        return false;
    }
    number.pop_back();
    // The exit handler is registered with the first server only, so StopXvfbs runs once for all of
    // them.
    if (gServers.empty()) atexit(StopXvfbs);
    gServers.push_back(pid);
    *display = ":" + number;
    return true;
}

}  // namespace

bool StartXvfb(std::string* error) {
    // The static name makes later calls return at once, so every test shares one 2400 x 1400
    // server.
    static std::string display;
    if (!display.empty()) return true;
    std::string started;
    if (!SpawnXvfb("2400x1400x24", &started, error)) return false;
    display = started;
    setenv("DISPLAY", display.c_str(), 1);
    return true;
}

// Each call starts a new server and leaves DISPLAY alone; the caller gets the display name.
bool StartXvfbScreen(int width, int height, std::string* display, std::string* error) {
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    return SpawnXvfb(screen.c_str(), display, error);
}

bool TestHostDisplay::Connect() {
    // XOpenDisplay(nullptr) reads DISPLAY, so StartXvfb must have run first; a second Connect
    // keeps the open connection.
    if (!mDisplay) mDisplay = XOpenDisplay(nullptr);
    return mDisplay != nullptr;
}

TestHostDisplay::~TestHostDisplay() {
    if (mDisplay) XCloseDisplay(mDisplay);
}

Window TestHostDisplay::MakeParent(int w, int h) {
    const int screen = DefaultScreen(mDisplay);
    Window window = XCreateSimpleWindow(mDisplay, RootWindow(mDisplay, screen), 0, 0,
                                        static_cast<unsigned>(w), static_cast<unsigned>(h), 0, 0, 0x202020);
    // XSync makes sure the window exists on the server before other connections are given its id.
    XMapWindow(mDisplay, window);
    XSync(mDisplay, False);
    return window;
}

void TestHostDisplay::MoveTo(Window window, int x, int y) {
    int rootX = 0, rootY = 0;
    Window child = 0;
    // XTest moves the pointer in root coordinates, so the window-relative x, y is translated
    // first.
    XTranslateCoordinates(mDisplay, window, DefaultRootWindow(mDisplay), x, y, &rootX, &rootY, &child);
    XTestFakeMotionEvent(mDisplay, DefaultScreen(mDisplay), rootX, rootY, 0);
    // The XSync after each fake event has the server handle it before the method returns, so
    // events arrive in the order the test sends them.
    XSync(mDisplay, False);
}

void TestHostDisplay::Press(int button) {
    XTestFakeButtonEvent(mDisplay, static_cast<unsigned>(button), True, 0);
    XSync(mDisplay, False);
}

void TestHostDisplay::Release(int button) {
    XTestFakeButtonEvent(mDisplay, static_cast<unsigned>(button), False, 0);
    XSync(mDisplay, False);
}

void TestHostDisplay::Click(Window window, int x, int y, int button) {
    MoveTo(window, x, y);
    Press(button);
    Release(button);
}

bool TestHostDisplay::Screenshot(Window window, int w, int h, std::vector<uint32_t>* pixels) {
    XImage* image = XGetImage(mDisplay, window, 0, 0, static_cast<unsigned>(w), static_cast<unsigned>(h),
                              AllPlanes, ZPixmap);
    if (!image) return false;
    // Pixels are stored row by row at y * w + x, masked to 0xRRGGBB, the same layout
    // OffscreenSnapshot produces.
    pixels->resize(static_cast<size_t>(w) * static_cast<size_t>(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            (*pixels)[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)] =
                static_cast<uint32_t>(XGetPixel(image, x, y) & 0xFFFFFF);
    XDestroyImage(image);
    return true;
}

std::vector<ScreenWindow> TestHostDisplay::PopupMenus() {
    const Atom type = XInternAtom(mDisplay, "_NET_WM_WINDOW_TYPE", False);
    const Atom popup = XInternAtom(mDisplay, "_NET_WM_WINDOW_TYPE_POPUP_MENU", False);
    std::vector<ScreenWindow> menus;
    // A menu closing meanwhile would leave a window id that no longer exists
    // (BadWindow ends the process): the server is held still while we look.
    XGrabServer(mDisplay);
    for (Window child : Children(DefaultRootWindow(mDisplay))) {
        Atom actual = 0;
        int format = 0;
        unsigned long n = 0, after = 0;
        unsigned char* data = nullptr;
        // Only one 32-bit item of _NET_WM_WINDOW_TYPE is read; a window without the property gives
        // no data and is skipped.
        if (XGetWindowProperty(mDisplay, child, type, 0, 1, False, XA_ATOM, &actual, &format, &n, &after,
                               &data) != Success ||
            !data)
            continue;
        const bool isPopup = n == 1 && *reinterpret_cast<Atom*>(data) == popup;
        XFree(data);
        XWindowAttributes attributes{};
        // Only viewable popup-menu windows are kept; as children of the root their x and y are
        // screen positions.
        if (isPopup && XGetWindowAttributes(mDisplay, child, &attributes) &&
            attributes.map_state == IsViewable)
            menus.push_back({child, attributes.x, attributes.y, attributes.width, attributes.height});
    }
    // The server is released before returning, and XSync waits until the release has been handled.
    XUngrabServer(mDisplay);
    XSync(mDisplay, False);
    return menus;
}

std::vector<Window> TestHostDisplay::Children(Window window) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    std::vector<Window> result;
    // The list XQueryTree allocates is copied and then freed with XFree; on failure the result
    // stays empty.
    if (XQueryTree(mDisplay, window, &root, &parent, &children, &count)) {
        result.assign(children, children + count);
        if (children) XFree(children);
    }
    return result;
}

// The centre lies halfway across the menu, and below the top border by item whole item heights
// plus half of one; item 0 is the first.
void TestHostDisplay::MenuItemCentre(const ScreenWindow& menu, int item, int* x, int* y) {
    *x = menu.x + menu.w / 2;
    *y = menu.y + X11MenuMetrics::kBorder + item * X11MenuMetrics::kItemHeight +
         X11MenuMetrics::kItemHeight / 2;
}

size_t TestHostDisplay::ChooseMenuItem(int item) {
    std::vector<ScreenWindow> menus;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Polls every 2 ms for up to 10 seconds; 0 means no menu appeared, otherwise the first menu's
    // item is clicked and the number of open menus is returned.
    while ((menus = PopupMenus()).empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (menus.empty()) return 0;
    int x = 0, y = 0;
    MenuItemCentre(menus[0], item, &x, &y);
    Click(DefaultRootWindow(mDisplay), x, y);
    return menus.size();
}
