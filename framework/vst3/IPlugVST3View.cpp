/*
 * Puts the plug-in's editor into a host's X11 window and lets the host's run loop drive it.
 * Construction takes a reference on the plug-in and counts the view in its live views; destruction
 * undoes both. setFrame must come before attached, because attached gets the run loop from the
 * frame, opens an X11EditorView in the parent window, and registers for the view's connection
 * descriptor and a timer at the editor's frame interval. The run loop's calls then process X
 * events and tick the editor. removed reverses attached. Every size answer uses the width and
 * height taken at construction.
 */
#include "framework/vst3/IPlugVST3View.h"

#include <cstring>

#include "framework/graphics/IGraphics.h"
#include "framework/graphics/x11/X11EditorView.h"
#include "framework/vst3/IPlugVST3.h"

using namespace Steinberg;

IPlugVST3View::IPlugVST3View(IPlugVST3& plug, IGraphics& graphics)
    : mPlug(plug), mGraphics(graphics), mWidth(graphics.Width()), mHeight(graphics.Height()) {
    mPlug.addRef();
    mPlug.mLiveViews.fetch_add(1, std::memory_order_acq_rel);
}

IPlugVST3View::~IPlugVST3View() {
    // Detaching first stops the run loop calling a view that is being deleted. The plug-in is
    // released last because that release may delete it, along with the graphics the view refers
    // to.
    removed();
    mPlug.mLiveViews.fetch_sub(1, std::memory_order_acq_rel);
    mPlug.release();
}

// ------------------------------------------------------------ FUnknown

tresult IPlugVST3View::queryInterface(const TUID iid, void** obj) {
    if (obj == nullptr) return kInvalidArgument;
    void* found = nullptr;
    if (FUnknown::iid.Matches(iid) || IPlugView::iid.Matches(iid)) {
        found = static_cast<IPlugView*>(this);
    } else if (Linux::IEventHandler::iid.Matches(iid)) {
        found = static_cast<Linux::IEventHandler*>(this);
    } else if (Linux::ITimerHandler::iid.Matches(iid)) {
        found = static_cast<Linux::ITimerHandler*>(this);
    }
    *obj = found;
    // *obj has already been set to null for an unknown interface.
    if (found == nullptr) return kNoInterface;
    addRef();
    return kResultOk;
}

uint32 IPlugVST3View::addRef() { return mRefCount.fetch_add(1, std::memory_order_relaxed) + 1; }

uint32 IPlugVST3View::release() {
    const uint32 count = mRefCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    // The destructor is private, so this is the only path that deletes a view.
    if (count == 0) delete this;
    return count;
}

// ------------------------------------------------------------ IPlugView

tresult IPlugVST3View::isPlatformTypeSupported(FIDString type) {
    return type != nullptr && std::strcmp(type, kPlatformTypeX11EmbedWindowID) == 0 ? kResultTrue
                                                                                    : kResultFalse;
}

tresult IPlugVST3View::attached(void* parent, FIDString type) {
    // Arguments are checked before the attached state, so a bad parent or type is kInvalidArgument
    // even when the view is already attached.
    if (parent == nullptr || isPlatformTypeSupported(type) != kResultTrue) return kInvalidArgument;
    if (mView) return kResultFalse;  // already in a window
    Linux::IRunLoop* runLoop = nullptr;
    // A successful queryInterface adds a reference to the run loop. Every failure path below
    // releases it; on success mRunLoop keeps it until removed.
    if (mFrame == nullptr ||
        mFrame->queryInterface(reinterpret_cast<const char*>(Linux::IRunLoop::iid.bytes),
                               reinterpret_cast<void**>(&runLoop)) != kResultOk ||
        runLoop == nullptr)
        return kResultFalse;
    auto view = std::make_unique<X11EditorView>(mGraphics);
    // The parent pointer carries the host's X window id as an integer.
    if (!view->Open(static_cast<unsigned long>(reinterpret_cast<uintptr_t>(parent)))) {
        runLoop->release();
        return kResultFalse;
    }
    if (runLoop->registerEventHandler(this, view->ConnectionFd()) != kResultOk ||
        runLoop->registerTimer(this, static_cast<Linux::TimerInterval>(view->FrameIntervalMs())) !=
            kResultOk) {
        // Either registration may have succeeded, so both are undone.
        runLoop->unregisterEventHandler(this);
        runLoop->unregisterTimer(this);
        runLoop->release();
        return kResultFalse;
    }
    mRunLoop = runLoop;
    mView = std::move(view);
    return kResultOk;
}

tresult IPlugVST3View::removed() {
    if (mRunLoop) {
        mRunLoop->unregisterTimer(this);
        mRunLoop->unregisterEventHandler(this);
        mRunLoop->release();
        mRunLoop = nullptr;
    }
    // A view that was never attached returns kResultFalse, for example when the destructor calls
    // this.
    if (!mView) return kResultFalse;
    mView->Close();
    mView.reset();
    return kResultOk;
}

tresult IPlugVST3View::onWheel(float) { return kResultFalse; }
tresult IPlugVST3View::onKeyDown(char16, int16, int16) { return kResultFalse; }
tresult IPlugVST3View::onKeyUp(char16, int16, int16) { return kResultFalse; }

tresult IPlugVST3View::getSize(ViewRect* size) {
    if (size == nullptr) return kInvalidArgument;
    *size = {0, 0, mWidth, mHeight};
    return kResultOk;
}

bool IPlugVST3View::IsEditorSize(const ViewRect& rect) const {
    return rect.getWidth() == mWidth && rect.getHeight() == mHeight;
}

tresult IPlugVST3View::onSize(ViewRect* newSize) {
    if (newSize == nullptr) return kInvalidArgument;
    return IsEditorSize(*newSize) ? kResultOk : kResultFalse;
}

tresult IPlugVST3View::onFocus(TBool) { return kResultOk; }

tresult IPlugVST3View::setFrame(IPlugFrame* frame) {
    mFrame = frame;
    return kResultOk;
}

tresult IPlugVST3View::canResize() { return kResultFalse; }

tresult IPlugVST3View::checkSizeConstraint(ViewRect* rect) {
    if (rect == nullptr) return kInvalidArgument;
    const bool fits = IsEditorSize(*rect);
    // The rectangle is rewritten to the editor size, keeping its top-left corner. For a 400x300
    // view, {10,20,600,400} becomes {10,20,410,320} and the call returns kResultFalse.
    rect->right = rect->left + mWidth;
    rect->bottom = rect->top + mHeight;
    return fits ? kResultTrue : kResultFalse;
}

// ------------------------------------------------------------ the run loop

void IPlugVST3View::onFDIsSet(Linux::FileDescriptor) {
    // The descriptor argument is ignored; attached registers only the editor connection's
    // descriptor.
    if (mView) mView->ProcessEvents();
}

void IPlugVST3View::onTimer() {
    if (!mView) return;
    // Xlib may already hold events it read while sending, which the
    // connection's descriptor no longer shows: the timer looks too.
    mView->ProcessEvents();
    mView->OnTimer();
}
