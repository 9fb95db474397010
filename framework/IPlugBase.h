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

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "framework/IByteChunk.h"
#include "framework/IMidiMsg.h"
#include "framework/IParam.h"
#include "framework/PluginLock.h"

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
    // Work the plug-in put off for a thread that may wait: file reads and
    // writes, and what follows them. RunIdleWork calls it on a thread that is
    // not the audio thread and holds no PluginLock, so it takes the lock only
    // for its short in-memory steps.
    virtual void OnIdle() {}

    // ------------------------------------------------ host-inform hooks
    // Wrappers override these to tell their host; the base tells nobody.
    // They are called without PluginLock (a host may take its own locks, or
    // call back, while we wait) and never on the audio thread.
    virtual void BeginInformHostOfParamChange(int paramIdx) { (void)paramIdx; }
    virtual void InformHostOfParamChange(int paramIdx, double normalizedValue) {
        (void)paramIdx;
        (void)normalizedValue;
    }
    virtual void EndInformHostOfParamChange(int paramIdx) { (void)paramIdx; }
    virtual void InformHostOfProgramChange() {}

    // The host's tempo in beats per minute, read once per block by the plug-in.
    // The base returns what the wrapper last gave SetTempo (0 until then); a
    // wrapper whose host is asked per block (VST 2.4 time info) overrides it.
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
        return mParams != nullptr && mPresets != nullptr && mEchoUntilBlock != nullptr &&
               mEchoUntilNs != nullptr;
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
    // every value (clamped) and the bypass flag, then runs the sweep.
    bool UnserializeState(const uint8_t* data, size_t size);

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
    // The host already knows, so it is not informed. The echo of the
    // plug-in's own edit (IsEchoOfOwnEdit) changes nothing and returns true.
    bool SetParameterFromHost(int paramIdx, double normalizedValue);
    // The same with a plain value in the parameter's range, stored as given
    // (tools, tests).
    bool SetParameterValueFromHost(int paramIdx, double value);
    // An edit in the plug-in's own editor (its thread): set the value,
    // OnParamChange, then tell the host of every value that changed, and run
    // the idle work the edit started (RunIdleWork). With `inMouseGesture` the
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
    // Not on the audio thread.
    template <typename Change>
    void ChangeParamsFromPlug(Change&& change, int gestureParamIdx = -1);

    // The main-thread turn: sends what the audio thread could not tell the
    // host (a program restored inside a block), then OnIdle. Called by the
    // editor (each tick and after each edit) and by wrappers from calls of the
    // host's main thread; never from the audio thread. Does nothing while the
    // calling thread holds PluginLock: the outermost call runs it.
    void RunIdleWork();

    // How long a value the plug-in told the host may take to come back (a
    // VST 3 host passes every edit into a later process call; a VST 2.4 host
    // may call setParameter back): within this many host blocks, and this
    // long, a host value of that parameter is taken as the echo and changes
    // nothing, so no command runs twice and no newer value is overwritten by
    // an older one. The time bound keeps a host that processes no blocks (its
    // engine stopped) from being ignored for good.
    static constexpr uint32_t kEchoWindowBlocks = 8;
    static constexpr int64_t kEchoWindowNs = 1'000'000'000;
    // True while a host value of `paramIdx` counts as the echo of the
    // plug-in's own edit (under PluginLock).
    bool IsEchoOfOwnEdit(int paramIdx) const;

    // The plug-in hands over its editor (from its constructor): under the lock,
    // every parameter's normalised value is pushed into the controls bound to
    // it and the drawing bitmap is prepared; the base keeps the editor and
    // deletes it with itself. Null is ignored. (Defined with the graphics
    // layer, which a plug-in with an editor links.)
    void AttachGraphics(IGraphics* graphics);

    // One MIDI event of the coming block: ProcessMidiMsg under the lock.
    void DeliverMidiMsg(const IMidiMsg& msg);

    // One host block: under the lock, the block's parameter changes (as
    // SetParameterFromHost, in the order given), then its MIDI events (to
    // ProcessMidiMsg, in the order given), then ProcessDoubleReplacing. A
    // negative frame count counts as 0. Null lists mean none.
    void ProcessBlock(const IParamChange* changes, int nChanges, const IMidiMsg* msgs, int nMsgs,
                      double** inputs, double** outputs, int nFrames);
    // The same for a host that processes 32-bit samples: the buffers are
    // converted to and from doubles in the base's own buffers (sized by
    // SetBlockSize); a longer block is rendered in pieces of that size.
    void ProcessBlockFloat(const IParamChange* changes, int nChanges, const IMidiMsg* msgs, int nMsgs,
                           float** inputs, float** outputs, int nFrames);

  protected:
    // A wrapper that changed the values in a way its host must re-read (a
    // program restored inside a block) asks for InformHostOfProgramChange at
    // the next main-thread turn. Any thread.
    void InformHostOfProgramChangeLater() { mProgramChangeUnsent.store(true, std::memory_order_relaxed); }

    // Wrappers whose host delivers MIDI events with each block (VST 2.4,
    // VST 3) say so once, in their constructor; see IsHostBlockEnd.
    void SetHostSendsEventsPerBlock(bool perBlock) { mEventsPerBlock = perBlock; }

    // What the wrapper passed through the plug-in's constructor.
    const IPlugInstanceInfo& GetInstanceInfo() const { return mInstanceInfo; }

    // The editor object, owned; set by AttachGraphics.
    IGraphics* mGraphics = nullptr;

    // Keeps `gui` (as `editor`, the same object) as the editor, deleting a
    // different one kept before. Under PluginLock.
    void KeepEditor(IGraphics* gui, IPlugEditor* editor);

  private:
    void ParseChannelIO(const char* text);
    void ShowParamInGUI(int paramIdx);
    // ChangeParamsFromPlug's steps: every value, under the lock; the ones
    // that differ from `before`, marked as edits whose echo is ignored, under
    // the lock; and the host told of them, outside it.
    void ReadValues(std::vector<double>& values) const;
    void CollectChangesSince(const std::vector<double>& before, std::vector<IParamChange>& edits);
    void InformHostOfEdits(const std::vector<IParamChange>& edits, int gestureParamIdx);

    IPlugEditor* mEditor = nullptr;  // mGraphics, as the base sees it
    void ApplyHostChanges(const IParamChange* changes, int nChanges, const IMidiMsg* msgs, int nMsgs);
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
    bool mHostBlockEnd = false;  // set only around ProcessDoubleReplacing, under the lock
    std::atomic<bool> mProgramChangeUnsent{false};

    // Host blocks processed (wrapping), and per parameter the block count
    // before which a host value is the echo of our own edit; under the lock.
    uint32_t mBlockCount = 0;
    std::unique_ptr<uint32_t[]> mEchoUntilBlock;
    std::unique_ptr<int64_t[]> mEchoUntilNs;  // steady clock

    // Double buffers for 32-bit hosts: NInChannels + NOutChannels channels of
    // mScratchFrames frames each.
    std::unique_ptr<double[]> mScratch;
    std::unique_ptr<double*[]> mScratchPtrs;
    int mScratchFrames = 0;
};

template <typename Change>
void IPlugBase::ChangeParamsFromPlug(Change&& change, int gestureParamIdx) {
    if (mPluginLock.IsHeldByThisThread()) {
        change();
        return;
    }
    // Room for every value is made before the lock, so that the lock covers
    // no allocation of ours.
    std::vector<double> before(static_cast<size_t>(NParams()));
    std::vector<IParamChange> edits;
    edits.reserve(before.size());
    {
        PluginLockAfterWaitersGuard lock(mPluginLock);
        ReadValues(before);
        change();
        CollectChangesSince(before, edits);
    }
    InformHostOfEdits(edits, gestureParamIdx);
}
