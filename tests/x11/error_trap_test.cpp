// The X error trap against the test program's Xvfb server: errors on the
// trap's display are counted there, every other error reaches the handler the
// host had installed, from any thread, and the host's handler is back once
// the last trap ends.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "framework/graphics/x11/X11ErrorTrap.h"
#include "xvfb/XvfbServer.h"

namespace {

std::atomic<int> gHostErrors{0};
std::atomic<Display*> gHostErrorDisplay{nullptr};

int HostHandler(Display* display, XErrorEvent*) {
    ++gHostErrors;
    gHostErrorDisplay = display;
    return 0;
}

// A request that fails with BadWindow (a window just destroyed), and the wait
// for the server's answer.
void FailOneRequest(Display* display) {
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    XDestroyWindow(display, window);
    XMapWindow(display, window);
    XSync(display, False);
}

class X11ErrorTrapTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(StartXvfb(&error)) << error;
        ours = XOpenDisplay(nullptr);
        host = XOpenDisplay(nullptr);
        other = XOpenDisplay(nullptr);
        ASSERT_TRUE(ours && host && other);
        saved = XSetErrorHandler(&HostHandler);
        gHostErrors = 0;
        gHostErrorDisplay = nullptr;
    }
    void TearDown() override {
        XSetErrorHandler(saved);
        for (Display* d : {ours, host, other})
            if (d) XCloseDisplay(d);
    }
    Display* ours = nullptr;
    Display* host = nullptr;
    Display* other = nullptr;
    XErrorHandler saved = nullptr;
};

}  // namespace

// An error on the host's connection while our trap is open goes to the host's
// handler, whether it comes on the trap's thread or on another one (which may
// open and end a trap of its own meanwhile); our own error is only counted.
TEST_F(X11ErrorTrapTest, PassesOtherConnectionsErrorsToTheHostsHandler) {
    const struct {
        const char* what;
        bool otherThread;
        bool trapOnOtherThread;
    } cases[] = {
        {"same thread", false, false},
        {"other thread", true, false},
        {"other thread with its own trap", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        gHostErrors = 0;
        gHostErrorDisplay = nullptr;
        {
            X11ErrorTrap trap(ours);
            FailOneRequest(ours);
            if (!c.otherThread) {
                FailOneRequest(host);
            } else {
                std::thread([&] {
                    if (c.trapOnOtherThread) {
                        X11ErrorTrap theirs(other);
                        FailOneRequest(other);
                        EXPECT_EQ(theirs.ErrorCount(), 1);
                        FailOneRequest(host);
                    } else {
                        FailOneRequest(host);
                    }
                }).join();
            }
            EXPECT_EQ(gHostErrors.load(), 1);
            EXPECT_EQ(gHostErrorDisplay.load(), host);
            EXPECT_FALSE(trap.Sync());
            EXPECT_EQ(trap.ErrorCount(), 1);
        }
        // The last trap has ended: the host's handler is installed again.
        EXPECT_EQ(XSetErrorHandler(&HostHandler), &HostHandler);
        FailOneRequest(ours);
        EXPECT_EQ(gHostErrors.load(), 2);
    }
}

// Traps on one display nest: the innermost counts, and the outer one still
// holds after it ends.
TEST_F(X11ErrorTrapTest, InnermostTrapOfADisplayCounts) {
    X11ErrorTrap outer(ours);
    {
        X11ErrorTrap inner(ours);
        FailOneRequest(ours);
        EXPECT_EQ(inner.ErrorCount(), 1);
    }
    EXPECT_EQ(outer.ErrorCount(), 0);
    FailOneRequest(ours);
    EXPECT_EQ(outer.ErrorCount(), 1);
    EXPECT_EQ(gHostErrors.load(), 0);
}
