#pragma once
// The plug-in base: what every plug-in object is built on, and the one
// interface through which host wrappers (VST 2.4, VST 3, the headless host)
// drive it.
//
// Three kinds of code meet here:
//
// 1. The plug-in class derives from IPlugBase (through a wrapper class in a
//    plug-in build) and overrides the five plug-in hooks, declared first and in
//    this order: the destructor, Reset, OnParamChange, ProcessDoubleReplacing,
//    ProcessMidiMsg. It reads GetParam, GetSampleRate, GetBlockSize, GetTempo,
//    GetGUI and takes GetPluginLock.
//
// 2. A wrapper class derives from IPlugBase, gives its constructor the
//    plug-in's IPlugConfig, overrides the host-inform hooks (and GetTempo when
//    its host must be asked for the tempo) and turns every host call into one
//    of the "wrapper entries" below. It does nothing else with the plug-in.
//
// 3. The wrapper entries. Each takes PluginLock itself for its whole run; a
//    wrapper may also hold the lock around several of them (it is re-entrant),
//    as the VST 2.4 dispatcher does around every request.
//
// Host parameter values are plain doubles within each parameter's range;
// hosts speak normalised values 0..1 (IParam::ToNormalized/FromNormalized).
// Non-finite values from a host or a state are ignored.
//
// Lifetime: a host gets an object only when IsConstructed() holds; plug-in
// classes offer a creation function that returns null otherwise.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "framework/IByteChunk.h"
#include "framework/IMidiMsg.h"
#include "framework/IParam.h"
#include "framework/IdleWorker.h"
#include "framework/PluginLock.h"
#include "framework/ThreadRoles.h"

class IGraphics;  // the editor; see GetGUI

// What the plug-in base itself does with its editor: push parameter values
// into it, have it prepare its drawing, and delete it. IGraphics implements
// it; the base needs none of the drawing code to link.
class IPlugEditor {
  public:
    virtual ~IPlugEditor() = default;
    // See IGraphics::SetParameterFromPlug.
    virtual void SetParameterFromPlug(int paramIdx, double value, bool normalized) = 0;
    virtual bool PrepDraw() = 0;
};

// The size of the screen an editor window would open on, in pixels; false,
// with nothing written, when there is no screen to ask.
using IScreenSizeQuery = bool (*)(int* width, int* height);

// Four characters as one 32-bit number, the first in the most significant byte
// ("Tac4" -> 0x54616334).
constexpr int32_t FourCharCode(const char (&c)[5]) {
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint8_t>(c[0])) << 24 |
                                static_cast<uint32_t>(static_cast<uint8_t>(c[1])) << 16 |
                                static_cast<uint32_t>(static_cast<uint8_t>(c[2])) << 8 |
                                static_cast<uint32_t>(static_cast<uint8_t>(c[3])));
}

// What a plug-in tells the base about itself.
struct IPlugConfig {
    int32_t nParams = 0;
    int32_t nPresets = 1;              // preset slots
    const char* channelIOStr = "2-2";  // "in-out" pairs separated by spaces
    const char* effectName = "";
    const char* productName = "";
    const char* mfrName = "";
    int32_t vendorVersion = 0;  // 0xMMmmpp: major from bit 16 up, minor bits 8-15, patch bits 0-7
    int32_t uniqueID = 0;       // FourCharCode
    int32_t mfrID = 0;          // FourCharCode
    int32_t latency = 0;        // samples
    bool plugDoesMidi = false;
    bool plugDoesChunks = false;  // false: the host state is the list of parameter values
    bool plugIsInstrument = false;
};

// What a wrapper hands the plug-in's constructor to pass on to the base it
// sits on; the plug-in itself never reads it. VST 2.4: the host callback.
struct IPlugInstanceInfo {
    void* hostCallback = nullptr;
};

// How the host runs its process calls: in real time (the audio thread may not
// wait) or offline (a bounce or an export, where the call may wait).
enum class IProcessMode : uint8_t { kRealtime, kOffline };

// Where a host value comes from. VST 3 hosts send a value twice, to the
// controller (setParamNormalized) and with a block (process); each copy
// acts once.
enum class IHostValueSource : uint8_t {
    kDirect,      // the only copy (VST 2.4 setParameter, the headless host)
    kProcess,     // a VST 3 block's parameter change
    kController,  // VST 3 setParamNormalized
};

// One parameter change a host sends with an audio block.
struct IParamChange {
    int32_t paramIdx = 0;
    double normalizedValue = 0.0;
};

// One preset slot: a name and the serialised state (SerializeState).
struct IPreset {
    static constexpr int kMaxNameLen = 256;  // bytes with the terminating zero
    bool mInitialized = false;
    char mName[kMaxNameLen] = "Empty";
    IByteChunk mChunk;
};

class IPlugBase {
  public:
    // The state blob: every parameter value as a little-endian 8-byte double in
    // index order, then the 32-bit bypass flag.
    static constexpr size_t kStateBytesPerParam = 8;
    static constexpr size_t kStateBypassBytes = 4;
    static constexpr double kDefaultSampleRate = 44100.0;  // Hz, until a host sets one

    IPlugBase(const IPlugConfig& config, const IPlugInstanceInfo& instanceInfo = {});
    IPlugBase(const IPlugBase&) = delete;
    IPlugBase& operator=(const IPlugBase&) = delete;

    // ------------------------------------------------ the plug-in's hooks
    // In this order, the order of the plug-in's overrides.
    virtual ~IPlugBase();
    // The host has (re)configured processing: SampleRate and BlockSize hold the
    // new values. Called by wrappers only.
    virtual void Reset() {}
    // The parameter `paramIdx` already holds its new value.
    virtual void OnParamChange(int paramIdx) { (void)paramIdx; }
    // Renders one block. The base renders silence into the buffers it is given.
    virtual void ProcessDoubleReplacing(double** inputs, double** outputs, int nFrames);
    // One MIDI message of the coming block, before ProcessDoubleReplacing.
    virtual void ProcessMidiMsg(const IMidiMsg& msg) { (void)msg; }
    // Work the plug-in asked for (AskForIdleWork) that needs a thread that
    // may wait: file reads and writes, and what follows them. An idle run
    // calls it on a thread that holds no PluginLock and is not the audio
    // thread of a real-time process call, one runner at a time, so it takes
    // the lock only for its short in-memory steps.
    virtual void OnIdle() {}
    // A state restore begins (under PluginLock, before its values are set;
    // any thread): file work asked for before it and not yet begun is to be
    // dropped. Work already under way checks RestoreCount before it applies.
    virtual void OnStateRestore() {}
    // A host is about to show the editor in a new view (VST 3 createView)
    // and no other view of it lives, so nothing shows the editor: the
    // plug-in may lay its editor out anew for the screen before the host asks
    // for its size. `screenSize` asks the platform for the size of the screen
    // the view opens on (false: no screen to ask); it connects to the
    // display, so it is called only when the answer is needed. [main]
    virtual void OnNewEditorView(IScreenSizeQuery screenSize) { (void)screenSize; }

    // ------------------------------------------------ host-inform hooks
    // Wrappers override these to tell their host; the base tells nobody.
    // They are called without PluginLock (a host may take its own locks, or
    // call back, while we wait), on the thread that changed the values: the
    // editor's or the host's main thread, the idle worker, or the audio
    // thread of an offline process call, never the audio thread of a
    // real-time one. A wrapper whose format forbids a call on that thread
    // tells the host another way (VST 3: with the next block's output
    // parameter changes, see TakeValuesToReport).
    virtual void BeginInformHostOfParamChange(int paramIdx) { (void)paramIdx; }
    virtual void InformHostOfParamChange(int paramIdx, double normalizedValue) {
        (void)paramIdx;
        (void)normalizedValue;
    }
    virtual void EndInformHostOfParamChange(int paramIdx) { (void)paramIdx; }
    virtual void InformHostOfProgramChange() {}

    // The host's tempo in beats per minute, read once per block by the plug-in:
    // what the wrapper last gave SetTempo (0 until then). A wrapper whose host
    // is asked per block (VST 2.4 time info) asks before the block takes
    // PluginLock, never under it.
    virtual double GetTempo() const;

    // How the plug-in treats queued MIDI at or beyond the end of a
    // ProcessDoubleReplacing call. True while the call renders the end of a
    // host block from a host that delivers its events with each block (VST 2.4,
    // VST 3): such a message belongs to this block (an offset past its end is
    // a host fault) and is due at the call's last frame. False otherwise: for
    // hosts that may send events ahead (the headless host), and for every
    // piece but the last of a 32-bit block rendered in pieces, the message
    // waits for a later call.
    bool IsHostBlockEnd() const { return mHostBlockEnd; }

    // ------------------------------------------------ configuration and state
    // False when the base could not get its memory; such an object must not
    // reach a host.
    bool IsConstructed() const {
        return mParams != nullptr && mPresets != nullptr && mPendingEchoes != nullptr &&
               mValuesToReport != nullptr && mIdleRunEditSlot != nullptr;
    }

    int NParams() const { return mConfig.nParams; }
    // Null for an index outside 0..NParams()-1.
    IParam* GetParam(int paramIdx);
    const IParam* GetParam(int paramIdx) const;

    const char* GetEffectName() const { return mConfig.effectName; }
    const char* GetProductName() const { return mConfig.productName; }
    const char* GetMfrName() const { return mConfig.mfrName; }
    // The version word (0x10200), or in decimal (10200) as VST 2.4 reports it.
    int32_t GetEffectVersion(bool decimal) const;
    int32_t GetUniqueID() const { return mConfig.uniqueID; }
    int32_t GetMfrID() const { return mConfig.mfrID; }
    int32_t GetLatency() const { return mConfig.latency; }
    bool DoesMIDI() const { return mConfig.plugDoesMidi; }
    bool DoesStateChunks() const { return mConfig.plugDoesChunks; }
    bool IsInstrument() const { return mConfig.plugIsInstrument; }
    // Largest input and output counts of the channel configurations.
    int NInChannels() const { return mNInChannels; }
    int NOutChannels() const { return mNOutChannels; }

    double GetSampleRate() const { return mSampleRate; }
    int GetBlockSize() const { return mBlockSize; }

    // The editor object, from the end of the plug-in's construction on, whether
    // or not a window is open; null while the plug-in has no editor.
    IGraphics* GetGUI() const { return mGraphics; }

    PluginLock& GetPluginLock() const { return mPluginLock; }

    bool IsBypassed() const { return mBypassed.load(std::memory_order_relaxed); }

    // ------------------------------------------------ presets
    int NPresets() const { return mConfig.nPresets; }
    // Null for an index outside 0..NPresets()-1.
    const IPreset* GetPreset(int idx) const;
    int GetCurrentPresetIdx() const { return mCurrentPresetIdx; }
    // `count` times: the first slot not yet initialised gets `name` and the
    // serialised current state and becomes initialised. Changes nothing when
    // every slot is initialised.
    void MakeDefaultPreset(const char* name, int count);
    // Restores slot `idx` (values, then the sweep). False, and nothing
    // changed, for an index outside the slots or a slot never initialised.
    bool RestorePreset(int idx);

    // ------------------------------------------------ host state
    size_t GetStateSize() const;
    // Appends the state blob to `chunk`.
    void SerializeState(IByteChunk& chunk) const;
    // Restores a state blob: refused (false, nothing changed) unless it is
    // exactly GetStateSize() bytes and every value is finite. Otherwise sets
    // every value (clamped) and the bypass flag, then runs the sweep. A
    // restore is newer than any load asked for before it (OnStateRestore),
    // and never waits for a file read under way.
    bool UnserializeState(const uint8_t* data, size_t size);
    // How many restores have begun: a load that took its request before a
    // restore finds the count moved and does not apply. Read under
    // PluginLock to compare with what the restore set under it; any thread.
    uint64_t RestoreCount() const { return mRestores.load(std::memory_order_acquire); }

    // ------------------------------------------------ wrapper entries
    // Setters for the host's set-up. Wrappers call Reset() afterwards (the
    // plug-in's Reset takes the lock itself). A rate that is not finite and
    // positive, or a negative block size, is ignored. The block size starts at
    // 0; a wrapper whose interface starts with another (VST 2.4: 1024) sets it
    // in its constructor.
    void SetSampleRate(double sampleRate);
    void SetBlockSize(int blockSize);
    // The tempo GetTempo returns until the next call; non-finite is ignored.
    void SetTempo(double bpm);
    void SetBypassed(bool bypassed) { mBypassed.store(bypassed, std::memory_order_relaxed); }

    // The sweep: OnParamChange for every index 0..NParams()-1 in order. Run by
    // wrappers after the host's initialisation (VST 3 initialise, VST 2.4 open)
    // and by the state restores.
    void OnParamReset();

    // A host parameter change: set the value (a whole-valued parameter takes
    // the nearest whole value, see IParam::HostValue), then OnParamChange.
    // Returns false (nothing done) for an unknown index or a non-finite value.
    // The host already knows, so it is not informed. A copy of a value that
    // has already acted changes nothing and returns true: the echo of the
    // plug-in's own report (see TakeEcho), and for VST 3 the
    // second copy of a host value (`source`). Called outside any lock, it
    // then sees to the idle work the change asked for (RunAskedIdleWork).
    bool SetParameterFromHost(int paramIdx, double normalizedValue,
                              IHostValueSource source = IHostValueSource::kDirect);
    // The same with a plain value in the parameter's range, stored as given
    // (tools, tests).
    bool SetParameterValueFromHost(int paramIdx, double value);
    // The parameter whose host value the OnParamChange running now on this
    // thread was called for (by the two setters above, or a block's change),
    // or -1: a change of the plug-in's own (an edit, a menu, a load), a
    // sweep, or no OnParamChange at all. For a plug-in whose command acts
    // differently when a host sends it (a host may send the same value
    // with every block). Under PluginLock.
    int HostValueParamIdx() const { return mHostValueParamIdx; }
    // An edit in the plug-in's own editor (its thread): set the value,
    // OnParamChange, then tell the host of every value that changed, and run
    // the idle work the edit asked for. With `inMouseGesture` the
    // editor's mouse gesture sends this parameter's begin and end, and the
    // host gets only its value; without it (a dialog's answer, long after the
    // press) the edit is told whole: begin, value, end.
    void SetParameterFromGUI(int paramIdx, double normalizedValue, bool inMouseGesture = true);

    // A change the plug-in makes to its own parameters (a menu, a load, a
    // dialog's answer): `change` runs under PluginLock; then, outside it, the
    // host is told of every parameter whose value it changed, each as one
    // edit (begin, value, end). `gestureParamIdx` (-1: none) is a parameter
    // whose begin and end the caller sends itself (an editor control's mouse
    // gesture): it gets only its value. Called inside an outer change (this
    // thread holds the lock), it only runs `change`, and the outer one tells.
    // Returns the ticket of the idle work `change` asked for (see
    // IdleWorkAskedBy; 0 inside an outer change, whose ticket holds it).
    // Not on the audio thread of a real-time process call.
    template <typename Change>
    uint64_t ChangeParamsFromPlug(Change&& change, int gestureParamIdx = -1);
    // [editor] ChangeParamsFromPlug for the editor's own changes (an edit, a
    // menu choice, a dialog's answer), then the idle work they asked for,
    // here on the editor's thread where it may wait (MayRunIdleWorkHere).
    // Meanwhile the idle worker leaves that work alone, though an audio
    // block that ends in between wakes it: what the editor asks for runs on
    // its thread, and a VST 3 host hears of it from that thread
    // (performEdit), not from a later block.
    template <typename Change>
    void ChangeParamsFromEditor(Change&& change, int gestureParamIdx = -1);

    // ------------------------------------------------ idle work
    // The plug-in asks for OnIdle from OnParamChange: under PluginLock, on
    // any thread (the audio thread too), lock-free, no allocation. Requests
    // are numbered in the order made. Who runs the work, and when, depends
    // on the thread whose call made the request (RunAskedIdleWork).
    void AskForIdleWork() { mIdleRequests.fetch_add(1, std::memory_order_acq_rel); }
    // Runs one call's `change` and returns the idle work it asked for, as a
    // ticket: the number of its last request, 0 when it made none. Requests
    // are made under the lock, so those made while the caller holds it
    // around `change` are the call's own. Under PluginLock.
    template <typename Change>
    uint64_t IdleWorkAskedBy(Change&& change) {
        const uint64_t before = IdleRequestCount();
        change();
        const uint64_t after = IdleRequestCount();
        return after != before ? after : 0;
    }
    uint64_t IdleRequestCount() const { return mIdleRequests.load(std::memory_order_acquire); }
    // Runs the idle work asked for so far, on this thread, and returns once
    // it is done: first what the audio thread could not tell the host (a
    // program restored inside a block), then OnIdle, again while more is
    // asked meanwhile. One runner at a time, in the order asked: a second
    // thread waits for the first (a lock of its own, never PluginLock, which
    // the audio thread never takes). Does nothing while this thread holds
    // PluginLock or runs the idle work already (a host calling back): the
    // outer call goes on. Tests, tools and offline blocks: threads that may
    // wait, never the audio thread of a real-time process call.
    void RunIdleWork();
    void WaitForIdleWork() { RunIdleWork(); }
    // After a call whose change asked for idle work (`ticket`, see
    // IdleWorkAskedBy), PluginLock released: on a thread that may wait
    // (MayRunIdleWorkHere) the work runs now, within the call, or the run
    // that took it is waited for, so a host that reads the values back sees
    // them; on any other thread the idle worker is woken (without waiting)
    // and does it. A call that asked for nothing (ticket 0) returns at once,
    // whatever the worker is doing. Without `waitForRunUnderWay` a run under
    // way on another thread is not waited for (a state restore, whose
    // values that run will not overwrite): the worker takes the work after
    // it. True when the work is done on return. [any]
    bool RunAskedIdleWork(uint64_t ticket, bool waitForRunUnderWay = true);
    // The plug-in's own thread for idle work that an audio thread asked for.
    // The plug-in starts it when it is built and stops it first thing in its
    // destructor, before any of its own state goes: a load under way ends
    // first, one only asked for is dropped, and nothing more is told to the
    // host. Threads that may wait.
    bool StartIdleWorker();
    void StopIdleWorker();

    // ------------------------------------------------ threads
    // True when the calling thread may run the idle work within its call: the
    // host's main thread or the editor's thread at normal priority
    // (ThreadRoles), outside a process call, or in a process call that may
    // wait. Every other thread only asks, and the idle worker runs the work.
    // [any]
    bool MayRunIdleWorkHere() const;
    // True while the calling thread is inside one of this plug-in's process
    // calls (ProcessCallScope). [any]
    bool IsInProcessCall() const;
    // How the host runs the coming process calls; wrappers set it before each.
    void SetProcessMode(IProcessMode mode) { mProcessMode.store(mode, std::memory_order_relaxed); }
    IProcessMode GetProcessMode() const { return mProcessMode.load(std::memory_order_relaxed); }
    // True when the process call on this thread may wait: the host says it
    // renders offline, or the call comes on the host's living main thread
    // at normal priority (a host's own bounce; hosts never play in real time
    // there, and some, Ardour among them, flag such a bounce as real time).
    // A thread with a real-time policy waits only in a block flagged
    // offline. On the main thread it asks the system for the thread's
    // policy. [any]
    bool ProcessCallMayWait() const;
    // True while idle work is asked for and not yet done (a run under way
    // included). Lock-free. [any]
    bool IsIdleWorkPending() const;
    // In a process call, before its audio: where the call may wait, the idle
    // work asked for (by the block's changes, or before) is done, or waited
    // for when under way on another thread, so a bounce switches a preset at
    // the same point every time. With no work pending it costs two atomic
    // loads. [any, inside a process call]
    void FinishIdleWorkWhereCallMayWait();

    // ------------------------------------------------ echoes
    // How long a value the plug-in reported to the host may take to come
    // back: a VST 3 host passes every edit into a later process call, some
    // VST 2.4 hosts call setParameter back. A host value equal to a reported
    // value not yet come back (within kEchoTolerance, normalised: a float's
    // rounding and a host's conversions, far below any step a control makes)
    // is that echo and changes nothing; it also retires the older reports of
    // that parameter, which a host that passes on only its latest value never
    // sends. A VST 3 host may pass a report back both through the controller
    // and with a block: each of those copies is taken once. Any other value
    // acts at once, and retires the reports of other values still pending
    // (the host has moved on from them). Reports not come back within
    // kEchoWindowNs are forgotten, so a host that never echoes is not
    // ignored for long, and then only for that very value.
    static constexpr int kEchoSlots = 4;  // reports kept per parameter
    static constexpr int64_t kEchoWindowNs = 1'000'000'000;
    static constexpr double kEchoTolerance = 1e-6;
    // True when `normalizedValue` of `paramIdx` from `source` is the echo of
    // a reported value (or of a copy already applied); the matched report is
    // used up with the older ones. A report that a newer one of another
    // value followed is no longer matched (the host holds the newer one),
    // unless an editor control's mouse gesture reported it. Otherwise the
    // value acts, and the
    // reports of other values are retired: once the host has moved the
    // parameter, a later host value equal to one of them is the host's own.
    // Under PluginLock.
    bool TakeEcho(int paramIdx, double normalizedValue, IHostValueSource source);

    // ------------------------------------------------ values to report
    // Values the host must learn of that the plug-in changed on a thread
    // where its format allows no call into the host (VST 3: the idle worker,
    // an offline process call). Marking is lock-free, from any thread.
    void MarkValueToReport(int paramIdx);
    void MarkAllValuesToReport();
    // Moves up to `capacity` marked parameters and their current values into
    // `out` (lowest index first) and counts them as reported (their echo
    // changes nothing); returns how many. Marks beyond `capacity` stay for a
    // later call. The audio thread: no allocation, PluginLock briefly.
    int TakeValuesToReport(IParamChange* out, int capacity);

    // The plug-in hands over its editor (from its constructor): under the lock,
    // every parameter's normalised value is pushed into the controls bound to
    // it and the drawing bitmap is prepared; the base keeps the editor and
    // deletes it with itself. Null is ignored. (Defined with the graphics
    // layer, which a plug-in with an editor links.)
    void AttachGraphics(IGraphics* graphics);

    // One MIDI event of the coming block: ProcessMidiMsg under the lock.
    void DeliverMidiMsg(const IMidiMsg& msg);

    // One host process call, as a host makes it (ProcessCallMayWait tells
    // how):
    //   1. under the lock, the block's parameter changes (as
    //      SetParameterFromHost with `changeSource`, in the order given);
    //   2. in a call that may wait, the idle work asked for (by those changes
    //      or before), here in the call and outside the lock, so a bounce
    //      switches a preset at the same place every time;
    //   3. under the lock, its MIDI events (to ProcessMidiMsg, in the order
    //      given), then ProcessDoubleReplacing.
    // In real time, an audio thread's call only notes the idle work asked
    // for, and wakes the idle worker once the lock is released. A negative
    // frame count counts as 0. Null lists mean none. The caller holds no
    // PluginLock (it would keep offline work from running in the call).
    void ProcessBlock(const IParamChange* changes, int nChanges, const IMidiMsg* msgs, int nMsgs,
                      double** inputs, double** outputs, int nFrames,
                      IHostValueSource changeSource = IHostValueSource::kDirect);
    // The same for a host that processes 32-bit samples: the buffers are
    // converted to and from doubles in the base's own buffers (sized by
    // SetBlockSize); a longer block is rendered in pieces of that size.
    void ProcessBlockFloat(const IParamChange* changes, int nChanges, const IMidiMsg* msgs, int nMsgs,
                           float** inputs, float** outputs, int nFrames,
                           IHostValueSource changeSource = IHostValueSource::kDirect);

  protected:
    // A wrapper that changed the values in a way its host must re-read (a
    // program restored inside a block) asks for InformHostOfProgramChange
    // with the idle work. Any thread.
    void InformHostOfProgramChangeLater() {
        PluginLockGuard lock(mPluginLock);  // where requests are made (AskForIdleWork)
        mProgramChangeUnsent.store(true, std::memory_order_relaxed);
        AskForIdleWork();
    }

    // Wrappers whose host delivers MIDI events with each block (VST 2.4,
    // VST 3) say so once, in their constructor; see IsHostBlockEnd.
    void SetHostSendsEventsPerBlock(bool perBlock) { mEventsPerBlock = perBlock; }

    // What the wrapper passed through the plug-in's constructor.
    const IPlugInstanceInfo& GetInstanceInfo() const { return mInstanceInfo; }

    // The whole of one host process call (a wrapper may do more around the
    // block than ProcessBlock: read the host's lists, restore a program):
    // the calling thread counts as inside it; at its end the idle worker is
    // woken for the work the call asked for and did not do. Nests: only the
    // outermost scope of a call counts. A wrapper puts a HostEntryScope
    // around it, which the close waits for.
    class ProcessCallScope {
      public:
        explicit ProcessCallScope(IPlugBase& plug);
        ~ProcessCallScope();
        ProcessCallScope(const ProcessCallScope&) = delete;
        ProcessCallScope& operator=(const ProcessCallScope&) = delete;

      private:
        IPlugBase& mPlug;
        bool mOuter;
        int mSlot;  // in mProcessCallThreads, or -1
    };
    // The whole of one call from the host, around everything the wrapper
    // does for it (VST 2.4: a process call with its time queries, setParameter
    // with its wake of the worker, each dispatcher request): the close waits
    // for its end (CloseGate::HostEntry). [any]
    using HostEntryScope = CloseGate::HostEntry;
    CloseGate& GetCloseGate() const { return mCloseGate; }
    // A wrapper makes each call into its host inside one of these, and makes
    // none when it is false: the close has begun. [any]
    using HostCallScope = CloseGate::HostCall;

    // The close begins (VST 2.4 effClose, VST 3 terminate): nothing more is
    // told to the host from now, and the call into the host in flight on
    // another thread returns first. Then WaitForHostEntries: no call from the
    // host is inside any more. [closer]
    void BeginClose() { mCloseGate.BeginClose(); }
    void WaitForHostEntries() const { mCloseGate.WaitForHostEntries(); }

    // The wrapper names the host's main (user-interface) thread, the thread
    // of its set-up calls [main], and the editor's thread [editor].
    void NoteMainThread() { mThreadRoles.NoteMainThread(); }
    void NoteEditorThread() { mThreadRoles.NoteEditorThread(); }
    // True on the host's main thread (the one last named), whatever its
    // scheduling. [any]
    bool IsMainThread() const { return mThreadRoles.IsMainThread(); }

    // False once the close has begun: its host is told nothing more. [any]
    bool MayInformHost() const { return !mCloseGate.IsClosing(); }

    // The editor object, owned; set by AttachGraphics.
    IGraphics* mGraphics = nullptr;

    // Keeps `gui` (as `editor`, the same object) as the editor, deleting a
    // different one kept before. Under PluginLock.
    void KeepEditor(IGraphics* gui, IPlugEditor* editor);

  private:
    // A value reported to the host and not yet come back, or a VST 3 host
    // value applied whose other copy is still to come.
    struct PendingEcho {
        double value = 0.0;    // normalised
        int64_t untilNs = 0;   // steady clock; 0: free
        uint8_t sources = 0;   // bit per IHostValueSource it answers
        bool report = false;   // the plug-in's own report, not a host copy
        bool gesture = false;  // reported by an editor control's own mouse gesture
    };

    void ParseChannelIO(const char* text);
    // OnParamChange for a host value of `paramIdx` (HostValueParamIdx). Under
    // the lock.
    void OnHostParamChange(int paramIdx);
    void ShowParamInGUI(int paramIdx);
    // ChangeParamsFromPlug's steps: every value, under the lock; the ones
    // that differ from `before`, counted as reported, under the lock; and
    // the host told of them, outside it.
    void ReadValues(std::vector<double>& values) const;
    void CollectChangesSince(const std::vector<double>& before, std::vector<IParamChange>& edits,
                             int gestureParamIdx);
    // Tells the host of `edits` with the values they hold when told, so that
    // two threads telling at once leave the host with the last value: after
    // telling, a value that moved meanwhile is told again (a few rounds at
    // most; the change that moved it tells too).
    void InformHostOfEdits(std::vector<IParamChange> edits, int gestureParamIdx);
    // Reads into each edit the value it holds now where that differs from
    // what was `sent` (same order), counting it as reported; false when none
    // differs. Under the lock.
    bool RefreshEdits(std::vector<IParamChange>& edits, const std::vector<IParamChange>& sent,
                      int gestureParamIdx);
    bool IsIdleRunner() const {
        return mIdleWorkRunner.load(std::memory_order_relaxed) == std::this_thread::get_id();
    }
    void KeepEditsForAfterIdleRun(const std::vector<IParamChange>& edits);
    // Keeps `normalizedValue` of `paramIdx` as pending, answering `sources`
    // (`gesture`: a report of an editor control's mouse gesture on its own
    // parameter); Renew restarts the wait of such an entry. Under PluginLock.
    void AddPendingEcho(int paramIdx, double normalizedValue, uint8_t sources, int64_t nowNs,
                        bool gesture = false);
    void RenewPendingEcho(int paramIdx, double normalizedValue, uint8_t sources);
    bool IsSupersededReport(const PendingEcho* slots, int k, int64_t nowNs) const;
    PendingEcho* EchoSlots(int paramIdx) {
        return &mPendingEchoes[static_cast<size_t>(paramIdx) * kEchoSlots];
    }
    static void IdleWorkerRuns(void* plug);
    // The one home of "run the idle work here, or wait for it": runs the
    // work asked for up to request `through` on this thread, after the run
    // under way on another thread (`wait`), or not at all when one is under
    // way (!`wait`: the worker is woken instead). With `leaveClaimedWork`
    // (the idle worker) the run stops while an editor change holds a claim
    // (IdleWorkClaim). Work asked beyond `through` is left to the worker.
    // True when the work up to `through` is done on return.
    static constexpr uint64_t kAllIdleWorkAsked = UINT64_MAX;
    bool RunIdleWorkThrough(uint64_t through, bool wait, bool leaveClaimedWork = false);
    // Whether requests are made that no run has taken yet. [any]
    bool IsIdleWorkUntaken() const {
        return mIdleRequests.load(std::memory_order_acquire) !=
               mIdleRequestsTaken.load(std::memory_order_acquire);
    }
    // While one lives, the work asked for is the claiming editor change's to
    // run, and the idle worker leaves it; at its end, work still asked
    // (an audio thread's, asked after the change's run) wakes the worker.
    class IdleWorkClaim {
      public:
        explicit IdleWorkClaim(IPlugBase& plug);
        ~IdleWorkClaim();
        IdleWorkClaim(const IdleWorkClaim&) = delete;
        IdleWorkClaim& operator=(const IdleWorkClaim&) = delete;

      private:
        IPlugBase& mPlug;
    };

    IPlugEditor* mEditor = nullptr;  // mGraphics, as the base sees it
    void ApplyHostChanges(const IParamChange* changes, int nChanges, IHostValueSource source);
    // ProcessBlock's steps around `render(frames)`, which runs under the lock
    // after the block's MIDI.
    template <typename Render>
    void RunHostBlock(const IParamChange* changes, int nChanges, const IMidiMsg* msgs, int nMsgs, int nFrames,
                      IHostValueSource changeSource, Render&& render);
    void ConvertAndProcess(float** inputs, float** outputs, int offset, int nFrames);

    IPlugConfig mConfig;
    IPlugInstanceInfo mInstanceInfo;
    std::unique_ptr<IParam[]> mParams;
    std::unique_ptr<IPreset[]> mPresets;
    int mCurrentPresetIdx = 0;
    int mNInChannels = 0;
    int mNOutChannels = 0;
    double mSampleRate = kDefaultSampleRate;
    int mBlockSize = 0;
    std::atomic<double> mTempo{0.0};
    std::atomic<bool> mBypassed{false};
    mutable PluginLock mPluginLock;
    bool mEventsPerBlock = false;
    int mHostValueParamIdx = -1;  // see HostValueParamIdx; under the lock
    bool mHostBlockEnd = false;   // set only around ProcessDoubleReplacing, under the lock
    std::atomic<bool> mProgramChangeUnsent{false};
    std::atomic<IProcessMode> mProcessMode{IProcessMode::kRealtime};

    // Per parameter, kEchoSlots pending echoes, the live ones first and
    // oldest first; under the lock.
    std::unique_ptr<PendingEcho[]> mPendingEchoes;
    // One bit per parameter whose value the host must learn (lock-free).
    std::unique_ptr<std::atomic<uint64_t>[]> mValuesToReport;
    size_t mValuesToReportWords = 0;

    ThreadRoles mThreadRoles;
    // The threads inside a process call of this object now (an empty id: a
    // free slot). Kept per object rather than per thread: a thread_local of
    // a plug-in library outlives the library in every host thread that
    // touched it once the host unloads it. More calls at once than slots is
    // a host fault; such a call still runs, only IsInProcessCall misses it.
    static constexpr int kProcessCallSlots = 16;
    std::array<std::atomic<std::thread::id>, kProcessCallSlots> mProcessCallThreads{};
    mutable CloseGate mCloseGate;
    std::atomic<uint64_t> mRestores{0};

    // Idle work: asked for (any thread), run one runner at a time.
    // Requests made (AskForIdleWork), taken by a run, and done: a run takes
    // every request made so far, and counts them done when OnIdle returns.
    // Taken and done are written by the runner only.
    std::atomic<uint64_t> mIdleRequests{0};
    std::atomic<uint64_t> mIdleRequestsTaken{0};
    std::atomic<uint64_t> mIdleRequestsDone{0};
    std::atomic<int> mIdleWorkClaims{0};  // IdleWorkClaim scopes alive
    std::mutex mIdleWorkMutex;
    std::atomic<std::thread::id> mIdleWorkRunner{};
    std::vector<IParamChange> mIdleRunEdits;  // the runner's, told after its run
    std::unique_ptr<int[]> mIdleRunEditSlot;  // per parameter: its entry there, or -1
    IdleWorker mIdleWorker;

    // Double buffers for 32-bit hosts: NInChannels + NOutChannels channels of
    // mScratchFrames frames each.
    std::unique_ptr<double[]> mScratch;
    std::unique_ptr<double*[]> mScratchPtrs;
    int mScratchFrames = 0;
};

template <typename Change>
uint64_t IPlugBase::ChangeParamsFromPlug(Change&& change, int gestureParamIdx) {
    if (mPluginLock.IsHeldByThisThread()) {
        change();
        return 0;
    }
    // Room for every value is made before the lock, so that the lock covers
    // no allocation of ours.
    std::vector<double> before(static_cast<size_t>(NParams()));
    std::vector<IParamChange> edits;
    edits.reserve(before.size());
    uint64_t asked = 0;
    {
        PluginLockAfterWaitersGuard lock(mPluginLock);
        ReadValues(before);
        asked = IdleWorkAskedBy(change);
        CollectChangesSince(before, edits, gestureParamIdx);
    }
    // Inside an idle run the host is told once the run has let go of its
    // runner lock (RunIdleWorkThrough): no call into the host with a lock
    // held.
    if (IsIdleRunner()) {
        KeepEditsForAfterIdleRun(edits);
        return asked;
    }
    InformHostOfEdits(edits, gestureParamIdx);
    return asked;
}

template <typename Change>
void IPlugBase::ChangeParamsFromEditor(Change&& change, int gestureParamIdx) {
    IdleWorkClaim claim(*this);
    const uint64_t asked = ChangeParamsFromPlug(std::forward<Change>(change), gestureParamIdx);
    // The editor's thread at normal priority runs the work here; one with a
    // real-time policy leaves it to the idle worker, which the claim's end
    // wakes.
    RunAskedIdleWork(asked);
}
