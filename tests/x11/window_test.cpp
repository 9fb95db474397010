// The editor's X11 window under a real X server (Xvfb, started by the test):
// embedding in a host's window, drawing, input translation with XTest, the
// frame timer and cleanup.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "framework/graphics/x11/X11Window.h"
#include "xvfb/EditorPicture.h"
#include "xvfb/HostWindowTest.h"

namespace {

// kW x kH is the editor's size in every test; the host window is 1200 x 700, so a pointer at
// 1100,600 lies outside the editor but still inside the host.
constexpr int kW = 1000, kH = 530;

// Records what the window reports and draws a fixed picture on expose.
class RecordingListener : public X11WindowListener {
  public:
    // The picture is a dark blue ground with an orange 300 x 200 rectangle at 100,50, drawn once
    // here so that every expose presents the same pixels and a screenshot can be compared with
    // mImage pixel by pixel.
    explicit RecordingListener(X11Window& window) : mWindow(window) {
        mImage = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kW, kH);
        cairo_t* cr = cairo_create(mImage);
        cairo_set_source_rgb(cr, 0.1, 0.2, 0.3);
        cairo_paint(cr);
        cairo_set_source_rgb(cr, 1.0, 0.5, 0.0);
        cairo_rectangle(cr, 100, 50, 300, 200);
        cairo_fill(cr);
        cairo_destroy(cr);
    }
    ~RecordingListener() override { cairo_surface_destroy(mImage); }

    // Each expose presents only the exposed area of the fixed picture; the count lets a test wait
    // until the window has been drawn at least once.
    void OnExpose(const X11Rect& area) override {
        ++exposes;
        mWindow.Present(mImage, area);
    }
    void OnMouseDown(int x, int y, const X11MouseMods& m) override { Log("down", x, y, m); }
    void OnMouseUp(int x, int y, const X11MouseMods& m) override { Log("up", x, y, m); }
    void OnMouseDrag(int x, int y, const X11MouseMods& m) override { Log("drag", x, y, m); }
    void OnMouseDblClick(int x, int y, const X11MouseMods& m) override { Log("dbl", x, y, m); }
    // Only the sign of steps is logged, so one notch each way gives "wheel+" and "wheel-".
    void OnMouseWheel(int x, int y, const X11MouseMods& m, int steps) override {
        Log(steps > 0 ? "wheel+" : "wheel-", x, y, m);
    }
    void OnFrame() override { ++frames; }

    cairo_surface_t* Image() const { return mImage; }
    std::vector<std::string> events;
    int exposes = 0;
    int frames = 0;

  private:
    // Entries read like "down 100,50 L": the kind, the position, then L and R for the buttons the
    // mods report.
    void Log(const char* what, int x, int y, const X11MouseMods& m) {
        events.push_back(std::string(what) + " " + std::to_string(x) + "," + std::to_string(y) +
                         (m.left ? " L" : "") + (m.right ? " R" : ""));
    }
    X11Window& mWindow;
    cairo_surface_t* mImage;
};

class X11WindowTest : public HostWindowTest {
  protected:
    // Each test starts with a mapped host window larger than the editor to embed into.
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(OpenHostWindow(1200, 700)); }
    // Handles the window's events until `done` holds (bounded).
    template <typename Done>
    bool PumpUntil(X11Window& window, Done done) {
        // Five seconds bound the wait, so a missing event fails the assertion instead of hanging
        // the test; the 1 ms sleep keeps the loop from spinning.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            window.ProcessEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
};

}  // namespace

TEST_F(X11WindowTest, IsAChildOfTheHostWindowAtItsSizeAndLeavesNothingBehind) {
    // Descriptors are counted before the three rounds, so a connection or file left open by any
    // open and close cycle shows up at the end.
    const int filesBefore = OpenFileCount();
    for (int round = 0; round < 3; ++round) {
        X11Window window;
        RecordingListener listener(window);
        // The 25 passed here is expected back below as a 40 ms frame interval, 1000 / 25.
        ASSERT_TRUE(window.Open(parent, kW, kH, 25, &listener));
        // The editor's window must be the parent's only child, so after Close the parent having no
        // children shows the window is gone.
        ASSERT_EQ(host.Children(parent), std::vector<Window>{window.GetWindow()});
        XWindowAttributes attributes{};
        ASSERT_TRUE(XGetWindowAttributes(host.Display(), window.GetWindow(), &attributes));
        EXPECT_EQ(attributes.width, kW);
        EXPECT_EQ(attributes.height, kH);
        EXPECT_EQ(attributes.map_state, IsViewable);
        EXPECT_EQ(window.FrameIntervalMs(), 40);
        EXPECT_GE(window.ConnectionFd(), 0);
        window.Close();
        // XSync lets the host's connection see the server's state after Close, so the child list
        // read next is current.
        XSync(host.Display(), False);
        EXPECT_TRUE(host.Children(parent).empty());
        EXPECT_FALSE(window.IsOpen());
    }
    EXPECT_EQ(OpenFileCount(), filesBefore);
}

TEST_F(X11WindowTest, RefusesAMissingParentOrSizeQuietly) {
    const int filesBefore = OpenFileCount();
    X11Window window;
    RecordingListener listener(window);
    // A parent id the server does not know and a zero width must each make Open return false,
    // leave the window closed and open no descriptor.
    EXPECT_FALSE(window.Open(0x7fffff0, kW, kH, 25, &listener));
    EXPECT_FALSE(window.Open(parent, 0, kH, 25, &listener));
    EXPECT_FALSE(window.IsOpen());
    EXPECT_EQ(OpenFileCount(), filesBefore);
}

TEST_F(X11WindowTest, ShowsExactlyThePixelsItIsGiven) {
    X11Window window;
    RecordingListener listener(window);
    ASSERT_TRUE(window.Open(parent, kW, kH, 25, &listener));
    // Drawing happens only on expose, so the screenshot waits until the listener has presented
    // once; XSync then makes sure the server has finished drawing.
    ASSERT_TRUE(PumpUntil(window, [&] { return listener.exposes > 0; }));
    XSync(window.GetDisplay(), False);
    std::vector<uint32_t> shown;
    ASSERT_TRUE(host.Screenshot(window.GetWindow(), kW, kH, &shown));
    // Flush puts cairo's pending drawing into the image data before its bytes are read; each RGB24
    // pixel is a 32-bit word with an unused top byte, hence the mask to 0xRRGGBB, and rows are
    // found by stride since it can exceed kW * 4.
    cairo_surface_flush(listener.Image());
    const unsigned char* data = cairo_image_surface_get_data(listener.Image());
    const int stride = cairo_image_surface_get_stride(listener.Image());
    int differing = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const uint32_t expected =
                *reinterpret_cast<const uint32_t*>(data + y * stride + x * 4) & 0xFFFFFF;
            if (shown[static_cast<size_t>(y * kW + x)] != expected) ++differing;
        }
    EXPECT_EQ(differing, 0);
}

TEST_F(X11WindowTest, TranslatesClicksDoubleClicksDragsAndTheWheel) {
    X11Window window;
    RecordingListener listener(window);
    ASSERT_TRUE(window.Open(parent, kW, kH, 25, &listener));
    const Window w = window.GetWindow();
    // The count is cumulative since the last clear: each click adds a press and a release event,
    // so four clicks make eight.
    auto waitFor = [&](size_t count) {
        return PumpUntil(window, [&] { return listener.events.size() >= count; });
    };

    host.Click(w, 100, 50);
    ASSERT_TRUE(waitFor(2));
    // The second press comes as "dbl" instead of "down" although it is one pixel away; the third
    // press is reported as "down" again.
    host.Click(w, 101, 51);  // within the slop and the time: a double click
    ASSERT_TRUE(waitFor(4));
    host.Click(w, 101, 51);  // a third press starts over
    ASSERT_TRUE(waitFor(6));
    // Button 3 is the right button, logged with R.
    host.Click(w, 300, 60, 3);
    ASSERT_TRUE(waitFor(8));
    EXPECT_EQ(listener.events,
              (std::vector<std::string>{"down 100,50 L", "up 100,50 L", "dbl 101,51 L", "up 101,51 L",
                                        "down 101,51 L", "up 101,51 L", "down 300,60 R", "up 300,60 R"}));
    listener.events.clear();

    // A drag goes on outside the window: the pointer is ours until released.
    host.MoveTo(w, 500, 300);
    // The press at 500,300 gives one event; the moves to 500,250 and to 1100,600, the latter
    // outside the 1000 x 530 window, must still arrive as drags.
    host.Press(1);
    ASSERT_TRUE(waitFor(1));
    host.MoveTo(w, 500, 250);
    ASSERT_TRUE(waitFor(2));
    host.MoveTo(w, 1100, 600);
    ASSERT_TRUE(waitFor(3));
    // While the button is held the editor's window holds a pointer grab, so a grab by the host's
    // connection fails with AlreadyGrabbed; after the release the same grab succeeds and is undone
    // at once.
    EXPECT_EQ(XGrabPointer(host.Display(), parent, False, ButtonPressMask, GrabModeAsync, GrabModeAsync, None,
                           None, CurrentTime),
              AlreadyGrabbed);
    host.Release(1);
    ASSERT_TRUE(waitFor(4));
    EXPECT_EQ(listener.events, (std::vector<std::string>{"down 500,300 L", "drag 500,250 L",
                                                         "drag 1100,600 L", "up 1100,600 L"}));
    EXPECT_EQ(XGrabPointer(host.Display(), parent, False, ButtonPressMask, GrabModeAsync, GrabModeAsync, None,
                           None, CurrentTime),
              GrabSuccess);
    XUngrabPointer(host.Display(), CurrentTime);
    listener.events.clear();

    // Buttons 4 and 5 are X's wheel buttons; each click sends a press and a release but yields one
    // wheel event, so two events are awaited.
    host.Click(w, 40, 30, 4);
    host.Click(w, 40, 30, 5);
    ASSERT_TRUE(waitFor(2));
    EXPECT_EQ(listener.events, (std::vector<std::string>{"wheel+ 40,30", "wheel- 40,30"}));
}

TEST_F(X11WindowTest, IdleRunsTheFrameTimerOncePerInterval) {
    X11Window window;
    RecordingListener listener(window);
    ASSERT_TRUE(window.Open(parent, kW, kH, 25, &listener));
    // Sleeping the interval plus 5 ms makes the first Idle surely due to draw one frame.
    const auto interval = std::chrono::milliseconds(window.FrameIntervalMs());
    std::this_thread::sleep_for(interval + std::chrono::milliseconds(5));
    window.Idle();
    EXPECT_EQ(listener.frames, 1);
    // A second idle call within the interval draws no frame (checked only when
    // the machine was quick enough to make it within the interval).
    const auto frameTime = std::chrono::steady_clock::now();
    window.Idle();
    // If the second Idle came half an interval or more after the frame, a new frame may fairly
    // have been drawn, so the check is skipped; EXPECT_GE below likewise allows an extra frame.
    if (std::chrono::steady_clock::now() - frameTime < interval / 2) {
        EXPECT_EQ(listener.frames, 1);
    }
    std::this_thread::sleep_for(interval + std::chrono::milliseconds(5));
    window.Idle();
    EXPECT_GE(listener.frames, 2);
}

// A host that destroys its window before it closes the editor (or while it
// still draws) must not bring the process down with an X error.
TEST_F(X11WindowTest, SurvivesTheHostDestroyingItsWindowFirst) {
    X11Window window;
    RecordingListener listener(window);
    ASSERT_TRUE(window.Open(parent, kW, kH, 25, &listener));
    // The parent is destroyed by the host's connection while the editor's window is still open
    // inside it; parent is set to 0 so TearDown does not destroy it again.
    XDestroyWindow(host.Display(), parent);
    XSync(host.Display(), False);
    parent = 0;
    window.Present(listener.Image(), {0, 0, kW, kH});
    window.Idle();
    window.Close();
    EXPECT_FALSE(window.IsOpen());
}
