// Pop-up menus under Xvfb: the menu runs modally on the test's thread, as it
// does inside a control's mouse press; a second thread plays the user with
// XTest on a connection of its own.

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "framework/graphics/x11/X11PopupMenu.h"
#include "framework/graphics/x11/X11Window.h"
#include "xvfb/HostWindowTest.h"

namespace {

using M = X11MenuMetrics;

// Two levels, as the preset tree: items 0 and 1 plain, 2 and 3 open submenus.
X11MenuTree PresetLikeTree() {
    X11MenuTree tree;
    tree.menus.resize(3);
    tree.menus[0].items = {{"< Presets Library >"}, {"WLCM - Welcome"}, {"Factory > A", 1}, {"User > A", 2}};
    for (int i = 0; i < 25; ++i) tree.menus[1].items.push_back({"PTC - Factory " + std::to_string(i)});
    for (int i = 0; i < 25; ++i) tree.menus[2].items.push_back({"USR - User " + std::to_string(i)});
    tree.menus[2].items[1].enabled = false;
    return tree;
}

class X11PopupMenuTest : public HostWindowTest {
  protected:
    class Listener : public X11WindowListener {
      public:
        void OnExpose(const X11Rect&) override {}
        void OnMouseDown(int, int, const X11MouseMods&) override {
            if (onDown) onDown();
        }
        void OnMouseUp(int, int, const X11MouseMods&) override { ++ups; }
        void OnMouseDrag(int, int, const X11MouseMods&) override {}
        void OnMouseDblClick(int, int, const X11MouseMods&) override {}
        void OnMouseWheel(int, int, const X11MouseMods&, int) override {}
        void OnFrame() override {}
        std::function<void()> onDown;
        int ups = 0;
    };

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(OpenHostWindow(1000, 700));
        ASSERT_TRUE(window.Open(parent, 1000, 530, 25, &listener));
    }
    void TearDown() override {
        window.Close();
        HostWindowTest::TearDown();
    }

    // Waits until `count` menu levels are shown; returns them.
    std::vector<ScreenWindow> WaitForMenus(size_t count) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        std::vector<ScreenWindow> menus;
        while ((menus = user.PopupMenus()).size() != count && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return menus;
    }
    void ClickOnScreen(int x, int y, int button = 1) {
        const Window root = DefaultRootWindow(user.Display());
        user.Click(root, x, y, button);
    }
    // Runs the menu on this thread while `play` acts as the user.
    // Should the user's steps go wrong, the user then closes what is left
    // open with Escape, so a failing case fails instead of waiting forever.
    X11MenuChoice RunWhile(const X11MenuTree& tree, int x, int y, const std::function<void()>& play) {
        std::thread player([&] {
            play();
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!user.PopupMenus().empty() && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            for (int tries = 0; tries < 100 && !user.PopupMenus().empty(); ++tries) {
                const KeyCode escape = XKeysymToKeycode(user.Display(), XK_Escape);
                XTestFakeKeyEvent(user.Display(), escape, True, 0);
                XTestFakeKeyEvent(user.Display(), escape, False, 0);
                XSync(user.Display(), False);
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
        const X11MenuChoice choice = RunX11PopupMenu(window, tree, x, y);
        player.join();
        return choice;
    }

    X11Window window;
    Listener listener;
};

}  // namespace

TEST_F(X11PopupMenuTest, ClickOnAnItemChoosesItAndTheMenuIsGone) {
    const X11MenuTree tree = PresetLikeTree();
    std::vector<ScreenWindow> shown;
    const X11MenuChoice choice = RunWhile(tree, 200, 120, [&] {
        shown = WaitForMenus(1);
        if (shown.size() != 1) return;
        int x, y;
        TestHostDisplay::MenuItemCentre(shown[0], 1, &x, &y);
        ClickOnScreen(x, y);
    });
    EXPECT_EQ(choice.menu, 0);
    EXPECT_EQ(choice.item, 1);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].x, 200);
    EXPECT_EQ(shown[0].y, 120);
    EXPECT_EQ(shown[0].h, 4 * M::kItemHeight + 2 * M::kBorder);
    EXPECT_TRUE(user.PopupMenus().empty());
    // Nothing of the menu holds the pointer any more.
    EXPECT_EQ(XGrabPointer(user.Display(), parent, False, ButtonPressMask, GrabModeAsync, GrabModeAsync, None,
                           None, CurrentTime),
              GrabSuccess);
    XUngrabPointer(user.Display(), CurrentTime);
}

TEST_F(X11PopupMenuTest, HoveringOpensTheSubmenuBesideItsItem) {
    const X11MenuTree tree = PresetLikeTree();
    std::vector<ScreenWindow> levels;
    const X11MenuChoice choice = RunWhile(tree, 100, 100, [&] {
        std::vector<ScreenWindow> top = WaitForMenus(1);
        if (top.size() != 1) return;
        int x, y;
        TestHostDisplay::MenuItemCentre(top[0], 3, &x, &y);
        user.MoveTo(DefaultRootWindow(user.Display()), x, y);
        levels = WaitForMenus(2);
        if (levels.size() != 2) return;
        // The disabled item does nothing; the next one is chosen.
        TestHostDisplay::MenuItemCentre(levels[1], 1, &x, &y);
        ClickOnScreen(x, y);
        TestHostDisplay::MenuItemCentre(levels[1], 24, &x, &y);
        user.MoveTo(DefaultRootWindow(user.Display()), x, y);
        ClickOnScreen(x, y);
    });
    ASSERT_EQ(levels.size(), 2u);
    EXPECT_EQ(levels[1].x, levels[0].x + levels[0].w - M::kBorder);
    EXPECT_EQ(levels[1].y, levels[0].y + 3 * M::kItemHeight);
    EXPECT_EQ(levels[1].h, 25 * M::kItemHeight + 2 * M::kBorder);
    EXPECT_EQ(choice.menu, 2);
    EXPECT_EQ(choice.item, 24);
}

TEST_F(X11PopupMenuTest, ClickOutsideEscapeAndAnEmptyMenuChooseNothing) {
    const X11MenuTree tree = PresetLikeTree();
    X11MenuChoice choice = RunWhile(tree, 300, 200, [&] {
        if (WaitForMenus(1).size() != 1) return;
        // The menu shows before it holds the pointer; a click in between is
        // not the menu's, so the user clicks again, as a person would.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!user.PopupMenus().empty() && std::chrono::steady_clock::now() < deadline) {
            ClickOnScreen(900, 600);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    EXPECT_EQ(choice.menu, -1);
    EXPECT_EQ(choice.item, -1);

    choice = RunWhile(tree, 300, 200, [&] {
        std::vector<ScreenWindow> top = WaitForMenus(1);
        if (top.size() != 1) return;
        int x, y;
        TestHostDisplay::MenuItemCentre(top[0], 2, &x, &y);
        user.MoveTo(DefaultRootWindow(user.Display()), x, y);
        if (WaitForMenus(2).size() != 2) return;
        const KeyCode escape = XKeysymToKeycode(user.Display(), XK_Escape);
        XTestFakeKeyEvent(user.Display(), escape, True, 0);
        XTestFakeKeyEvent(user.Display(), escape, False, 0);
        XSync(user.Display(), False);
    });
    EXPECT_EQ(choice.menu, -1);
    EXPECT_TRUE(user.PopupMenus().empty());

    EXPECT_EQ(RunX11PopupMenu(window, X11MenuTree{}, 0, 0).menu, -1);
}

// The real order of things: a press on the editor opens the menu from inside
// the press; the release of that press, off the menu, keeps it open; keys
// choose as well.
TEST_F(X11PopupMenuTest, OpensFromAPressAndTheKeyboardChooses) {
    const X11MenuTree tree = PresetLikeTree();
    X11MenuChoice choice;
    std::vector<ScreenWindow> shown;
    listener.onDown = [&] {
        int x = 0, y = 0;
        window.ToScreen(20, 40, &x, &y);
        choice = RunX11PopupMenu(window, tree, x, y);
    };
    std::thread player([&] {
        user.MoveTo(window.GetWindow(), 20, 20);
        user.Press(1);
        shown = WaitForMenus(1);
        user.Release(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        shown = WaitForMenus(1);  // still open
        const Display* d = user.Display();
        for (KeySym key : {XK_Down, XK_Down, XK_Down, XK_Right, XK_Down, XK_Return}) {
            const KeyCode code = XKeysymToKeycode(const_cast<Display*>(d), key);
            XTestFakeKeyEvent(user.Display(), code, True, 0);
            XTestFakeKeyEvent(user.Display(), code, False, 0);
            XSync(user.Display(), False);
        }
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (choice.menu < 0 && std::chrono::steady_clock::now() < deadline) {
        window.ProcessEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    player.join();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(choice.menu, 1);  // Down x3: item 2 "Factory > A"; Right opens it at item 0; Down: item 1
    EXPECT_EQ(choice.item, 1);
    // The press the menu took ends without an up: the editor is ready for the next one.
    user.Click(window.GetWindow(), 50, 50);
    listener.onDown = nullptr;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (listener.ups == 0 && std::chrono::steady_clock::now() < until) {
        window.ProcessEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(listener.ups, 1);
}
