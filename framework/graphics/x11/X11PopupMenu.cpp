/*
 * Runs a modal cascading pop-up menu for an editor window. RunX11PopupMenu sets up an error trap
 * and a MenuSession; the session opens the root level at the given screen point, grabs the pointer
 * and keyboard, and reads the display's events until an item is chosen, Escape is pressed, a click
 * lands outside, or the editor's window is destroyed. Each level is laid out once in OpenLevel,
 * drawn into its own cairo image and copied to its window. Highlighting an item redraws its level
 * and closes or opens the levels below it. Before returning, the session releases its grabs and
 * destroys every level.
 */
#include "framework/graphics/x11/X11PopupMenu.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <cairo.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include "framework/graphics/x11/X11ErrorTrap.h"
#include "framework/graphics/x11/X11Window.h"

namespace {

using M = X11MenuMetrics;

// Deepest menu level opened; a tree whose submenus lead back in a circle
// stops there.
constexpr size_t kMaxLevels = 8;

// Grabs can fail for a moment while another client lets go of its own.
constexpr int kGrabAttempts = 20;
// Run sleeps this long after each round in which a grab failed, so with twenty attempts it waits
// about 100 ms at most, then goes on with whatever grabs it got.
constexpr auto kGrabRetryInterval = std::chrono::milliseconds(5);

// Components from 0 to 1, as cairo_set_source_rgb takes them.
struct Colour {
    double r, g, b;
};
// Draw first paints the whole image in kFrame, then fills the area inside the border with
// kBackground, so the frame is what is left showing at the edges.
constexpr Colour kBackground{0.96, 0.96, 0.96};
constexpr Colour kFrame{0.45, 0.45, 0.45};
constexpr Colour kText{0.10, 0.10, 0.10};
constexpr Colour kDisabledText{0.60, 0.60, 0.60};
// Drawn only behind an enabled item; a disabled item under the pointer looks unlit.
constexpr Colour kHighlight{0.23, 0.43, 0.65};
constexpr Colour kHighlightText{1.0, 1.0, 1.0};
constexpr Colour kSeparator{0.78, 0.78, 0.78};

void SetColour(cairo_t* cr, const Colour& c) { cairo_set_source_rgb(cr, c.r, c.g, c.b); }

// Used both for measuring in OpenLevel and for drawing in Draw; if the two differed, text could
// overrun the computed width.
void SelectFont(cairo_t* cr) {
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, M::kFontSize);
}

// One open menu level.
struct Level {
    // Index into mTree.menus; 0 is the root menu.
    int menu = -1;
    Window window = 0;
    cairo_surface_t* image = nullptr;  // drawn here, then copied to the window
    int x = 0, y = 0, w = 0, h = 0;    // on the screen
    // Item index, or -1 when no item is lit.
    int highlighted = -1;
    // One entry for every item, separators included, so Draw and HitTest can index it by item
    // position.
    std::vector<int> itemTop;  // per item, pixels from the window's top
};

// One run of a menu. mLevels holds the open levels, root first and deepest last, and owns their
// windows and images; the destructor closes any that are still open.
class MenuSession {
  public:
    MenuSession(X11Window& owner, const X11MenuTree& tree)
        : mOwner(owner), mTree(tree), mDisplay(owner.GetDisplay()) {
        const int screen = DefaultScreen(mDisplay);
        mScreenW = DisplayWidth(mDisplay, screen);
        mScreenH = DisplayHeight(mDisplay, screen);
        // A 1x1 surface that exists only to give OpenLevel a context for measuring text.
        mMeasure = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
        // Set on every level window so that compositors treat it as a pop-up menu.
        mPopupType = XInternAtom(mDisplay, "_NET_WM_WINDOW_TYPE_POPUP_MENU", False);
        mWindowType = XInternAtom(mDisplay, "_NET_WM_WINDOW_TYPE", False);
    }
    ~MenuSession() {
        while (!mLevels.empty()) CloseDeepest();
        cairo_surface_destroy(mMeasure);
    }

    X11MenuChoice Run(int screenX, int screenY);

  private:
    // alignRightEdge is the x at which a submenu should end when it flips to the left (its
    // parent's left edge), or -1 for the root.
    bool OpenLevel(int menu, int x, int y, int alignRightEdge);
    void CloseDeepest();
    void CloseBelow(size_t level);
    void Draw(const Level& level);
    // The level and item under a screen point; level -1 outside every level,
    // item -1 on a level's frame or a separator.
    void HitTest(int rootX, int rootY, int* level, int* item) const;
    void Highlight(size_t level, int item, bool openSubmenu);
    bool Choosable(const Level& level, int item) const;
    void OnKey(XKeyEvent& event);
    void MoveHighlight(int direction);
    int LevelOfWindow(Window window) const;

    X11Window& mOwner;
    const X11MenuTree& mTree;
    Display* mDisplay;
    int mScreenW = 0, mScreenH = 0;
    cairo_surface_t* mMeasure = nullptr;
    Atom mPopupType = 0, mWindowType = 0;
    std::vector<Level> mLevels;
    // Set by Escape, a choice, a click outside or the owner's destruction; Run's loop stops on it.
    bool mDone = false;
    // Stays default-constructed unless an item is chosen.
    X11MenuChoice mChoice;
};

bool MenuSession::OpenLevel(int menu, int x, int y, int alignRightEdge) {
    const X11Menu& items = mTree.menus[static_cast<size_t>(menu)];
    Level level;
    level.menu = menu;

    cairo_t* cr = cairo_create(mMeasure);
    SelectFont(cr);
    double widest = 0.0;
    int top = M::kBorder;
    for (const X11MenuItem& item : items.items) {
        level.itemTop.push_back(top);
        if (item.separator) {
            top += M::kSeparatorHeight;
            continue;
        }
        cairo_text_extents_t extents;
        cairo_text_extents(cr, item.text.c_str(), &extents);
        // The width comes from the advance of the widest text; separators add height but no width.
        widest = std::max(widest, extents.x_advance);
        top += M::kItemHeight;
    }
    cairo_destroy(cr);
    level.w =
        std::max(M::kMinWidth, static_cast<int>(widest) + M::kTextPadding + M::kArrowSpace) + 2 * M::kBorder;
    level.h = top + M::kBorder;

    // On the screen: a submenu that does not fit right of its parent opens to
    // its left; anything too low moves up.
    if (x + level.w > mScreenW) x = alignRightEdge >= 0 ? alignRightEdge - level.w : mScreenW - level.w;
    if (y + level.h > mScreenH) y = mScreenH - level.h;
    // A menu wider or taller than the screen is pinned to the left or top edge and runs off the
    // far side.
    level.x = std::max(0, x);
    level.y = std::max(0, y);

    const int screen = DefaultScreen(mDisplay);
    XSetWindowAttributes attributes{};
    // With override_redirect, the window manager neither moves nor decorates the menu; save_under
    // lets the server restore what the menu covers.
    attributes.override_redirect = True;
    attributes.save_under = True;
    attributes.event_mask =
        ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | KeyPressMask;
    attributes.border_pixel = 0;
    attributes.colormap = DefaultColormap(mDisplay, screen);
    level.window = XCreateWindow(mDisplay, RootWindow(mDisplay, screen), level.x, level.y,
                                 static_cast<unsigned>(level.w), static_cast<unsigned>(level.h), 0,
                                 DefaultDepth(mDisplay, screen), InputOutput, DefaultVisual(mDisplay, screen),
                                 CWOverrideRedirect | CWSaveUnder | CWEventMask | CWBorderPixel | CWColormap,
                                 &attributes);
    // On failure no level is added, and Run returns with no choice.
    if (!level.window) return false;
    XChangeProperty(mDisplay, level.window, mWindowType, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&mPopupType), 1);
    // A menu belongs to the editor: compositors and tools see it as its transient.
    XSetTransientForHint(mDisplay, level.window, mOwner.GetWindow());
    // Drawn into an image and copied to the window (see X11Image.h).
    level.image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, level.w, level.h);
    XMapRaised(mDisplay, level.window);
    // Draw is called on the stored copy, not on the local, so later redraws use the same image.
    mLevels.push_back(level);
    Draw(mLevels.back());
    return true;
}

void MenuSession::CloseDeepest() {
    // Precondition: at least one level is open.
    Level& level = mLevels.back();
    cairo_surface_destroy(level.image);
    XDestroyWindow(mDisplay, level.window);
    mLevels.pop_back();
}

// Keeps levels 0 through level. For example, with three levels open, CloseBelow(0) closes the
// deepest two.
void MenuSession::CloseBelow(size_t level) {
    while (mLevels.size() > level + 1) CloseDeepest();
}

void MenuSession::Draw(const Level& level) {
    const X11Menu& menu = mTree.menus[static_cast<size_t>(level.menu)];
    cairo_t* cr = cairo_create(level.image);
    SetColour(cr, kFrame);
    cairo_paint(cr);
    SetColour(cr, kBackground);
    cairo_rectangle(cr, M::kBorder, M::kBorder, level.w - 2 * M::kBorder, level.h - 2 * M::kBorder);
    cairo_fill(cr);
    SelectFont(cr);
    cairo_font_extents_t font;
    cairo_font_extents(cr, &font);
    for (size_t i = 0; i < menu.items.size(); ++i) {
        const X11MenuItem& item = menu.items[i];
        const int top = level.itemTop[i];
        if (item.separator) {
            SetColour(cr, kSeparator);
            cairo_rectangle(cr, M::kBorder + 4, top + M::kSeparatorHeight / 2, level.w - 2 * M::kBorder - 8,
                            1);
            cairo_fill(cr);
            continue;
        }
        // Separators and disabled items are never lit, even when highlighted is their index.
        const bool lit = static_cast<int>(i) == level.highlighted && item.enabled;
        if (lit) {
            SetColour(cr, kHighlight);
            cairo_rectangle(cr, M::kBorder, top, level.w - 2 * M::kBorder, M::kItemHeight);
            cairo_fill(cr);
        }
        SetColour(cr, lit ? kHighlightText : item.enabled ? kText : kDisabledText);
        // Centres the font's ascent and descent within the item's height.
        const double baseline = top + (M::kItemHeight + font.ascent - font.descent) / 2.0;
        if (item.checked) {
            cairo_set_line_width(cr, 2.0);
            cairo_move_to(cr, M::kBorder + 7, top + 11);
            cairo_line_to(cr, M::kBorder + 10, top + 15);
            cairo_line_to(cr, M::kBorder + 16, top + 7);
            cairo_stroke(cr);
        }
        cairo_move_to(cr, M::kBorder + M::kTextPadding, baseline);
        cairo_show_text(cr, item.text.c_str());
        // Submenu 0 would be the root, so only indices above 0 count; an index out of range is
        // treated as no submenu.
        const bool hasSubmenu = item.submenu > 0 && static_cast<size_t>(item.submenu) < mTree.menus.size();
        if (hasSubmenu) {
            const double right = level.w - M::kBorder - 10;
            cairo_move_to(cr, right - 5, top + 6);
            cairo_line_to(cr, right, top + M::kItemHeight / 2.0);
            cairo_line_to(cr, right - 5, top + M::kItemHeight - 6);
            cairo_close_path(cr);
            cairo_fill(cr);
        }
    }
    cairo_destroy(cr);
    PutImageToWindow(mDisplay, level.window, level.image, {0, 0, level.w, level.h});
    XFlush(mDisplay);
}

void MenuSession::HitTest(int rootX, int rootY, int* levelIdx, int* itemIdx) const {
    *levelIdx = -1;
    *itemIdx = -1;
    // Searched from the deepest level down, because a submenu can overlap its parent and the
    // topmost window must win.
    for (size_t l = mLevels.size(); l-- > 0;) {
        const Level& level = mLevels[l];
        if (rootX < level.x || rootX >= level.x + level.w || rootY < level.y || rootY >= level.y + level.h)
            continue;
        *levelIdx = static_cast<int>(l);
        const int y = rootY - level.y;
        const X11Menu& menu = mTree.menus[static_cast<size_t>(level.menu)];
        for (size_t i = 0; i < menu.items.size(); ++i) {
            const int height = menu.items[i].separator ? M::kSeparatorHeight : M::kItemHeight;
            if (y >= level.itemTop[i] && y < level.itemTop[i] + height) {
                // A point on a separator still selects its level, but leaves the item at -1.
                if (!menu.items[i].separator) *itemIdx = static_cast<int>(i);
                break;
            }
        }
        return;
    }
}

// Items that lead to a submenu open it instead of ending the menu.
bool MenuSession::Choosable(const Level& level, int item) const {
    if (item < 0) return false;
    const X11MenuItem& entry = mTree.menus[static_cast<size_t>(level.menu)].items[static_cast<size_t>(item)];
    const bool hasSubmenu = entry.submenu > 0 && static_cast<size_t>(entry.submenu) < mTree.menus.size();
    return entry.enabled && !entry.separator && !hasSubmenu;
}

void MenuSession::Highlight(size_t levelIdx, int item, bool openSubmenu) {
    Level& level = mLevels[levelIdx];
    const bool sameItem = level.highlighted == item;
    if (!sameItem) {
        level.highlighted = item;
        Draw(level);
    }
    // The level below stays while its item is highlighted.
    if (sameItem && mLevels.size() > levelIdx + 1) return;
    CloseBelow(levelIdx);
    // Caps the depth at kMaxLevels, which ends a circular tree.
    if (!openSubmenu || item < 0 || mLevels.size() >= kMaxLevels) return;
    const X11MenuItem& entry = mTree.menus[static_cast<size_t>(level.menu)].items[static_cast<size_t>(item)];
    if (!entry.enabled || entry.submenu <= 0 || static_cast<size_t>(entry.submenu) >= mTree.menus.size())
        return;
    // The submenu overlaps the parent's border, and its first item lines up with the parent item.
    const int x = level.x + level.w - M::kBorder;
    const int y = level.y + level.itemTop[static_cast<size_t>(item)] - M::kBorder;
    OpenLevel(entry.submenu, x, y, level.x + M::kBorder);
}

void MenuSession::MoveHighlight(int direction) {
    Level& level = mLevels.back();
    const X11Menu& menu = mTree.menus[static_cast<size_t>(level.menu)];
    const int n = static_cast<int>(menu.items.size());
    int item = level.highlighted;
    for (int step = 0; step < n; ++step) {
        // Wraps around. With five items, moving down from item 4 reaches 0, and moving up from -1
        // reaches 4. At most n steps are taken, so a menu with no enabled item ends the loop
        // without lighting anything.
        item = item < 0 ? (direction > 0 ? 0 : n - 1) : (item + direction + n) % n;
        const X11MenuItem& entry = menu.items[static_cast<size_t>(item)];
        if (entry.enabled && !entry.separator) {
            Highlight(mLevels.size() - 1, item, false);
            return;
        }
    }
}

void MenuSession::OnKey(XKeyEvent& event) {
    // Index 0 gives the unshifted keysym, so Shift does not change which key is read.
    const KeySym key = XLookupKeysym(&event, 0);
    Level& deepest = mLevels.back();
    switch (key) {
        case XK_Escape:
            mDone = true;
            break;
        case XK_Up:
            MoveHighlight(-1);
            break;
        case XK_Down:
            MoveHighlight(1);
            break;
        case XK_Left:
            // Left closes submenus but never the root.
            if (mLevels.size() > 1) CloseDeepest();
            break;
        case XK_Right:
        case XK_Return:
        case XK_KP_Enter:
            if (deepest.highlighted < 0) break;
            if (Choosable(deepest, deepest.highlighted)) {
                // Right on an ordinary item does nothing; only Return and keypad Enter choose it.
                if (key == XK_Right) break;
                mChoice = {deepest.menu, deepest.highlighted};
                mDone = true;
            } else {
                const size_t levelIdx = mLevels.size() - 1;
                const int item = deepest.highlighted;
                Highlight(levelIdx, item, true);
                // When the keyboard opens a submenu, its first enabled item is lit.
                if (mLevels.size() > levelIdx + 1) MoveHighlight(1);
            }
            break;
        default:
            break;
    }
}

int MenuSession::LevelOfWindow(Window window) const {
    for (size_t l = 0; l < mLevels.size(); ++l)
        if (mLevels[l].window == window) return static_cast<int>(l);
    return -1;
}

X11MenuChoice MenuSession::Run(int screenX, int screenY) {
    // An empty tree or an empty root menu returns no choice, and no window is made.
    if (mTree.menus.empty() || mTree.menus[0].items.empty()) return {};
    if (!OpenLevel(0, screenX, screenY, -1)) return {};
    // Waits until the server has created and mapped the root window before the grabs name it.
    XSync(mDisplay, False);

    const Window grabWindow = mLevels[0].window;
    const unsigned int pointerMask = ButtonPressMask | ButtonReleaseMask | PointerMotionMask;
    bool pointerGrabbed = false, keyboardGrabbed = false;
    // If the attempts run out, the menu runs with whichever grabs succeeded, possibly none.
    for (int attempt = 0; attempt < kGrabAttempts && !(pointerGrabbed && keyboardGrabbed); ++attempt) {
        // owner_events: events over our own windows come to them, all others
        // to the first menu level, so a click anywhere else is seen.
        if (!pointerGrabbed)
            pointerGrabbed = XGrabPointer(mDisplay, grabWindow, True, pointerMask, GrabModeAsync,
                                          GrabModeAsync, None, None, CurrentTime) == GrabSuccess;
        if (!keyboardGrabbed)
            keyboardGrabbed = XGrabKeyboard(mDisplay, grabWindow, True, GrabModeAsync, GrabModeAsync,
                                            CurrentTime) == GrabSuccess;
        if (!(pointerGrabbed && keyboardGrabbed)) std::this_thread::sleep_for(kGrabRetryInterval);
    }

    // Without this flag, the release of the press that opened the menu, if it lands outside it,
    // would close the menu at once.
    bool pressSeen = false;
    while (!mDone) {
        // Blocks on the connection only when Xlib has no queued event. An interrupted poll is
        // retried, while any other error or a hang-up on the connection ends the menu.
        if (XPending(mDisplay) == 0) {
            pollfd connection{ConnectionNumber(mDisplay), POLLIN, 0};
            if (poll(&connection, 1, -1) < 0 && errno != EINTR) break;
            if (connection.revents & (POLLERR | POLLHUP | POLLNVAL)) break;
            if (XPending(mDisplay) == 0) continue;
        }
        XEvent event;
        XNextEvent(mDisplay, &event);
        // The level whose window the event is for, or -1 for any other window, such as the
        // editor's.
        const int own = LevelOfWindow(event.xany.window);
        int level = -1, item = -1;
        switch (event.type) {
            case Expose:
                if (own >= 0)
                    Draw(mLevels[static_cast<size_t>(own)]);
                else
                    mOwner.HandleEvent(event);  // the editor keeps its picture
                break;
            case MotionNotify:
                HitTest(event.xmotion.x_root, event.xmotion.y_root, &level, &item);
                // Motion over a parent level's frame or separator leaves the open submenus alone;
                // on the deepest level it clears the highlight.
                if (level >= 0 && (item >= 0 || static_cast<size_t>(level) + 1 == mLevels.size()))
                    Highlight(static_cast<size_t>(level), item, true);
                break;
            case ButtonPress:
                pressSeen = true;
                HitTest(event.xbutton.x_root, event.xbutton.y_root, &level, &item);
                // A press inside does nothing, because choosing happens on release.
                if (level < 0) mDone = true;  // a click outside
                break;
            case ButtonRelease:
                HitTest(event.xbutton.x_root, event.xbutton.y_root, &level, &item);
                // Releasing over a disabled item, a separator or a submenu's item keeps the menu
                // open.
                if (level >= 0 && Choosable(mLevels[static_cast<size_t>(level)], item)) {
                    mChoice = {mLevels[static_cast<size_t>(level)].menu, item};
                    mDone = true;
                } else if (level < 0 && pressSeen) {
                    mDone = true;
                }
                break;
            case KeyPress:
                OnKey(event.xkey);
                break;
            case DestroyNotify:
                // Ends the menu if the editor's window goes away while the menu is open.
                if (event.xdestroywindow.window == mOwner.GetWindow()) mDone = true;
                break;
            default:
                break;
        }
    }

    // Releases only the grabs that were taken.
    if (pointerGrabbed) XUngrabPointer(mDisplay, CurrentTime);
    if (keyboardGrabbed) XUngrabKeyboard(mDisplay, CurrentTime);
    while (!mLevels.empty()) CloseDeepest();
    XFlush(mDisplay);
    return mChoice;
}

}  // namespace

X11MenuChoice RunX11PopupMenu(X11Window& owner, const X11MenuTree& tree, int screenX, int screenY) {
    if (!owner.IsOpen()) return {};
    X11MenuChoice choice;
    {
        // Errors during the session, such as requests on a window the host has already destroyed,
        // are counted here instead of going to the process handler. The session is destroyed
        // first, closing its windows, and then the trap's destructor syncs so those requests'
        // errors are caught too.
        X11ErrorTrap trap(owner.GetDisplay());
        MenuSession session(owner, tree);
        choice = session.Run(screenX, screenY);
    }
    // The menu took the rest of the press that opened it.
    owner.EndGesture();
    return choice;
}
