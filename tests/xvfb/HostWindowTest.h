#pragma once
// The set-up the window tests share: the test program's Xvfb server, a host's
// display connection with its top-level window to embed into, and a second
// connection that plays the user with XTest.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "xvfb/XvfbServer.h"

class HostWindowTest : public ::testing::Test {
  protected:
    // Starts the server, connects host and user, and maps the host's window
    // of w x h. Wrap in ASSERT_NO_FATAL_FAILURE.
    void OpenHostWindow(int w, int h) {
        std::string error;
        ASSERT_TRUE(StartXvfb(&error)) << error;
        ASSERT_TRUE(host.Connect());
        ASSERT_TRUE(user.Connect());
        parent = host.MakeParent(w, h);
    }
    void TearDown() override {
        if (host.Display() && parent) XDestroyWindow(host.Display(), parent);
        if (host.Display()) XSync(host.Display(), False);
    }
    // What `window` shows once the server has handled every request sent so
    // far, as w x h pixels 0xRRGGBB (empty on failure).
    std::vector<uint32_t> Screenshot(Window window, int w, int h) {
        std::vector<uint32_t> pixels;
        XSync(host.Display(), False);
        host.Screenshot(window, w, h, &pixels);
        return pixels;
    }

    TestHostDisplay host, user;
    Window parent = 0;
};
