#pragma once
// Pop-up menus drawn by our layer: each menu level is an override-redirect
// window (no window manager decorates or moves it) on the editor window's own
// display connection, drawn with cairo.
//
// The menu is modal for the editor, as the controls expect: RunX11PopupMenu
// returns once the menu has closed, with the chosen item. While it runs it
// grabs pointer and keyboard, handles its own windows' events and passes the
// editor window's exposures on, so the editor keeps its picture.
//
// Use: move the pointer over an item to highlight it; an item with a submenu
// opens it beside the item. Release or click on an item chooses it. A click
// outside every menu level, or Escape, closes the menu with no choice. The
// release of the press that opened the menu chooses only over an item, so a
// press, a drag to an item and a release choose as well. Keys: Up and Down
// move, Right opens a submenu, Left closes one, Return chooses.
//
// Threads: the host's user-interface thread, from inside the window's event
// handling (a control's mouse press).

#include <string>
#include <vector>

class X11Window;

struct X11MenuItem {
    std::string text;
    int submenu = -1;  // index of the submenu in the tree, or -1
    bool enabled = true;
    bool separator = false;
    bool checked = false;
};

struct X11Menu {
    std::vector<X11MenuItem> items;
};

// A menu with its submenus: menus[0] is the one shown first.
struct X11MenuTree {
    std::vector<X11Menu> menus;
};

struct X11MenuChoice {
    int menu = -1;  // index in the tree of the menu that holds the chosen item; -1: nothing chosen
    int item = -1;
};

// Sizes of a menu level, in pixels.
struct X11MenuMetrics {
    static constexpr int kItemHeight = 22;
    static constexpr int kSeparatorHeight = 9;
    static constexpr int kBorder = 1;
    static constexpr int kTextPadding = 24;  // left of the text (room for a check mark)
    static constexpr int kArrowSpace = 24;   // right of the text (room for a submenu arrow)
    static constexpr int kMinWidth = 120;
    static constexpr double kFontSize = 13.0;
};

// Shows `tree` with the top-left corner of its first menu at the screen
// point (screenX, screenY) (moved to stay on the screen) and returns the
// choice once the menu has closed. A tree with no items, a submenu index out
// of range (shown as a plain item) or a closed window gives no choice.
X11MenuChoice RunX11PopupMenu(X11Window& owner, const X11MenuTree& tree, int screenX, int screenY);
