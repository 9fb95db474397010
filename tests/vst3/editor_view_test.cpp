// The VST 3 editor view in a real X11 window: the test host gives the built
// bundle's view a parent window on an Xvfb server of its own and a frame whose
// run loop (IRunLoop) drives it, as Linux hosts do, and plays the user with
// XTest.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "TestFrame.h"
#include "Vst3TestHost.h"
#include "editor/EditorLayout.h"
#include "framework/vst3/Vst3ViewAbi.h"
#include "kernel/ParamIndex.h"
#include "xvfb/EditorPicture.h"
#include "xvfb/HostWindowTest.h"
#include "xvfb/SilentDisplay.h"

namespace {

using editor_layout::kControls;
using editor_layout::Rect;
using editor_layout::Scale;
using namespace Steinberg;
namespace fs = std::filesystem;

constexpr int kEditorW = 2000, kEditorH = 1060;
constexpr int kHalfW = 1000, kHalfH = 530;
// The variable that chooses the size of a new view.
constexpr const char* kSizeVariable = "VOXTREL_EDITOR_SIZE";

Rect RectOfEntry(int entry, Scale scale = Scale::Full) {
    return kControls[static_cast<size_t>(entry)].RectAt(scale);
}
Rect RectOfParam(int paramIdx, Scale scale = Scale::Full) {
    return RectOfEntry(editor_layout::FindControlOfParam(paramIdx), scale);
}

// The editor as the snapshot tool draws it offscreen, with host settings:
// full size, or half size as `--layout vst2` draws it.
std::vector<uint32_t> OffscreenSnapshot(const std::vector<std::string>& settings, Scale scale = Scale::Full) {
    return scale == Scale::Full
               ? ::OffscreenSnapshot(VOXTREL_SNAPSHOT_BINARY, "vst3", kEditorW, kEditorH, settings)
               : ::OffscreenSnapshot(VOXTREL_SNAPSHOT_BINARY, "vst2", kHalfW, kHalfH, settings);
}

class Vst3EditorViewTest : public HostWindowTest {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(OpenHostWindow(2100, 1150));
        ASSERT_TRUE(VoxtrelModule().IsOpen()) << VoxtrelModule().Error();
        factory = VoxtrelModule().Factory();
        ASSERT_NE(factory, nullptr);
        plug = std::make_unique<Vst3TestHost>(factory);
        ASSERT_NE(plug->Component(), nullptr);
    }
    void TearDown() override {
        if (view) view->release();
        plug.reset();
        if (factory) factory->release();
        // Tests that set the size variable set it for themselves only.
        unsetenv(kSizeVariable);
        HostWindowTest::TearDown();
    }

    // Creates the view, gives it the frame and attaches it to the parent.
    Window Attach() {
        view = plug->Controller()->createView(Vst::ViewType::kEditor);
        if (!view) return 0;
        EXPECT_EQ(view->setFrame(&frame), kResultOk);
        EXPECT_EQ(view->attached(reinterpret_cast<void*>(parent), kPlatformTypeX11EmbedWindowID), kResultOk);
        const std::vector<Window> children = host.Children(parent);
        return children.size() == 1 ? children[0] : 0;
    }
    void Detach() {
        EXPECT_EQ(view->removed(), kResultOk);
        view->release();
        view = nullptr;
    }
    std::vector<uint32_t> Screenshot(Window editor, int w = kEditorW, int h = kEditorH) {
        return HostWindowTest::Screenshot(editor, w, h);
    }
    int RunUntilShown(Window editor, const std::vector<uint32_t>& expected, int w = kEditorW,
                      int h = kEditorH) {
        int differences = -1;
        frame.RunUntil(
            [&] { return (differences = CountDifferences(Screenshot(editor, w, h), expected)) == 0; });
        return differences;
    }
    // The size a view answers with.
    static std::pair<int, int> SizeOf(IPlugView* v) {
        ViewRect size{};
        if (v->getSize(&size) != kResultOk) return {0, 0};
        return {size.getWidth(), size.getHeight()};
    }
    bool Edited(int paramIdx) const {
        return std::any_of(plug->handler.edits.begin(), plug->handler.edits.end(), [&](const auto& edit) {
            return edit.first == static_cast<Vst::ParamID>(paramIdx);
        });
    }

    IPluginFactory* factory = nullptr;
    std::unique_ptr<Vst3TestHost> plug;
    TestFrame frame;
    IPlugView* view = nullptr;
};

}  // namespace

TEST_F(Vst3EditorViewTest, AnX11ViewOfTheEditorsSizeDrivenByTheRunLoop) {
    EXPECT_EQ(plug->Controller()->createView("other"), nullptr);
    const Window editor = Attach();
    ASSERT_NE(view, nullptr);
    ASSERT_NE(editor, 0u);
    EXPECT_EQ(view->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID), kResultTrue);
    EXPECT_EQ(view->isPlatformTypeSupported("HWND"), kResultFalse);
    EXPECT_EQ(view->canResize(), kResultFalse);
    ViewRect size{};
    ASSERT_EQ(view->getSize(&size), kResultOk);
    EXPECT_EQ(size.getWidth(), kEditorW);
    EXPECT_EQ(size.getHeight(), kEditorH);
    ViewRect other{0, 0, 800, 600};
    EXPECT_EQ(view->onSize(&other), kResultFalse);
    EXPECT_EQ(view->onSize(&size), kResultOk);
    XWindowAttributes attributes{};
    ASSERT_TRUE(XGetWindowAttributes(host.Display(), editor, &attributes));
    EXPECT_EQ(attributes.width, kEditorW);
    EXPECT_EQ(attributes.height, kEditorH);
    // The connection's descriptor and the frame timer are the run loop's.
    ASSERT_EQ(frame.handlers.size(), 1u);
    ASSERT_EQ(frame.timers.size(), 1u);
    EXPECT_EQ(frame.timers[0].ms, 40u);
    EXPECT_EQ(RunUntilShown(editor, OffscreenSnapshot({})), 0);

    Detach();
    XSync(host.Display(), False);
    EXPECT_TRUE(host.Children(parent).empty());
    EXPECT_TRUE(frame.handlers.empty());
    EXPECT_TRUE(frame.timers.empty());
}

TEST_F(Vst3EditorViewTest, ClicksReachTheHostAndTheEffectMenuShowsAPanel) {
    const Window editor = Attach();
    ASSERT_NE(editor, 0u);
    frame.RunFor(std::chrono::milliseconds(100));

    const Rect gate = RectOfParam(Param::SeqGateStep05_A);
    const double before = plug->Value(Param::SeqGateStep05_A);
    user.Click(editor, (gate.left + gate.right) / 2, (gate.top + gate.bottom) / 2);
    ASSERT_TRUE(frame.RunUntil([&] { return Edited(Param::SeqGateStep05_A); }));
    EXPECT_NE(plug->Value(Param::SeqGateStep05_A), before);

    const Rect title = RectOfEntry(editor_layout::kFXSlot2SelectorPopup);
    size_t menusSeen = 0;
    // Item 2: "FX Slot 2 : Reverb".
    std::thread player([&] { menusSeen = user.ChooseMenuItem(2); });
    user.Click(editor, (title.left + title.right) / 2, (title.top + title.bottom) / 2);
    const bool chosen = frame.RunUntil([&] { return plug->Value(Param::FXSlot2Selector) > 0.9; });
    player.join();
    ASSERT_EQ(menusSeen, 1u);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(
        RunUntilShown(editor, OffscreenSnapshot({"FXSlot2Selector=3",
                                                 "SeqGateStep05_A=" + std::to_string(before > 0.5 ? 0 : 1)})),
        0);
}

// A display that takes the connection and never answers (a wedged server, a
// stale forwarded display), over TCP and a local socket: the host's thread
// gets its view within the deadline, at the full size as with no screen (here
// after a half view), and the view refuses the host's window as quickly.
TEST_F(Vst3EditorViewTest, ASilentDisplayGivesAFullViewThatStaysOut) {
    const std::string shown = std::getenv("DISPLAY");
    for (const SilentDisplay::Socket socket : {SilentDisplay::Socket::Tcp, SilentDisplay::Socket::Path}) {
        setenv(kSizeVariable, "half", 1);
        IPlugView* half = plug->Controller()->createView(Vst::ViewType::kEditor);
        ASSERT_NE(half, nullptr);
        half->release();
        unsetenv(kSizeVariable);

        SilentDisplay silent;
        std::string error;
        ASSERT_TRUE(silent.Listen(socket, &error)) << error;
        setenv("DISPLAY", silent.Name().c_str(), 1);
        double seconds = 0;
        view = CallWithin(
            silent, std::chrono::seconds(3),
            [&] { return plug->Controller()->createView(Vst::ViewType::kEditor); }, &seconds);
        EXPECT_LT(seconds, 3.0) << silent.Name() << ": createView waited for the silent display";
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(SizeOf(view), std::make_pair(kEditorW, kEditorH));

        ASSERT_TRUE(silent.Listen(socket, &error)) << error;
        setenv("DISPLAY", silent.Name().c_str(), 1);
        EXPECT_EQ(view->setFrame(&frame), kResultOk);
        EXPECT_EQ(CallWithin(
                      silent, std::chrono::seconds(3),
                      [&] {
                          return view->attached(reinterpret_cast<void*>(parent),
                                                kPlatformTypeX11EmbedWindowID);
                      },
                      &seconds),
                  kResultFalse);
        EXPECT_LT(seconds, 3.0) << silent.Name() << ": attached waited for the silent display";
        EXPECT_TRUE(frame.handlers.empty() && frame.timers.empty());
        view->release();
        view = nullptr;
        setenv("DISPLAY", shown.c_str(), 1);
    }
}

TEST_F(Vst3EditorViewTest, WithoutARunLoopTheViewStaysOut) {
    frame.offerRunLoop = false;
    view = plug->Controller()->createView(Vst::ViewType::kEditor);
    ASSERT_NE(view, nullptr);
    view->setFrame(&frame);
    EXPECT_EQ(view->attached(reinterpret_cast<void*>(parent), kPlatformTypeX11EmbedWindowID), kResultFalse);
    EXPECT_EQ(view->attached(reinterpret_cast<void*>(parent), "HWND"), kInvalidArgument);
    XSync(host.Display(), False);
    EXPECT_TRUE(host.Children(parent).empty());
}

// Attach and remove a hundred times; then two instances with views at once,
// each plug-in released before its view: nothing may stay behind.
TEST_F(Vst3EditorViewTest, AttachAndRemoveAHundredTimesLeavesNothingBehind) {
    const int filesBefore = OpenFileCount();
    for (int round = 0; round < 100; ++round) {
        ASSERT_NE(Attach(), 0u) << round;
        frame.RunFor(std::chrono::milliseconds(0));
        Detach();
        XSync(host.Display(), False);
        ASSERT_TRUE(host.Children(parent).empty()) << round;
        ASSERT_TRUE(frame.handlers.empty() && frame.timers.empty()) << round;
    }
    EXPECT_EQ(OpenFileCount(), filesBefore);

    ASSERT_NE(Attach(), 0u);
    auto second = std::make_unique<Vst3TestHost>(factory);
    const Window secondParent = host.MakeParent(2000, 1060);
    IPlugView* secondView = second->Controller()->createView(Vst::ViewType::kEditor);
    ASSERT_NE(secondView, nullptr);
    secondView->setFrame(&frame);
    ASSERT_EQ(secondView->attached(reinterpret_cast<void*>(secondParent), kPlatformTypeX11EmbedWindowID),
              kResultOk);
    EXPECT_EQ(frame.handlers.size(), 2u);
    frame.RunFor(std::chrono::milliseconds(100));
    // A view that is not removed before its release is removed by it.
    second.reset();
    secondView->release();
    plug.reset();
    view->release();
    view = nullptr;
    XSync(host.Display(), False);
    EXPECT_TRUE(host.Children(parent).empty());
    EXPECT_TRUE(host.Children(secondParent).empty());
    EXPECT_TRUE(frame.handlers.empty() && frame.timers.empty());
    XDestroyWindow(host.Display(), secondParent);
    EXPECT_EQ(OpenFileCount(), filesBefore);
}

// A view made for a screen smaller than 2048 x 1200 is the VST 2.4 editor:
// the half-size layout, its size in every answer, clicks at the halved
// places, and the pixels `voxtrel-editor-snapshot --layout vst2` draws. Here
// it follows a full-size view of the same instance, as when the host's
// window has moved to another screen.
TEST_F(Vst3EditorViewTest, TheHalfViewIsTheVst24EditorInTheHostsWindow) {
    ASSERT_NE(Attach(), 0u);
    EXPECT_EQ(SizeOf(view), std::make_pair(kEditorW, kEditorH));
    frame.RunFor(std::chrono::milliseconds(100));
    Detach();

    setenv(kSizeVariable, "half", 1);
    const Window editor = Attach();
    ASSERT_NE(view, nullptr);
    ASSERT_NE(editor, 0u);
    EXPECT_EQ(SizeOf(view), std::make_pair(kHalfW, kHalfH));
    ViewRect full{0, 0, kEditorW, kEditorH};
    EXPECT_EQ(view->onSize(&full), kResultFalse);
    EXPECT_EQ(view->checkSizeConstraint(&full), kResultFalse);
    EXPECT_EQ(full.getWidth(), kHalfW);  // corrected to the view's size
    EXPECT_EQ(full.getHeight(), kHalfH);
    ViewRect half{10, 20, 10 + kHalfW, 20 + kHalfH};
    EXPECT_EQ(view->checkSizeConstraint(&half), kResultTrue);
    EXPECT_EQ(view->onSize(&half), kResultOk);
    XWindowAttributes attributes{};
    ASSERT_TRUE(XGetWindowAttributes(host.Display(), editor, &attributes));
    EXPECT_EQ(attributes.width, kHalfW);
    EXPECT_EQ(attributes.height, kHalfH);
    EXPECT_EQ(RunUntilShown(editor, OffscreenSnapshot({}, Scale::Half), kHalfW, kHalfH), 0);

    const Rect gate = RectOfParam(Param::SeqGateStep05_A, Scale::Half);
    const double before = plug->Value(Param::SeqGateStep05_A);
    user.Click(editor, (gate.left + gate.right) / 2, (gate.top + gate.bottom) / 2);
    ASSERT_TRUE(frame.RunUntil([&] { return Edited(Param::SeqGateStep05_A); }));
    EXPECT_NE(plug->Value(Param::SeqGateStep05_A), before);
    EXPECT_EQ(RunUntilShown(
                  editor,
                  OffscreenSnapshot({"SeqGateStep05_A=" + std::to_string(before > 0.5 ? 0 : 1)}, Scale::Half),
                  kHalfW, kHalfH),
              0);
}

// The size is chosen when a view is made, by a real screen: a second test
// server with the most common desktop screen, 1920 x 1080, gets the half
// view; the test server's 2400 x 1400 screen the full one. A view keeps its
// size while it lives (a second view made meanwhile takes it too); a view
// made later chooses again.
TEST_F(Vst3EditorViewTest, EachViewChoosesItsSizeForTheScreenAndKeepsIt) {
    std::string error;
    std::string small;
    ASSERT_TRUE(StartXvfbScreen(1920, 1080, &small, &error)) << error;
    const std::string large = std::getenv("DISPLAY");
    Vst::IEditController* controller = plug->Controller();

    setenv("DISPLAY", small.c_str(), 1);
    IPlugView* first = controller->createView(Vst::ViewType::kEditor);
    setenv("DISPLAY", large.c_str(), 1);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(SizeOf(first), std::make_pair(kHalfW, kHalfH));
    IPlugView* second = controller->createView(Vst::ViewType::kEditor);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(SizeOf(second), std::make_pair(kHalfW, kHalfH));
    second->release();
    EXPECT_EQ(SizeOf(first), std::make_pair(kHalfW, kHalfH));
    first->release();

    IPlugView* later = controller->createView(Vst::ViewType::kEditor);
    ASSERT_NE(later, nullptr);
    EXPECT_EQ(SizeOf(later), std::make_pair(kEditorW, kEditorH));
    later->release();
    // The variable chooses over the screen; any other value is ignored.
    setenv(kSizeVariable, "half", 1);
    later = controller->createView(Vst::ViewType::kEditor);
    EXPECT_EQ(SizeOf(later), std::make_pair(kHalfW, kHalfH));
    later->release();
    setenv(kSizeVariable, "small", 1);
    later = controller->createView(Vst::ViewType::kEditor);
    EXPECT_EQ(SizeOf(later), std::make_pair(kEditorW, kEditorH));
    later->release();
}
