/*
 * Connects an editor's IGraphics to an X11 window: the window's expose, frame and mouse calls are
 * passed on to the graphics, and the graphics calls back to present drawn areas, show popup menus
 * and start file choices. A file choice never blocks: StartFileChoice starts the dialog runner and
 * remembers the selector, and each frame tick polls the runner and gives the selector its answer
 * once. A short message box sits at the bottom-left until its time runs out, drawn again after
 * every present or expose so redraws do not cover it. Open must succeed before any of this reaches
 * the graphics, and Close abandons any choice still pending.
 */
#include "framework/graphics/x11/X11EditorView.h"

#include <cairo.h>

#include <vector>

#include "framework/graphics/LICE.h"
#include "framework/graphics/x11/X11PopupMenu.h"

namespace {

constexpr double kMessageFontSize = 14.0;
constexpr int kMessagePadding = 10;  // pixels around the text
constexpr int kMessageMargin = 12;   // pixels from the editor's bottom-left corner

IMouseMod ToMouseMod(const X11MouseMods& mods) {
    return IMouseMod(mods.left, mods.right, mods.shift, mods.control, mods.alt);
}

// The menu and its submenus, numbered breadth first (the first is `top`), as
// the window menus take them.
void CollectMenus(IPopupMenu& top, std::vector<IPopupMenu*>* menus, X11MenuTree* tree) {
    menus->push_back(&top);
    // `menus` grows while it is walked, so size() is read on every pass and each submenu found is
    // visited in turn. tree->menus is filled in the same order, so tree index m and menus[m] name
    // the same menu.
    for (size_t m = 0; m < menus->size(); ++m) {
        IPopupMenu* menu = (*menus)[m];
        X11Menu shown;
        for (int i = 0; i < menu->GetNItems(); ++i) {
            const IPopupMenuItem* item = menu->GetItem(i);
            X11MenuItem entry;
            // With a prefix, items are numbered from 1: item 0 "Gain" shows as "1. Gain".
            entry.text =
                menu->GetPrefix() != 0 ? std::to_string(i + 1) + ". " + item->GetText() : item->GetText();
            entry.enabled = item->GetEnabled();
            entry.separator = item->GetIsSeparator();
            entry.checked = (item->GetFlags() & IPopupMenuItem::kChecked) != 0;
            if (IPopupMenu* submenu = item->GetSubmenu()) {
                // A submenu already listed keeps its first index, so two items that open one
                // submenu both point at it, and a submenu that leads back to an earlier menu adds
                // no new entry.
                size_t index = 0;
                while (index < menus->size() && (*menus)[index] != submenu) ++index;
                if (index == menus->size()) menus->push_back(submenu);
                entry.submenu = static_cast<int>(index);
            }
            shown.items.push_back(std::move(entry));
        }
        tree->menus.push_back(std::move(shown));
    }
}

}  // namespace

X11EditorView::X11EditorView(IGraphics& graphics) : mGraphics(graphics) {}

X11EditorView::~X11EditorView() { Close(); }

bool X11EditorView::Open(unsigned long parent) {
    // Closing first drops any window and pending choice from an earlier Open.
    Close();
    // An editor shows in one window at a time; the open one is its responder.
    if (mGraphics.GetResponder() != nullptr) return false;
    if (!mWindow.Open(parent, mGraphics.Width(), mGraphics.Height(), mGraphics.FPS(), this)) return false;
    // The graphics is pointed at this view only once the window exists, and DrawAll paints its
    // first frame.
    mGraphics.SetSurface(this);
    mGraphics.SetResponder(this);
    mGraphics.DrawAll();
    return true;
}

void X11EditorView::Close() {
    // Reset runs even when nothing is running, so a finished result no one polled is dropped.
    if (mDialog.IsRunning()) mDialog.Cancel();
    mDialog.Reset();
    // The selector is cleared before it is called, so it is told at most once.
    IFileSelectorControl* selector = mDialogSelector;
    mDialogSelector = nullptr;
    // No answer: closing tells the host nothing, and the host may be inside a
    // call that must not call back (VST 3 removed(), a plug-in being closed).
    if (selector) selector->AbandonFileChoice();
    // The dialog part above runs even when no window is open.
    if (!mWindow.IsOpen()) return;
    mGraphics.SetSurface(nullptr);
    mGraphics.SetResponder(nullptr);
    mWindow.Close();
    mMessage.clear();
}

// ------------------------------------------------------------------ drawing

void X11EditorView::Present(const LICE_IBitmap& bitmap, const IRECT& rect) {
    mWindow.Present(bitmap.Surface(), {rect.L, rect.T, rect.W(), rect.H()});
    if (!mMessage.empty()) DrawMessage();  // stays on top of what was redrawn
}

void X11EditorView::OnExpose(const X11Rect& area) {
    const LICE_IBitmap* bitmap = mGraphics.GetDrawBitmap();
    // Repaints the exposed area from the last drawn bitmap without asking the graphics to draw;
    // before the first drawing there is no bitmap.
    if (bitmap) mWindow.Present(bitmap->Surface(), area);
    if (!mMessage.empty()) DrawMessage();
}

void X11EditorView::OnFrame() {
    mGraphics.OnTick();
    PollDialog();
    if (!mMessage.empty() && std::chrono::steady_clock::now() >= mMessageUntil) HideMessage();
}

// ------------------------------------------------------------------ mouse

void X11EditorView::OnMouseDown(int x, int y, const X11MouseMods& mods) {
    // ShowMenu sets this during the call when the press opens a menu; clearing it first keeps an
    // earlier menu from causing an extra mouse-up.
    mMenuTookPress = false;
    mGraphics.OnMouseDown(x, y, ToMouseMod(mods));
    // A menu opened by this press has taken its release: end the press here.
    if (mMenuTookPress) mGraphics.OnMouseUp(x, y, ToMouseMod(mods));
}

void X11EditorView::OnMouseUp(int x, int y, const X11MouseMods& mods) {
    mGraphics.OnMouseUp(x, y, ToMouseMod(mods));
}

void X11EditorView::OnMouseDrag(int x, int y, const X11MouseMods& mods) {
    mGraphics.OnMouseDrag(x, y, ToMouseMod(mods));
}

void X11EditorView::OnMouseDblClick(int x, int y, const X11MouseMods& mods) {
    mMenuTookPress = false;
    mGraphics.OnMouseDblClick(x, y, ToMouseMod(mods));
    if (mMenuTookPress) mGraphics.OnMouseUp(x, y, ToMouseMod(mods));
}

void X11EditorView::OnMouseWheel(int x, int y, const X11MouseMods& mods, int steps) {
    mGraphics.OnMouseWheel(x, y, ToMouseMod(mods), steps);
}

// ------------------------------------------------------------------ menus

IPopupMenu* X11EditorView::ShowMenu(IPopupMenu& menu, const IRECT& rect) {
    if (!mWindow.IsOpen()) return nullptr;
    std::vector<IPopupMenu*> menus;
    X11MenuTree tree;
    CollectMenus(menu, &menus, &tree);
    // Every menu starts with no chosen item, so a dismissed menu leaves none chosen.
    for (IPopupMenu* m : menus) m->SetChosenItemIdx(-1);
    int x = 0, y = 0;
    // The menu opens below the rectangle, at its bottom-left corner in screen coordinates.
    if (!mWindow.ToScreen(rect.L, rect.B, &x, &y)) return nullptr;
    mMenuTookPress = true;
    const X11MenuChoice choice = RunX11PopupMenu(mWindow, tree, x, y);
    // A choice outside the collected menus, such as a negative one, returns null.
    if (choice.menu < 0 || static_cast<size_t>(choice.menu) >= menus.size()) return nullptr;
    IPopupMenu* chosen = menus[static_cast<size_t>(choice.menu)];
    chosen->SetChosenItemIdx(choice.item);
    return chosen;
}

// ------------------------------------------------------------------ file dialogs

bool X11EditorView::ChooseFile(int, const std::string&, const std::string&, std::string* path) {
    // Choosing a file while waiting is not done here: the path is emptied and the answer is always
    // false.
    if (path) path->clear();
    return false;
}

bool X11EditorView::StartFileChoice(IFileSelectorControl& selector, int action, const std::string& dir,
                                    const std::string& extensions, const std::string& file) {
    // One dialog at a time: a press on another selector ends the open one.
    if (mDialogSelector) {
        mDialog.Cancel();
        mDialog.Reset();
        IFileSelectorControl* previous = mDialogSelector;
        mDialogSelector = nullptr;
        previous->FinishFileChoice(false, std::string());
    }
    FileDialogRequest request;
    // Any action other than kFileSave opens a file.
    request.kind = action == IFileSelectorControl::kFileSave ? FileDialogKind::kSave : FileDialogKind::kOpen;
    request.folder = dir;
    request.extension = extensions;
    request.initialName = file;
    request.parentWindow = mWindow.GetWindow();
    // On failure the user sees why, the selector is answered at once, and true still tells the
    // caller the request was handled.
    if (!mDialog.Start(request)) {
        ShowMessage(mDialog.Message());
        mDialog.Reset();
        selector.FinishFileChoice(false, std::string());
        return true;
    }
    // Remembered only after a start that succeeded; PollDialog polls only while it is set.
    mDialogSelector = &selector;
    return true;
}

void X11EditorView::PollDialog() {
    if (!mDialogSelector) return;
    const FileDialogState state = mDialog.Poll();
    if (state == FileDialogState::kRunning) return;
    IFileSelectorControl* selector = mDialogSelector;
    mDialogSelector = nullptr;
    const bool chosen = state == FileDialogState::kChosen;
    // The path is read before Reset returns the runner to kIdle, and the selector is cleared
    // before it is called, so it may start a new choice from FinishFileChoice.
    const std::string path = chosen ? mDialog.Path() : std::string();
    mDialog.Reset();
    selector->FinishFileChoice(chosen, path);
}

// ------------------------------------------------------------------ the short message

void X11EditorView::ShowMessage(const std::string& text) {
    // The old box is first painted over from the bitmap, since the new one may be smaller.
    if (!mMessage.empty()) HideMessage();
    mMessage = text;
    mMessageUntil = std::chrono::steady_clock::now() + kMessageTime;
    DrawMessage();
}

void X11EditorView::DrawMessage() {
    if (!mWindow.IsOpen()) return;
    // Measured and drawn in an image of its own: text never goes straight onto
    // the window (see X11PopupMenu).
    cairo_surface_t* probe = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1);
    cairo_t* cr = cairo_create(probe);
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr, kMessageFontSize);
    cairo_text_extents_t text;
    cairo_text_extents(cr, mMessage.c_str(), &text);
    cairo_font_extents_t font;
    cairo_font_extents(cr, &font);
    cairo_destroy(cr);
    cairo_surface_destroy(probe);

    // Example: an advance of 100 and ascent plus descent of 17 give a 120 by 37 box; in an editor
    // 300 high it starts at y = 300 - 12 - 37 = 251.
    const int w = static_cast<int>(text.x_advance) + 2 * kMessagePadding;
    const int h = static_cast<int>(font.ascent + font.descent) + 2 * kMessagePadding;
    mMessageArea = {kMessageMargin, mGraphics.Height() - kMessageMargin - h, w, h};
    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    cr = cairo_create(image);
    cairo_set_source_rgb(cr, 0.12, 0.12, 0.12);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 1.0, 0.85, 0.3);
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr, kMessageFontSize);
    // The baseline sits one ascent below the padding, so the tallest glyphs start at the padding.
    cairo_move_to(cr, kMessagePadding, kMessagePadding + font.ascent);
    cairo_show_text(cr, mMessage.c_str());
    cairo_destroy(cr);
    // Flushed so Present reads the finished pixels.
    cairo_surface_flush(image);
    mWindow.Present(image, mMessageArea, mMessageArea.x, mMessageArea.y);
    cairo_surface_destroy(image);
}

void X11EditorView::HideMessage() {
    mMessage.clear();
    const LICE_IBitmap* bitmap = mGraphics.GetDrawBitmap();
    // Only the box's area is restored, from the last drawn bitmap.
    if (bitmap) mWindow.Present(bitmap->Surface(), mMessageArea);
}
