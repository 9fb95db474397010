// The size of the screen an editor will open on, asked before any window
// exists: from real X servers of two sizes, with no connection left open.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "framework/graphics/x11/X11Screen.h"
#include "xvfb/EditorPicture.h"
#include "xvfb/XvfbServer.h"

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
