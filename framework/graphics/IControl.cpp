#include "framework/graphics/IControl.h"

#include <cmath>
#include <cstring>

#include "framework/IPlugBase.h"
#include "framework/graphics/IGraphics.h"

// ------------------------------------------------------------------ IControl

IControl::IControl(IPlugBase* plug, const IRECT& rect, int paramIdx, const IChannelBlend& blend)
    : mPlug(plug), mRECT(rect), mTargetRECT(rect), mParamIdx(paramIdx), mBlend(blend) {}

IControl::~IControl() = default;

void IControl::OnMouseDown(int, int, const IMouseMod&) {}
void IControl::OnMouseUp(int, int, const IMouseMod&) {}
void IControl::OnMouseDrag(int, int, int, int, const IMouseMod&) {}
void IControl::OnMouseDblClick(int, int, const IMouseMod&) {}
void IControl::OnMouseWheel(int, int, const IMouseMod&, int) {}

void IControl::SetValue(double value) {
    if (!(value > 0.0)) value = 0.0;  // NaN too
    if (value > 1.0) value = 1.0;
    mValue.store(value, std::memory_order_relaxed);
}

void IControl::SetValueFromPlug(double value) {
    SetValue(value);
    SetDirty(false);
}

// Only the plug-in writes the flag (under its lock), so a plain load and store
// do; most calls find the flag as it was and cost one load.
void IControl::Hide(bool hide) {
    if (mHide.load(std::memory_order_relaxed) == hide) return;
    mHide.store(hide, std::memory_order_relaxed);
    SetDirty(false);
}

void IControl::GrayOut(bool gray) {
    if (mGrayed.exchange(gray, std::memory_order_relaxed) != gray) SetDirty(false);
}

void IControl::SetDirty(bool pushParamToPlug) {
    mDirty.store(true, std::memory_order_relaxed);
    if (pushParamToPlug && mPlug != nullptr && mParamIdx >= 0)
        mPlug->SetParameterFromGUI(mParamIdx, GetValue(), mEditsInMouseGesture);
}

void IControl::SetRECT(const IRECT& rect) {
    mRECT = rect;
    mTargetRECT = rect;
    SetDirty(false);
}

void IControl::SetClean() {
    mDirty.store(mRedraw.exchange(false, std::memory_order_relaxed), std::memory_order_relaxed);
}

// ------------------------------------------------------------------ IPanelControl

IPanelControl::IPanelControl(IPlugBase* plug, const IRECT& rect, const IColor& color)
    : IControl(plug, rect), mColor(color) {}

bool IPanelControl::Draw(IGraphics* graphics) { return graphics->FillIRect(mColor, mRECT, &mBlend); }

// ------------------------------------------------------------------ IBitmapControl

namespace {
IRECT FrameRect(int x, int y, const IBitmap& bitmap) {
    return IRECT(x, y, x + bitmap.W, y + bitmap.FrameHeight());
}
}  // namespace

IBitmapControl::IBitmapControl(IPlugBase* plug, int x, int y, int paramIdx, const IBitmap& bitmap,
                               const IChannelBlend& blend)
    : IControl(plug, FrameRect(x, y, bitmap), paramIdx, blend), mBitmap(bitmap) {}

void IBitmapControl::Place(int x, int y, const IBitmap& bitmap) {
    mBitmap = bitmap;
    SetRECT(FrameRect(x, y, bitmap));
}

int IBitmapControl::FrameForValue(double value) const {
    if (mBitmap.N <= 1) return 1;
    const int frame = 1 + static_cast<int>(0.5 + value * static_cast<double>(mBitmap.N - 1));
    return frame < 1 ? 1 : (frame > mBitmap.N ? mBitmap.N : frame);
}

bool IBitmapControl::Draw(IGraphics* graphics) {
    return graphics->DrawBitmap(mBitmap, mRECT, FrameForValue(GetValue()), &mBlend);
}

// ------------------------------------------------------------------ ISwitchControl

ISwitchControl::ISwitchControl(IPlugBase* plug, int x, int y, int paramIdx, const IBitmap& bitmap,
                               const IChannelBlend& blend)
    : IBitmapControl(plug, x, y, paramIdx, bitmap, blend) {
    mDblAsSingleClick = true;
}

void ISwitchControl::OnMouseDown(int, int, const IMouseMod&) {
    // The step is added to the stored value and the wrap is judged on the sum,
    // so a value pushed in between whole steps moves on to the next step.
    const double step = mBitmap.N > 1 ? 1.0 / static_cast<double>(mBitmap.N - 1) : 1.0;
    double v = GetValue() + step;
    if (v > 1.001) v = 0.0;
    SetValue(v);
    SetDirty();
}

// ------------------------------------------------------------------ IContactControl

IContactControl::IContactControl(IPlugBase* plug, int x, int y, int paramIdx, const IBitmap& bitmap)
    : ISwitchControl(plug, x, y, paramIdx, bitmap) {}

void IContactControl::OnMouseDown(int, int, const IMouseMod&) {
    SetValue(1.0);
    SetDirty();
}

void IContactControl::OnMouseUp(int, int, const IMouseMod&) {
    SetValue(0.0);
    SetDirty();
}

// ------------------------------------------------------------------ IKnobMultiControl

IKnobMultiControl::IKnobMultiControl(IPlugBase* plug, int x, int y, int paramIdx, const IBitmap& bitmap,
                                     EDirection direction, double gearing)
    : IBitmapControl(plug, x, y, paramIdx, bitmap),
      mDirection(direction),
      mGearing(gearing > 0.0 ? gearing : 1.0) {}

void IKnobMultiControl::OnMouseDrag(int, int, int dX, int dY, const IMouseMod&) {
    const double span = mDirection == kVertical ? mRECT.H() : mRECT.W();
    if (span <= 0.0) return;
    const double moved = mDirection == kVertical ? -dY : dX;
    SetValue(GetValue() + moved / span / mGearing);
    SetDirty();
}

void IKnobMultiControl::OnMouseWheel(int, int, const IMouseMod&, int d) {
    SetValue(GetValue() + kWheelStep * d);
    SetDirty();
}

// ------------------------------------------------------------------ ITextControl

namespace {
void CopyCut(char* dst, size_t size, const char* src) {
    if (src == nullptr) src = "";
    std::strncpy(dst, src, size - 1);
    dst[size - 1] = '\0';
}
}  // namespace

ITextControl::ITextControl(IPlugBase* plug, const IRECT& rect, const IText& text, const char* str)
    : IControl(plug, rect), mText(text) {
    CopyCut(mStr, sizeof mStr, str);
}

void ITextControl::SetTextFromPlug(const char* str) {
    char next[kMaxTextLen];
    CopyCut(next, sizeof next, str);
    if (std::strcmp(next, mStr) == 0) return;
    std::memcpy(mStr, next, sizeof mStr);
    SetDirty(false);
}

// The plug-in writes the text under its lock; the editor's thread reads it
// under the same lock, into its own copy.
void ITextControl::CopyText(char* out) const {
    if (mPlug != nullptr) {
        PluginLockGuard lock(mPlug->GetPluginLock());
        std::memcpy(out, mStr, sizeof mStr);
    } else {
        std::memcpy(out, mStr, sizeof mStr);
    }
}

std::string ITextControl::GetText() const {
    char copy[kMaxTextLen];
    CopyText(copy);
    return copy;
}

void ITextControl::SetTextStyle(const IText& text) {
    mText = text;
    SetDirty(false);
}

bool ITextControl::Draw(IGraphics* graphics) {
    char copy[kMaxTextLen];
    CopyText(copy);
    if (copy[0] == '\0') return true;
    return graphics->DrawIText(mText, copy, mRECT);
}

// ------------------------------------------------------------------ IFileSelectorControl

IFileSelectorControl::IFileSelectorControl(IPlugBase* plug, const IRECT& rect, int paramIdx,
                                           const IBitmap& bitmap, EFileAction action, const char* dir,
                                           const char* extensions)
    : IControl(plug, rect, paramIdx),
      mBitmap(bitmap),
      mDir(dir != nullptr ? dir : ""),
      mExtensions(extensions != nullptr ? extensions : ""),
      mFileAction(action) {
    // The dialog's answer comes after the release, as an edit of its own.
    mEditsInMouseGesture = false;
}

void IFileSelectorControl::OnMouseDown(int, int, const IMouseMod&) {
    if (mPlug == nullptr || mPlug->GetGUI() == nullptr) return;
    if (mState.load(std::memory_order_relaxed) == kFSSelecting) return;  // its dialog is still open
    mState.store(kFSSelecting, std::memory_order_relaxed);
    SetDirty(false);
    // The dialog gets copies: the plug-in's file work may set the remembered
    // path meanwhile.
    std::string file;
    std::string dir;
    CopyPaths(&file, &dir);
    IGraphicsResponder* responder = mPlug->GetGUI()->GetResponder();
    if (responder != nullptr && responder->StartFileChoice(*this, mFileAction, dir, mExtensions, file))
        return;
    file.clear();
    const bool chosen = mPlug->GetGUI()->PromptForFile(&file, mFileAction, &dir, mExtensions);
    Deliver(chosen, file, dir);
}

void IFileSelectorControl::FinishFileChoice(bool chosen, const std::string& path) {
    if (mState.load(std::memory_order_relaxed) != kFSSelecting) return;
    DeliverFile(chosen ? path : std::string());
}

void IFileSelectorControl::DeliverFile(const std::string& path) {
    if (mPlug == nullptr) return;
    const std::string folder = FolderOfFile(path);
    Deliver(!path.empty(), path, folder.empty() ? GetDir() : folder);
}

void IFileSelectorControl::AbandonFileChoice() {
    if (mState.load(std::memory_order_relaxed) != kFSSelecting) return;
    mState.store(kFSNone, std::memory_order_relaxed);
    SetDirty(false);  // the button's image goes with the dialog
}

void IFileSelectorControl::Deliver(bool chosen, const std::string& file, const std::string& dir) {
    // Copied before the locks and swapped in under them, so neither lock
    // covers an allocation; the old texts go after both are released.
    std::string nextFile = chosen ? file : std::string();
    std::string nextDir = dir;
    {
        // The plug-in's commands read the choice under its lock.
        PluginLockGuard lock(mPlug->GetPluginLock());
        {
            std::lock_guard<std::mutex> paths(mPathMutex);
            mFile.swap(nextFile);
            mDir.swap(nextDir);
        }
        if (chosen) OnFileChosen();
        SetValue(GetValue() > 0.5 ? 0.0 : 1.0);
        mState.store(kFSDone, std::memory_order_relaxed);
    }
    // The edit goes to the host whole (begin, value, end) and without the lock
    // held; the chosen file waits for the command, which takes it once,
    // whichever thread gets there first.
    SetDirty();
}

bool IFileSelectorControl::Draw(IGraphics* graphics) {
    if (mState.load(std::memory_order_relaxed) != kFSSelecting) return true;
    return graphics->DrawBitmap(mBitmap, mRECT, 1, &mBlend);
}

void IFileSelectorControl::SetBitmap(const IBitmap& bitmap) {
    mBitmap = bitmap;
    SetDirty(false);
}

void IFileSelectorControl::CopyPaths(std::string* file, std::string* dir) const {
    std::lock_guard<std::mutex> lock(mPathMutex);
    *file = mFile;
    *dir = mDir;
}

void IFileSelectorControl::GetLastSelectedFileForPlug(std::string* str) const {
    if (str == nullptr) return;
    std::lock_guard<std::mutex> lock(mPathMutex);
    *str = mFile;
}

void IFileSelectorControl::SetLastSelectedFileFromPlug(const char* file) {
    std::string next = file != nullptr ? file : "";
    std::lock_guard<std::mutex> lock(mPathMutex);
    mFile.swap(next);
}

std::string IFileSelectorControl::GetDir() const {
    std::lock_guard<std::mutex> lock(mPathMutex);
    return mDir;
}
