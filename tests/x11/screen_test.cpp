// The size of the screen an editor will open on, asked before any window
// exists: from real X servers of two sizes, with no connection left open; and
// a display that never answers, which must count as none within a deadline.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>

#include "framework/graphics/x11/X11Connection.h"
#include "framework/graphics/x11/X11Screen.h"
#include "framework/graphics/x11/X11Window.h"
#include "xvfb/EditorPicture.h"
#include "xvfb/SilentDisplay.h"
#include "xvfb/XvfbServer.h"

namespace {

class NoListener : public X11WindowListener {
    void OnExpose(const X11Rect&) override {}
    void OnMouseDown(int, int, const X11MouseMods&) override {}
    void OnMouseUp(int, int, const X11MouseMods&) override {}
    void OnMouseDrag(int, int, const X11MouseMods&) override {}
    void OnMouseDblClick(int, int, const X11MouseMods&) override {}
    void OnMouseWheel(int, int, const X11MouseMods&, int) override {}
    void OnFrame() override {}
};

}  // namespace

TEST(X11Screen, TheDefaultScreensSizeWithNoConnectionLeftOpen) {
    std::string error;
    ASSERT_TRUE(StartXvfb(&error)) << error;
    const std::string large = std::getenv("DISPLAY");
    std::string small;
    ASSERT_TRUE(StartXvfbScreen(1920, 1080, &small, &error)) << error;

    struct Case {
        const char* display;  // null: DISPLAY unset
        bool found;
        int width, height;
    };
    const Case cases[] = {
        {large.c_str(), true, 2400, 1400},
        {small.c_str(), true, 1920, 1080},
        {nullptr, false, 0, 0},
        {":9999", false, 0, 0},  // no server there
    };
    const int filesBefore = OpenFileCount();
    for (const Case& c : cases) {
        if (c.display != nullptr) {
            setenv("DISPLAY", c.display, 1);
        } else {
            unsetenv("DISPLAY");
        }
        int width = -1, height = -1;
        EXPECT_EQ(X11DefaultScreenSize(&width, &height), c.found) << (c.display ? c.display : "unset");
        EXPECT_EQ(width, c.found ? c.width : -1);
        EXPECT_EQ(height, c.found ? c.height : -1);
        EXPECT_EQ(OpenFileCount(), filesBefore) << (c.display ? c.display : "unset");
    }
    setenv("DISPLAY", large.c_str(), 1);
}

// A server that takes the connection and never answers its set-up, over each
// kind of socket a display name can lead to: the screen question and a
// window's connection both wait for it for the deadline, no longer, then give
// up as with no display, and leave no descriptor open.
TEST(X11Screen, ASilentDisplayCountsAsNoneAfterTheDeadline) {
    struct Case {
        SilentDisplay::Socket socket;
        bool localhost;  // TCP: "localhost:N" rather than "127.0.0.1:N"
    };
    const Case cases[] = {
        {SilentDisplay::Socket::Tcp, false},
        {SilentDisplay::Socket::Tcp, true},
        {SilentDisplay::Socket::Path, false},
        {SilentDisplay::Socket::Abstract, false},
    };
    int width = -1, height = -1;
    X11Window window;
    NoListener listener;
    const std::pair<const char*, std::function<bool()>> calls[] = {
        {"the screen question", [&] { return X11DefaultScreenSize(&width, &height); }},
        {"a window's connection", [&] { return window.Open(0, 100, 100, 25, &listener); }},
    };
    const char* const before = std::getenv("DISPLAY");
    const std::string saved = before ? before : "";
    const int filesBefore = OpenFileCount();
    for (const Case& c : cases) {
        for (const auto& [what, call] : calls) {
            SilentDisplay silent;
            std::string error;
            ASSERT_TRUE(silent.Listen(c.socket, &error)) << error;
            const std::string name = silent.Name(c.localhost);
            setenv("DISPLAY", name.c_str(), 1);
            double seconds = 0;
            EXPECT_FALSE(CallWithin(silent, std::chrono::seconds(3), call, &seconds)) << name << ": " << what;
            EXPECT_LT(seconds, 3.0) << name << ": " << what << " waited for the silent display";
            // It reached the display, and gave it its time.
            EXPECT_GE(seconds, std::chrono::duration<double>(kX11ConnectTimeout).count())
                << name << ": " << what;
        }
        EXPECT_EQ(width, -1);
        EXPECT_EQ(height, -1);
        EXPECT_EQ(OpenFileCount(), filesBefore);
    }
    if (before) {
        setenv("DISPLAY", saved.c_str(), 1);
    } else {
        unsetenv("DISPLAY");
    }
}
