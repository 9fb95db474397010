#pragma once
// The editor's graphics object: the list of controls, the images, drawing and
// the mouse. A plug-in makes one with MakeGraphics, loads its images, attaches
// a background and its controls, and hands it to its base with AttachGraphics.
// From then on it exists for the plug-in's whole life, whether or not a host
// window shows it.
//
// Drawing goes into the graphics object's own bitmap (8-bit RGBA, the
// editor's size). Where that bitmap goes is the surface's business:
//   - no surface (tests, tools): the bitmap is the picture, read with
//     GetDrawBitmap();
//   - a window surface shows the drawn region on screen.
// The surface also carries the redraw tick: a window's timer calls OnTick()
// at the frame rate; tests and tools call it themselves. Mouse events arrive
// in editor pixels from whoever owns the input (a window, a test, a tool).
//
// Menus and file dialogs are asked of the responder. Without one every menu
// is dismissed and every dialog cancelled; tests and tools script their
// answers (IScriptedResponder), a window connects real ones.
//
// Threads: everything here runs on the editor's thread, except
// SetParameterFromPlug, which the plug-in calls under its PluginLock from any
// thread (it only stores values and marks controls). The image cache is
// shared by every graphics object of the process and locked inside.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "framework/IPlugBase.h"
#include "framework/graphics/IControl.h"
#include "framework/graphics/IGraphicsStructs.h"
#include "framework/graphics/IPopupMenu.h"
#include "framework/graphics/IResource.h"

class LICE_IBitmap;
struct _cairo;  // cairo_t

// One image of the process-wide cache: its size is read when it is loaded,
// its pixels are decoded on first use (the first draw) and kept for the life
// of the module, unless every editor that used its set has changed to
// another (IGraphics::Resize): then the pixels go, and a later draw decodes
// them again. Any thread may ask for the pixels; one decodes.
class IImageData {
  public:
    IImageData(const IResource* resource, int w, int h);
    ~IImageData();
    IImageData(const IImageData&) = delete;
    IImageData& operator=(const IImageData&) = delete;
    int Width() const { return mWidth; }
    int Height() const { return mHeight; }
    // The decoded pixels, or null when the file does not decode. They stay
    // valid while a graphics object uses the image's set.
    LICE_IBitmap* Pixels();
    // Drops the decoded pixels (the cache does, once no graphics object uses
    // the image's set).
    void ReleasePixels();
    bool HoldsPixels() const;

  private:
    const IResource* mResource;
    int mWidth, mHeight;
    mutable std::mutex mDecodeMutex;  // guards the two below
    bool mDecoded = false;            // a decode was tried since the last release
    std::unique_ptr<LICE_IBitmap> mPixels;
    std::atomic<LICE_IBitmap*> mReady{nullptr};  // mPixels once decoded, for reads without the lock
};

// Where the drawn pixels go. A window surface copies the given region of the
// bitmap to the screen.
class IGraphicsSurface {
  public:
    virtual ~IGraphicsSurface() = default;
    // `rect` of `bitmap` has just been redrawn.
    virtual void Present(const LICE_IBitmap& bitmap, const IRECT& rect) = 0;
};

// Answers the questions a control asks the user. Both calls block the
// editor's thread until the user has answered.
class IGraphicsResponder {
  public:
    virtual ~IGraphicsResponder() = default;
    // Shows `menu` (top-left corner at the bottom-left of `rect`, in editor
    // pixels). Returns the menu of the tree that holds the chosen item, with
    // its chosen index set, or null when the menu was dismissed.
    virtual IPopupMenu* ShowMenu(IPopupMenu& menu, const IRECT& rect) = 0;
    // A file dialog of `action` (IFileSelectorControl::EFileAction) starting in
    // `dir`, filtered to `extensions` (space-separated, without dots). Returns
    // true with the chosen full path, false when cancelled.
    virtual bool ChooseFile(int action, const std::string& dir, const std::string& extensions,
                            std::string* path) = 0;
    // A responder whose dialogs do not block the editor's thread (a window's
    // desktop dialog) opens the dialog for `selector` here and returns true;
    // the answer reaches the selector later, on the editor's thread, through
    // IFileSelectorControl::FinishFileChoice, or, when the editor closes
    // first, the dialog ends with IFileSelectorControl::AbandonFileChoice.
    // `file` is the selector's remembered path. False: the dialog is asked
    // for with ChooseFile.
    virtual bool StartFileChoice(IFileSelectorControl& selector, int action, const std::string& dir,
                                 const std::string& extensions, const std::string& file) {
        (void)selector;
        (void)action;
        (void)dir;
        (void)extensions;
        (void)file;
        return false;
    }
};

// A responder that answers from queues, for tests and tools. A menu answer is
// a path of item texts or indices from the top menu down ("FX Slot 1 :
// Chorus", or "Factory > Sequencer (PTC) C/0"); an empty queue dismisses the
// menu or cancels the dialog.
class IScriptedResponder : public IGraphicsResponder {
  public:
    // Queues the answer to the next menu: items separated by '/', each matched
    // by its exact text or, when none matches, as a 0-based index.
    void QueueMenuChoice(const std::string& path) { mMenuAnswers.push_back(path); }
    void QueueMenuDismiss() { mMenuAnswers.emplace_back(); }
    // Queues the answer to the next file dialog: a path, or a cancel.
    void QueueFile(const std::string& path) { mFileAnswers.push_back(path); }
    void QueueFileCancel() { mFileAnswers.emplace_back(); }

    IPopupMenu* ShowMenu(IPopupMenu& menu, const IRECT& rect) override;
    bool ChooseFile(int action, const std::string& dir, const std::string& extensions,
                    std::string* path) override;

    // What was asked, for tests and tools.
    int MenusShown() const { return mMenusShown; }
    int DialogsShown() const { return mDialogsShown; }
    const std::string& LastDialogDir() const { return mLastDir; }
    const std::string& LastDialogExtensions() const { return mLastExtensions; }
    int LastDialogAction() const { return mLastAction; }
    // True when an answer found no item; the menu was then dismissed.
    bool HadUnmatchedMenuChoice() const { return mUnmatched; }

  private:
    std::vector<std::string> mMenuAnswers;
    std::vector<std::string> mFileAnswers;
    size_t mNextMenu = 0;
    size_t mNextFile = 0;
    int mMenusShown = 0;
    int mDialogsShown = 0;
    std::string mLastDir;
    std::string mLastExtensions;
    int mLastAction = -1;
    bool mUnmatched = false;
};

class IGraphics : public IPlugEditor {
  public:
    // The editor of `plug`, w x h pixels, redrawn `fps` times a second, with
    // its images in `resources` (not owned; constant data of the module).
    IGraphics(IPlugBase* plug, int w, int h, int fps, const IResourceTable* resources);
    // Deletes the controls, last first.
    ~IGraphics() override;
    IGraphics(const IGraphics&) = delete;
    IGraphics& operator=(const IGraphics&) = delete;

    int Width() const { return mWidth; }
    int Height() const { return mHeight; }
    int FPS() const { return mFPS; }
    IPlugBase* GetPlug() const { return mPlug; }
    const IResourceTable* GetResources() const { return mResources; }

    // ------------------------------------------------ building
    // The image `id` of the resource table, cached per process and table for
    // the life of the module and decoded once, on its first draw. The name
    // only has to end in "png" (any case). An invalid IBitmap when it cannot
    // be loaded (no such id, not a PNG).
    IBitmap LoadIBitmap(int id, const char* name, int nStates = 1);
    // Image `id` as an opaque background control at (0, 0), covering the
    // whole image, at index 0 of the list.
    void AttachBackground(int id, const char* name);
    // Appends `control` to the list and takes ownership; returns its index,
    // or -1 (and nothing owned) for null.
    int AttachControl(IControl* control);

    int NControls() const { return static_cast<int>(mControls.size()); }
    // Null for an index outside the list.
    IControl* GetControl(int idx) const;

    // ------------------------------------------------ another size (editor thread)
    // The editor becomes w x h pixels drawn with the images of `resources`:
    // the drawing bitmap goes (the next draw makes one at the new size), the
    // background is loaded again from `resources`, and every control is
    // marked. The caller then places each control anew, with images loaded
    // from the new set (IControl::SetRECT, IBitmapControl::Place and the
    // other setters). Only while no window shows the editor: false, and
    // nothing changed, while a surface is set or for a size that is not
    // positive. When no other graphics object uses the old set any more, its
    // decoded images are released: an editor that changed size no longer
    // needs them. Values, marks, hidden flags and texts, which the plug-in
    // sets from other threads, are left alone.
    bool Resize(int w, int h, const IResourceTable* resources);

    // ------------------------------------------------ plug-in side (PluginLock held)
    // Every control bound to `paramIdx` takes the value (normalised when
    // `normalized`, else plain and normalised by the parameter's range),
    // clamped to 0..1, and is marked. Nothing is drawn and nothing goes back.
    void SetParameterFromPlug(int paramIdx, double value, bool normalized) override;
    // The drawing bitmap is made at the editor's size (AttachGraphics calls it).
    bool PrepDraw() override;

    // ------------------------------------------------ drawing (editor thread)
    // The redraw tick, standing in for the frame-rate timer: redraws the region
    // of every marked control and presents it. True when something was drawn.
    bool OnTick();
    // Redraws the whole editor and presents it.
    void DrawAll();
    // The region the next tick redraws (empty when nothing is marked).
    IRECT DirtyRect() const;
    // The bitmap the editor is drawn into (null before PrepDraw, and after
    // a Resize until the next draw).
    LICE_IBitmap* GetDrawBitmap() const { return mDrawBitmap.get(); }
    void SetSurface(IGraphicsSurface* surface) { mSurface = surface; }

    // Drawing calls for controls. Frames are numbered from 1. A text wider
    // than its rectangle is drawn as large as fits it, centred on its line.
    bool DrawBitmap(const IBitmap& bitmap, const IRECT& dest, int frame,
                    const IChannelBlend* blend = nullptr);
    bool FillIRect(const IColor& color, const IRECT& rect, const IChannelBlend* blend = nullptr);
    bool DrawIText(const IText& text, const char* str, const IRECT& rect);

    // ------------------------------------------------ mouse (editor pixels)
    void OnMouseDown(int x, int y, const IMouseMod& mod);
    void OnMouseUp(int x, int y, const IMouseMod& mod);
    void OnMouseDrag(int x, int y, const IMouseMod& mod);
    void OnMouseDblClick(int x, int y, const IMouseMod& mod);
    void OnMouseWheel(int x, int y, const IMouseMod& mod, int d);
    // The topmost visible, enabled control under (x, y), searched from the
    // last index down, or -1.
    int GetMouseControlIdx(int x, int y) const;

    // ------------------------------------------------ menus and dialogs
    // Asks the responder; see IGraphicsResponder::ShowMenu. Null without a
    // responder or rectangle.
    IPopupMenu* CreateIPopupMenu(IPopupMenu* menu, const IRECT* rect);
    // Asks the responder for a file. On a choice `path` becomes the chosen
    // file and `dir` its folder; on a cancel `path` is emptied. Returns
    // whether a file was chosen.
    bool PromptForFile(std::string* path, int action, std::string* dir, const std::string& extensions);
    // Not owned; null answers every question with a cancel.
    void SetResponder(IGraphicsResponder* responder) { mResponder = responder; }
    IGraphicsResponder* GetResponder() const { return mResponder; }

    // ------------------------------------------------ the process-wide image cache
    // How many images this process has decoded so far.
    static int DecodedImageCount();
    // How many images of `resources` hold decoded pixels now.
    static int DecodedImagesHeld(const IResourceTable* resources);

  private:
    friend IGraphics* MakeGraphics(IPlugBase* plug, int w, int h, int fps, const IResourceTable* resources);
    void DrawRegion(const IRECT& rect);
    IControl* CaptureMouse(int x, int y);

    IPlugBase* mPlug;
    int mWidth, mHeight, mFPS;
    const IResourceTable* mResources;
    // Counted as a user of mResources in the image cache (see Resize).
    bool mCountedUser = false;
    // The background control (owned in mControls) and its image, loaded
    // again by Resize.
    IBitmapControl* mBackground = nullptr;
    int mBackgroundId = 0;
    std::string mBackgroundName;
    std::vector<std::unique_ptr<IControl>> mControls;
    // The controls bound to each parameter index, so that a value from the
    // plug-in (often on the audio thread) finds them without a search.
    std::vector<std::vector<IControl*>> mBoundControls;
    std::unique_ptr<LICE_IBitmap> mDrawBitmap;
    // The context of the redraw in progress (DrawRegion), which the
    // controls' drawing calls draw on; null between redraws. Drawing is the
    // editor thread's alone. A member, not a thread_local: a plug-in
    // library's dynamic TLS allocates on each thread's first touch and
    // outlives the library in the host's threads.
    _cairo* mDrawContext = nullptr;
    IGraphicsSurface* mSurface = nullptr;
    IGraphicsResponder* mResponder = nullptr;
    int mMouseCapture = -1;
    int mMouseX = 0, mMouseY = 0;
};

// The folder part of a full path ("/a/b.x" -> "/a", "/b.x" -> "/"); empty
// when the path has no '/'.
std::string FolderOfFile(const std::string& path);

// A new graphics object for `plug`, or null when it cannot be made.
IGraphics* MakeGraphics(IPlugBase* plug, int w, int h, int fps, const IResourceTable* resources);
