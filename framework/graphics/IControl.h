#pragma once
// Editor controls: the base every control derives from, and the stock
// controls the editor is built of.
//
// A control has a rectangle, an optional bound parameter and a value 0..1.
// The graphics object draws the controls in list order and routes the mouse
// to the topmost visible control under it. A bound control shows its
// parameter's normalised value; an edit reports the new value to the plug-in
// (SetDirty(true): host informed, then OnParamChange).
//
// Threads: the mouse handlers, Draw and the placing setters (rectangle,
// image, text style) run on the editor's thread. SetValueFromPlug, Hide and
// the text setters are called by the plug-in under its PluginLock from any
// thread; they only store and mark. The value and the flags are atomics, so
// the editor's thread reads them without a data race; a control's place,
// image and style are the editor thread's alone.

#include <atomic>
#include <mutex>
#include <string>

#include "framework/graphics/IGraphicsStructs.h"

class IGraphics;
class IPlugBase;

class IControl {
  public:
    // `paramIdx` -1 binds no parameter.
    IControl(IPlugBase* plug, const IRECT& rect, int paramIdx = -1, const IChannelBlend& blend = {});
    virtual ~IControl();
    IControl(const IControl&) = delete;
    IControl& operator=(const IControl&) = delete;

    // ------------------------------------------------ mouse (editor thread)
    virtual void OnMouseDown(int x, int y, const IMouseMod& mod);
    virtual void OnMouseUp(int x, int y, const IMouseMod& mod);
    // dX, dY: pixels moved since the last drag event (y grows downwards).
    virtual void OnMouseDrag(int x, int y, int dX, int dY, const IMouseMod& mod);
    virtual void OnMouseDblClick(int x, int y, const IMouseMod& mod);
    // d: wheel steps, positive away from the user.
    virtual void OnMouseWheel(int x, int y, const IMouseMod& mod, int d);
    // A double click is routed to OnMouseDown instead of OnMouseDblClick.
    bool MouseDblAsSingleClick() const { return mDblAsSingleClick; }
    // True: the control's edits happen while the mouse is down, so the press
    // begins its parameter's gesture for the host and the release ends it.
    // False: the press and release tell the host nothing, and each edit is
    // told whole (begin, value, end) when it happens.
    bool EditsInMouseGesture() const { return mEditsInMouseGesture; }
    virtual bool IsHit(int x, int y) const { return mTargetRECT.Contains(x, y); }

    // ------------------------------------------------ drawing (editor thread)
    // Draws into the graphics object's bitmap; false when nothing could be drawn.
    virtual bool Draw(IGraphics* graphics) = 0;

    // ------------------------------------------------ plug-in side
    // The bound parameter's new normalised value; it is clamped to 0..1 and
    // the control marked. Nothing is drawn and nothing goes back.
    virtual void SetValueFromPlug(double value);
    // Hidden controls are neither drawn nor hit. Only stores and marks (when
    // the flag changes), so the plug-in may call it hundreds of times per change.
    void Hide(bool hide);
    bool IsHidden() const { return mHide.load(std::memory_order_relaxed); }
    void GrayOut(bool gray);
    bool IsGrayed() const { return mGrayed.load(std::memory_order_relaxed); }

    // Marks the control for the next redraw. With `pushParamToPlug`, a bound
    // control also sends its value to the plug-in as an edit in the editor
    // (inside the mouse gesture or whole, see EditsInMouseGesture).
    void SetDirty(bool pushParamToPlug = true);
    // The control stays marked for one more redraw after its next draw.
    void Redraw() { mRedraw.store(true, std::memory_order_relaxed); }
    bool IsDirty() const { return mDirty.load(std::memory_order_relaxed); }
    // After a draw: clean, unless Redraw asked for one more frame.
    void SetClean();

    // ------------------------------------------------ placing (editor thread)
    // Moves the control to `rect`, where it is drawn and hit, and marks it:
    // for an editor laid out anew at another size (IGraphics::Resize), while
    // no window shows it.
    void SetRECT(const IRECT& rect);

    // ------------------------------------------------ views
    const IRECT& GetRECT() const { return mRECT; }
    const IRECT& GetTargetRECT() const { return mTargetRECT; }
    void SetTargetArea(const IRECT& rect) { mTargetRECT = rect; }
    int ParamIdx() const { return mParamIdx; }
    double GetValue() const { return mValue.load(std::memory_order_relaxed); }
    const IChannelBlend& GetBlend() const { return mBlend; }
    IPlugBase* GetPlug() const { return mPlug; }

  protected:
    // Stores `value` clamped to 0..1 (NaN counts as 0).
    void SetValue(double value);

    IPlugBase* mPlug;
    IRECT mRECT;
    IRECT mTargetRECT;
    int mParamIdx;
    IChannelBlend mBlend;
    bool mDblAsSingleClick = false;
    bool mEditsInMouseGesture = true;

  private:
    std::atomic<double> mValue{0.0};
    std::atomic<bool> mDirty{true};
    std::atomic<bool> mRedraw{false};
    std::atomic<bool> mHide{false};
    std::atomic<bool> mGrayed{false};
};

// Fills its rectangle with a colour (blended by the colour's alpha).
class IPanelControl : public IControl {
  public:
    IPanelControl(IPlugBase* plug, const IRECT& rect, const IColor& color);
    bool Draw(IGraphics* graphics) override;
    const IColor& GetColor() const { return mColor; }

  private:
    IColor mColor;
};

// Shows the frame of its image strip nearest to its value; placed at (x, y),
// it covers one frame.
class IBitmapControl : public IControl {
  public:
    IBitmapControl(IPlugBase* plug, int x, int y, int paramIdx, const IBitmap& bitmap,
                   const IChannelBlend& blend = {});
    IBitmapControl(IPlugBase* plug, int x, int y, const IBitmap& bitmap, const IChannelBlend& blend = {})
        : IBitmapControl(plug, x, y, -1, bitmap, blend) {}
    bool Draw(IGraphics* graphics) override;
    const IBitmap& GetBitmap() const { return mBitmap; }
    // Shows `bitmap` placed at (x, y), covering one frame, as the constructor
    // places it (see IControl::SetRECT for when).
    void Place(int x, int y, const IBitmap& bitmap);
    // The frame (1..N) that value `value` shows.
    int FrameForValue(double value) const;

  protected:
    IBitmap mBitmap;
};

// Each click (a double click counts again) steps the value by 1/(frames - 1)
// (by 1 for a one-frame image) and wraps to 0 past 1.
class ISwitchControl : public IBitmapControl {
  public:
    ISwitchControl(IPlugBase* plug, int x, int y, int paramIdx, const IBitmap& bitmap,
                   const IChannelBlend& blend = {});
    void OnMouseDown(int x, int y, const IMouseMod& mod) override;
};

// 1 while the mouse button is down on it, 0 after; both are edits.
class IContactControl : public ISwitchControl {
  public:
    IContactControl(IPlugBase* plug, int x, int y, int paramIdx, const IBitmap& bitmap);
    void OnMouseDown(int x, int y, const IMouseMod& mod) override;
    void OnMouseUp(int x, int y, const IMouseMod& mod) override;
};

enum EDirection { kVertical, kHorizontal };

// A knob as an image strip. A drag over `gearing` times the control's height
// (or width) sweeps the whole range, upwards (or rightwards) raising it; each
// wheel step moves the value by 0.01.
class IKnobMultiControl : public IBitmapControl {
  public:
    static constexpr double kWheelStep = 0.01;

    IKnobMultiControl(IPlugBase* plug, int x, int y, int paramIdx, const IBitmap& bitmap,
                      EDirection direction = kVertical, double gearing = 4.0);
    void OnMouseDrag(int x, int y, int dX, int dY, const IMouseMod& mod) override;
    void OnMouseWheel(int x, int y, const IMouseMod& mod, int d) override;

  private:
    EDirection mDirection;
    double mGearing;
};

// A line of text in a style, in its rectangle (top-aligned; centred or at one
// side by the style's alignment).
class ITextControl : public IControl {
  public:
    static constexpr int kMaxTextLen = 256;  // bytes with the terminating zero; longer texts are cut

    ITextControl(IPlugBase* plug, const IRECT& rect, const IText& text, const char* str = "");
    // Replaces the text and marks the control, unless the text is the same.
    // Called by the plug-in under its PluginLock.
    void SetTextFromPlug(const char* str);
    void ClearTextFromPlug() { SetTextFromPlug(""); }
    // The text shown (taken under the plug-in's lock).
    std::string GetText() const;
    const IText& GetTextStyle() const { return mText; }
    // Draws in `text` from now on (see IControl::SetRECT for when).
    void SetTextStyle(const IText& text);
    bool Draw(IGraphics* graphics) override;

  private:
    void CopyText(char* out) const;

    IText mText;
    char mStr[kMaxTextLen] = {};
};

// A button that opens the system's file dialog (through the graphics object's
// responder). After the dialog it remembers the chosen path (empty after a
// cancel), the chosen file's folder becomes the next start folder, and the
// value toggles 0 <-> 1 as an edit: one change per dialog. The dialog's answer
// may come seconds after the release, so the edit is told to the host whole
// when it comes, and the press and release tell nothing. It draws its image
// only while the dialog is open; an image control beneath shows the button.
//
// Threads: the remembered path and folder are guarded by a lock of the
// selector's own and read as copies, from the editor's thread and from the
// plug-in's file work on any thread but the audio thread. The rest belongs to
// the editor's thread.
class IFileSelectorControl : public IControl {
  public:
    enum EFileAction { kFileOpen = 0, kFileSave = 1 };
    enum EFileSelectorState { kFSNone, kFSSelecting, kFSDone };

    IFileSelectorControl(IPlugBase* plug, const IRECT& rect, int paramIdx, const IBitmap& bitmap,
                         EFileAction action, const char* dir = "", const char* extensions = "");
    void OnMouseDown(int x, int y, const IMouseMod& mod) override;
    bool Draw(IGraphics* graphics) override;

    // The remembered path (empty when none was chosen or the dialog was cancelled).
    void GetLastSelectedFileForPlug(std::string* str) const;
    // Sets the remembered path: no dialog, no edit, no other effect.
    void SetLastSelectedFileFromPlug(const char* file);
    // The folder the next dialog starts in.
    std::string GetDir() const;
    const std::string& GetExtensions() const { return mExtensions; }
    EFileAction GetFileAction() const { return mFileAction; }
    EFileSelectorState GetState() const { return mState.load(std::memory_order_relaxed); }
    // The image shown while the dialog is open (see IControl::SetRECT for when).
    void SetBitmap(const IBitmap& bitmap);
    const IBitmap& GetBitmap() const { return mBitmap; }

    // The end of a dialog that did not block (IGraphicsResponder::
    // StartFileChoice): `chosen` with the file's full path, or a cancel. Does
    // what the end of a blocking dialog does. Ignored while no dialog of this
    // selector is open.
    void FinishFileChoice(bool chosen, const std::string& path);
    // A choice made without this selector's dialog (a tool standing in for
    // the user): `path`, or a cancel when empty. Does what the end of a
    // dialog does, and ends a dialog of this selector still open.
    void DeliverFile(const std::string& path);
    // The editor closes while this selector's dialog is open: the dialog is
    // over with no answer. Nothing is delivered: the value does not toggle,
    // no edit is sent, and the remembered path and folder stay as they were.
    void AbandonFileChoice();

  protected:
    // The dialog has just delivered a chosen file (not after a cancel), right
    // before the edit that reports it. The plug-in's own selectors use it to
    // tell a fresh delivery from a sweep or host automation.
    virtual void OnFileChosen() {}

  private:
    // Stores the dialog's answer and reports it as an edit.
    void Deliver(bool chosen, const std::string& file, const std::string& dir);

    void CopyPaths(std::string* file, std::string* dir) const;

    IBitmap mBitmap;
    mutable std::mutex mPathMutex;  // guards mFile and mDir
    std::string mFile;
    std::string mDir;
    std::string mExtensions;
    EFileAction mFileAction;
    std::atomic<EFileSelectorState> mState{kFSNone};
};
