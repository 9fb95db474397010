#pragma once
// The VST 3 editor view interfaces as x86_64 Linux hosts call them: the view
// a controller creates (IPlugView), the host's frame around it (IPlugFrame)
// and, on Linux, the host's run loop that the frame also offers (IRunLoop),
// which calls the plug-in's handlers for a file descriptor (IEventHandler) and
// for a timer (ITimerHandler) on the host's user-interface thread.
//
// Declared here from the published interface, in the style of Vst3Abi.h:
// pure virtual functions in the published order (the vtable layout is what
// hosts call through), records pinned by static_asserts, interface ids as
// four words stored most significant byte first.

#include "framework/vst3/Vst3Abi.h"

namespace Steinberg {

// The platform type of a view on an X11 desktop: attached's parent is then
// the host's X11 window id.
constexpr FIDString kPlatformTypeX11EmbedWindowID = "X11EmbedWindowID";

namespace Vst::ViewType {
// The name createView is asked with for the plug-in's editor.
constexpr FIDString kEditor = "editor";
}  // namespace Vst::ViewType

// A view's rectangle in pixels of its parent; right and bottom exclusive.
struct ViewRect {
    int32 left;
    int32 top;
    int32 right;
    int32 bottom;

    int32 getWidth() const { return right - left; }
    int32 getHeight() const { return bottom - top; }
};
static_assert(offsetof(ViewRect, top) == 4);
static_assert(offsetof(ViewRect, right) == 8);
static_assert(offsetof(ViewRect, bottom) == 12);
static_assert(sizeof(ViewRect) == 16);

class IPlugFrame;

// The editor view. Every call on the host's user-interface thread.
class IPlugView : public FUnknown {
  public:
    // kResultTrue when the view can live in a parent of this platform type.
    virtual tresult isPlatformTypeSupported(FIDString type) = 0;
    // The view goes into `parent` (X11: the window id) and is shown.
    virtual tresult attached(void* parent, FIDString type) = 0;
    // The view leaves its parent: everything made in attached is undone.
    virtual tresult removed() = 0;
    virtual tresult onWheel(float distance) = 0;
    virtual tresult onKeyDown(char16 key, int16 keyCode, int16 modifiers) = 0;
    virtual tresult onKeyUp(char16 key, int16 keyCode, int16 modifiers) = 0;
    virtual tresult getSize(ViewRect* size) = 0;
    virtual tresult onSize(ViewRect* newSize) = 0;
    virtual tresult onFocus(TBool state) = 0;
    // The host's frame, before attached (null to forget it).
    virtual tresult setFrame(IPlugFrame* frame) = 0;
    virtual tresult canResize() = 0;
    virtual tresult checkSizeConstraint(ViewRect* rect) = 0;

    static constexpr Uid iid = Uid::FromWords(0x5BC32507, 0xD06049EA, 0xA6151B52, 0x2B755B29);
};

// The host's side of a view.
class IPlugFrame : public FUnknown {
  public:
    virtual tresult resizeView(IPlugView* view, ViewRect* newSize) = 0;

    static constexpr Uid iid = Uid::FromWords(0x367FAF01, 0xAFA94693, 0x8D4DA2A0, 0xED0882A3);
};

namespace Linux {

using FileDescriptor = int;
using TimerInterval = uint64;  // milliseconds

// Called when a registered file descriptor has data.
class IEventHandler : public FUnknown {
  public:
    virtual void onFDIsSet(FileDescriptor fd) = 0;

    static constexpr Uid iid = Uid::FromWords(0x561E65C9, 0x13A0496F, 0x813A2C35, 0x654D7983);
};

// Called at a registered timer's interval.
class ITimerHandler : public FUnknown {
  public:
    virtual void onTimer() = 0;

    static constexpr Uid iid = Uid::FromWords(0x10BDD94F, 0x41424774, 0x821FAD8F, 0xECA72CA9);
};

// The host's run loop, asked of the frame with queryInterface.
class IRunLoop : public FUnknown {
  public:
    virtual tresult registerEventHandler(IEventHandler* handler, FileDescriptor fd) = 0;
    virtual tresult unregisterEventHandler(IEventHandler* handler) = 0;
    virtual tresult registerTimer(ITimerHandler* handler, TimerInterval milliseconds) = 0;
    virtual tresult unregisterTimer(ITimerHandler* handler) = 0;

    static constexpr Uid iid = Uid::FromWords(0x18C35366, 0x97764F1A, 0x9C5B8385, 0x7A871389);
};

}  // namespace Linux
}  // namespace Steinberg
