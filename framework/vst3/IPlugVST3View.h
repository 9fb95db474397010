#pragma once
// The VST 3 editor view: what IPlugVST3::createView("editor") returns. It puts
// the plug-in's editor into the host's X11 window (platform type
// "X11EmbedWindowID") and lets the host's run loop drive it: the run loop,
// which the host's frame offers, calls the view when the editor's X
// connection has data and at the editor's frame rate. The view starts no
// thread of its own.
//
// Threads: every call on the host's user-interface thread; reference counts
// from any thread.
//
// Size: the editor's size when the view is made (the plug-in may have laid
// its editor out for the screen just before, see IPlugVST3::createView). It
// keeps that size while it lives: getSize, onSize and checkSizeConstraint
// answer with it, and the plug-in lays its editor out anew only while no
// view lives.
//
// Lifetime: made with one reference, for the host; the release that takes the
// count to 0 deletes it. It holds a reference to its plug-in, so the plug-in
// and its editor outlive the view. A view still attached at its end is
// removed first.

#include <atomic>
#include <memory>

#include "framework/vst3/Vst3ViewAbi.h"

class IGraphics;
class IPlugVST3;
class X11EditorView;

class IPlugVST3View final : public Steinberg::IPlugView,
                            public Steinberg::Linux::IEventHandler,
                            public Steinberg::Linux::ITimerHandler {
  public:
    using tresult = Steinberg::tresult;
    using uint32 = Steinberg::uint32;

    IPlugVST3View(IPlugVST3& plug, IGraphics& graphics);
    IPlugVST3View(const IPlugVST3View&) = delete;
    IPlugVST3View& operator=(const IPlugVST3View&) = delete;

    // ------------------------------------------------ FUnknown (one count for all three)
    tresult queryInterface(const Steinberg::TUID iid, void** obj) override;
    uint32 addRef() override;
    uint32 release() override;

    // ------------------------------------------------ IPlugView
    tresult isPlatformTypeSupported(Steinberg::FIDString type) override;
    // Needs the frame's run loop: without one nothing would drive the editor,
    // and the view refuses (kResultFalse).
    tresult attached(void* parent, Steinberg::FIDString type) override;
    tresult removed() override;
    tresult onWheel(float distance) override;  // the wheel comes through the window
    tresult onKeyDown(Steinberg::char16 key, Steinberg::int16 keyCode, Steinberg::int16 modifiers) override;
    tresult onKeyUp(Steinberg::char16 key, Steinberg::int16 keyCode, Steinberg::int16 modifiers) override;
    tresult getSize(Steinberg::ViewRect* size) override;
    // The view has one size: only that size is accepted.
    tresult onSize(Steinberg::ViewRect* newSize) override;
    tresult onFocus(Steinberg::TBool state) override;
    tresult setFrame(Steinberg::IPlugFrame* frame) override;
    tresult canResize() override;  // kResultFalse
    tresult checkSizeConstraint(Steinberg::ViewRect* rect) override;

    // ------------------------------------------------ the run loop's calls
    void onFDIsSet(Steinberg::Linux::FileDescriptor fd) override;
    void onTimer() override;

  private:
    ~IPlugVST3View();
    bool IsEditorSize(const Steinberg::ViewRect& rect) const;

    IPlugVST3& mPlug;
    IGraphics& mGraphics;
    const int mWidth, mHeight;  // pixels, the editor's when the view was made
    std::atomic<uint32> mRefCount{1};
    Steinberg::IPlugFrame* mFrame = nullptr;         // the host's; not referenced, as hosts expect
    Steinberg::Linux::IRunLoop* mRunLoop = nullptr;  // referenced while attached
    std::unique_ptr<X11EditorView> mView;            // while attached
};
