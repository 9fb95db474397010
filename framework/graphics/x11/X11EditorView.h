#pragma once
// The editor in a host's window on an X11 desktop: the graphics object drawn
// into an X11 child window, with real pop-up menus and the desktop's file
// dialog. The Linux counterpart of a Windows editor window; the wrappers make
// one when the host opens the editor and delete it when the host closes it.
//
// While open, the view is the graphics object's surface (each redrawn region
// is copied to the window) and its responder (menus are X11PopupMenu windows,
// file dialogs a FileDialogRunner). The graphics object draws only the
// controls marked dirty, at the frame timer's rate (the editor's fps).
//
// A file dialog never blocks the host: the selector's press starts it, and the
// frame timer looks for its answer and hands it to the selector. A menu is
// modal, as the controls expect: it returns once closed.
//
// Threads: the host's user-interface thread for every call, never with the
// plug-in's lock held (a menu may stay open for seconds). The plug-in lock is
// taken inside where parameters change.

#include <chrono>
#include <string>

#include "framework/graphics/IGraphics.h"
#include "framework/graphics/x11/FileDialogRunner.h"
#include "framework/graphics/x11/X11Window.h"

class X11EditorView : public IGraphicsSurface, public IGraphicsResponder, private X11WindowListener {
  public:
    // How long a short message (no file dialog installed) stays on the editor.
    static constexpr auto kMessageTime = std::chrono::seconds(4);

    // The view of `graphics`, which must outlive it.
    explicit X11EditorView(IGraphics& graphics);
    ~X11EditorView() override;  // Close()
    X11EditorView(const X11EditorView&) = delete;
    X11EditorView& operator=(const X11EditorView&) = delete;

    // Opens the window as a child of `parent` (0: a top-level window) at the
    // editor's size and shows the whole editor. False when no window could be
    // made (no display, no such parent).
    bool Open(unsigned long parent);
    // Closes the window. An open file dialog is ended without an answer: its
    // selector delivers nothing and the host is told nothing, whether the
    // host closes only the editor or the plug-in too. Safe to call again.
    void Close();
    bool IsOpen() const { return mWindow.IsOpen(); }

    // Driving the view (see X11Window): Idle from a host's idle call, or
    // ProcessEvents and OnTimer from a run loop.
    void Idle() { mWindow.Idle(); }
    void ProcessEvents() { mWindow.ProcessEvents(); }
    void OnTimer() { mWindow.OnTimer(); }
    int ConnectionFd() const { return mWindow.ConnectionFd(); }
    int FrameIntervalMs() const { return mWindow.FrameIntervalMs(); }
    const X11Window& Window() const { return mWindow; }
    // The short message shown now, or empty.
    const std::string& Message() const { return mMessage; }

    // ------------------------------------------------ IGraphicsSurface
    void Present(const LICE_IBitmap& bitmap, const IRECT& rect) override;

    // ------------------------------------------------ IGraphicsResponder
    IPopupMenu* ShowMenu(IPopupMenu& menu, const IRECT& rect) override;
    // Never asked: the selectors start their dialogs with StartFileChoice.
    bool ChooseFile(int action, const std::string& dir, const std::string& extensions,
                    std::string* path) override;
    bool StartFileChoice(IFileSelectorControl& selector, int action, const std::string& dir,
                         const std::string& extensions, const std::string& file) override;

  private:
    // X11WindowListener
    void OnExpose(const X11Rect& area) override;
    void OnMouseDown(int x, int y, const X11MouseMods& mods) override;
    void OnMouseUp(int x, int y, const X11MouseMods& mods) override;
    void OnMouseDrag(int x, int y, const X11MouseMods& mods) override;
    void OnMouseDblClick(int x, int y, const X11MouseMods& mods) override;
    void OnMouseWheel(int x, int y, const X11MouseMods& mods, int steps) override;
    void OnFrame() override;

    void PollDialog();
    void ShowMessage(const std::string& text);
    void DrawMessage();
    void HideMessage();

    IGraphics& mGraphics;
    X11Window mWindow;
    FileDialogRunner mDialog;
    IFileSelectorControl* mDialogSelector = nullptr;
    // Set while a mouse press is handled when a menu took the rest of it.
    bool mMenuTookPress = false;
    std::string mMessage;
    std::chrono::steady_clock::time_point mMessageUntil{};
    X11Rect mMessageArea;
};
