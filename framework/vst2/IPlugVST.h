#pragma once
// The VST 2.4 wrapper: a plug-in base that carries the VST 2.4 plug-in record
// (AEffect) and turns every call a VST 2.4 host makes through it into the
// framework's wrapper entries. The plug-in class derives from it in the
// VST 2.4 build; the module entry (vst2/) creates the object and returns
// GetAEffect() to the host.
//
// Locking: the dispatcher holds PluginLock around every request (the close
// request lets go of it, and waits for every call of the host still running
// to end, before the object deletes itself), except the editor's
// requests: the editor runs on the host's user-interface thread and takes the
// lock itself where it changes a parameter, so that audio goes on while a
// pop-up menu is open. The audio calls and the parameter calls take it through
// the wrapper entries. Nothing calls into the host with the lock held: the
// time info and the process level are asked for before a block takes it, and
// a request's own call into the host (audioMasterWantMidi) follows it.
//
// Threads: a host may call setParameter and effSetProgram on its audio
// thread (automation, a MIDI program change passed on) or on its main
// thread. On the main thread (effOpen's) and the editor's (effEditOpen's and
// effEditIdle's) the file work such a value asks for runs within the call,
// so the host reads the new values back at once; on any other thread it goes
// to the plug-in's idle worker (ThreadRoles). An offline block
// (audioMasterGetCurrentProcessLevel answering offline) does the work it
// finds waiting inside the call.
//
// Close: from effClose on no call into the host starts (each is checked
// right before it is made); effClose returns once no call of the host is
// inside the object and the plug-in's own call into the host in flight, if
// any, has returned.
//
// The editor: when the plug-in has one (GetGUI), the record carries the
// has-editor flag, effEditOpen makes an X11 child window of the host's window
// (the request's ptr, an X11 window id), effEditIdle drives it (events, frame
// timer, file dialogs) and effEditClose removes it; effEditGetRect answers the
// editor's size.
//
// Lifetime: the host owns the object from the entry's return on and ends it
// with the close request, which deletes it with `delete`; the entry must
// therefore create it with `new`.

#include <cstdint>
#include <memory>

#include "framework/IPlugBase.h"
#include "framework/vst2/Vst2Abi.h"

class X11EditorView;

class IPlugVST : public IPlugBase {
  public:
    // Block size until the host sets one, frames.
    static constexpr int kDefaultBlockSize = 1024;
    // Larger block-size requests are taken as this many frames (about 1.4 s at
    // 48 kHz); longer 32-bit blocks are still rendered, in pieces.
    static constexpr int kMaxBlockSize = 1 << 16;

    // `instanceInfo.hostCallback` is the host's callback (vst2::HostCallback),
    // kept for every later call to the host.
    IPlugVST(const IPlugConfig& config, const IPlugInstanceInfo& instanceInfo);
    ~IPlugVST() override;

    // The record the host receives; it lives as long as the object. The
    // plug-in attaches its editor in its constructor, after this base was
    // built, so the has-editor flag is set here, before a host sees the record.
    vst2::AEffect* GetAEffect();

    // ------------------------------------------------ host-inform hooks
    void BeginInformHostOfParamChange(int paramIdx) override;
    void InformHostOfParamChange(int paramIdx, double normalizedValue) override;
    void EndInformHostOfParamChange(int paramIdx) override;
    void InformHostOfProgramChange() override;

    // ------------------------------------------------ the record's functions
    static intptr_t VSTDispatcher(vst2::AEffect* effect, int32_t opcode, int32_t index, intptr_t value,
                                  void* ptr, float opt);
    static void VSTProcess(vst2::AEffect* effect, float** inputs, float** outputs, int32_t nFrames);
    static void VSTProcessReplacing(vst2::AEffect* effect, float** inputs, float** outputs, int32_t nFrames);
    static void VSTProcessDoubleReplacing(vst2::AEffect* effect, double** inputs, double** outputs,
                                          int32_t nFrames);
    static void VSTSetParameter(vst2::AEffect* effect, int32_t paramIdx, float normalized);
    static float VSTGetParameter(vst2::AEffect* effect, int32_t paramIdx);

  private:
    // The object behind a record the host hands back, or null.
    static IPlugVST* FromEffect(vst2::AEffect* effect);

    intptr_t Dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);
    // The editor's requests; the host's user-interface thread, without the lock.
    static bool IsEditorRequest(int32_t opcode);
    intptr_t DispatchEditor(int32_t opcode, void* ptr);
    intptr_t CallHost(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                      float opt = 0.0f) const;
    intptr_t CanDo(const char* capability) const;
    // Before each audio call, without the lock: the host's tempo (asked for
    // with the tempo-valid request flag: hosts fill only the fields a plug-in
    // asks for; 0 when the host gives no time info, marks the tempo invalid,
    // or gives a negative or non-finite tempo) and whether it renders offline.
    void AskHostBeforeBlock();
    // One audio call of the host for the record's `effect`: the host's time
    // and process level, then `render(plug)`, all inside one host entry.
    template <typename Render>
    static void RunAudioCall(vst2::AEffect* effect, Render&& render);
    void ProcessEvents(const vst2::VstEvents* events);
    // The deprecated accumulating call: renders into mAccumulate and adds.
    void ProcessAccumulating(float** inputs, float** outputs, int nFrames);
    // Sizes mAccumulate for the block size; keeps the old buffers on failure.
    void AllocateAccumulateBuffers(int nFrames);

    vst2::AEffect mAEffect;
    vst2::HostCallback mHostCallback;

    // The open editor window, or null; and the rectangle effEditGetRect hands out.
    std::unique_ptr<X11EditorView> mEditorView;
    vst2::ERect mEditorRect{};

    // Output buffers of the accumulating call: NOutChannels() × mAccumulateFrames.
    std::unique_ptr<float[]> mAccumulate;
    std::unique_ptr<float*[]> mAccumulatePtrs;
    int mAccumulateFrames = 0;
};
