// The plug-in object's life: configuration, construction, destruction, Reset,
// the note-state reset and block processing.

#include "plugin/Voxtrel.h"

#include <cmath>
#include <new>

using namespace kernel_params;

namespace {

// Host parameters show five decimals and bend nothing.
constexpr double kParamStep = 0.00001;
constexpr double kParamShape = 1.0;

IPlugConfig MakeConfig() {
    IPlugConfig c;
    c.nParams = kNumParams;
    c.nPresets = 1;
    c.channelIOStr = "2-2";
    c.effectName = "Voxtrel";
    c.productName = "";
    c.mfrName = "TulkAudio";
    c.vendorVersion = 0x10200;  // 1.2.0
    c.uniqueID = FourCharCode("Tac4");
    c.mfrID = FourCharCode("Tlka");
    c.latency = 0;
    c.plugDoesMidi = true;
    c.plugDoesChunks = false;
    c.plugIsInstrument = true;
    return c;
}

bool HasStereoBuffers(double** buffers) {
    return buffers != nullptr && buffers[0] != nullptr && buffers[1] != nullptr;
}

}  // namespace

std::unique_ptr<Voxtrel> Voxtrel::Create(const IPlugInstanceInfo& instanceInfo, KernelFactory makeKernel,
                                         const VoxtrelEditorOptions& editor) {
    std::unique_ptr<Voxtrel> plug(new (std::nothrow) Voxtrel(instanceInfo, makeKernel, editor));
    if (plug == nullptr || !plug->mConstructed) return nullptr;
    return plug;
}

Voxtrel::Voxtrel(const IPlugInstanceInfo& instanceInfo, KernelFactory makeKernel,
                 const VoxtrelEditorOptions& editor)
    : VoxtrelPlugBase(MakeConfig(), instanceInfo), mEditorOptions(editor) {
    // A standard container inside (the default preset's state) may still fail
    // to allocate and throw. The destructor does not run for a constructor
    // that throws, so the kernel is released here before the exception goes on.
    try {
        mConstructed = Construct(makeKernel);
    } catch (...) {
        DestroyKernel(mKernel);
        mKernel = nullptr;
        throw;
    }
}

bool Voxtrel::Construct(KernelFactory makeKernel) {
    if (!IsConstructed() || makeKernel == nullptr) return false;

    // The editor starts as the defaults leave it: no effect panel in either
    // slot, bank A, the normal synth panel.
    mControlHiddenFlags.fill(1);
    mControlHiddenFlags[kHideBankA] = 0;
    mControlHiddenFlags[kHideNormalSynthPanel] = 0;

    mKernel = makeKernel(GetSampleRate());
    if (mKernel == nullptr) return false;
    if (mKernel->params == nullptr || mKernel->numParams != NParams()) return false;

    for (int i = 0; i < NParams(); ++i) {
        const KernelParamDescriptor& d = mKernel->params[i];
        GetParam(i)->InitDouble(d.name, d.defaultValue, d.minimum, d.maximum, kParamStep, d.units, "",
                                kParamShape);
    }

    mCurrentPresetNumber = 0.0f;
    ResetNoteState();
    if (!BuildGui()) return false;

    OnParamChange(Param::FXSlot1Selector);
    OnParamChange(Param::FXSlot2Selector);
    OnParamChange(Param::SceneSelector);
    MakeDefaultPreset("Init", 1);
    return true;
}

Voxtrel::~Voxtrel() {
    // DestroyKernel releases the parameter table and the record too. The
    // editor's controls belong to the framework's graphics object.
    DestroyKernel(mKernel);
    mKernel = nullptr;
}

void Voxtrel::Reset() {
    PluginLockGuard lock(GetPluginLock());
    mKernel->sampleRate = GetSampleRate();
    // The kernel keeps its own vector size whatever the host's block size is.
    ResetKernel(mKernel, mKernel->sampleRate, mKernel->vectorSize);
    for (int i = 0; i < NParams(); ++i) SetKernelParameter(mKernel, i, GetParam(i)->Value());
    SetParamAndKernel(Param::PresetSelector, 0.0);
    mMidiQueue.Resize(GetBlockSize());
    ResetNoteState();
    OnParamChange(Param::FXSlot1Selector);
    OnParamChange(Param::FXSlot2Selector);
    OnParamChange(Param::SceneSelector);
}

void Voxtrel::ResetNoteState() {
    mHeldKeys.reset();
    mNoteStackDepth = 0;
    mNoteStack.fill(0);
    mVelocityStack.fill(0);
    mSustainPedal = 0;
    SetNoteGate(0.0);
}

void Voxtrel::ProcessDoubleReplacing(double** inputs, double** outputs, int nFrames) {
    if (nFrames < 0) nFrames = 0;
    // Every message due inside the block takes effect before its first sample:
    // the offsets only order the messages. A negative offset counts as frame 0;
    // offsets of nFrames or more wait for a later block.
    if (nFrames > 0) {
        while (!mMidiQueue.Empty() && mMidiQueue.Peek().mOffset < nFrames) {
            const IMidiMsg msg = mMidiQueue.Peek();
            ApplyMidiMsg(msg);
            mMidiQueue.Remove();
        }
    }
    mMidiQueue.Flush(nFrames);

    const double tempo = GetTempo();
    if (std::isfinite(tempo)) SetParamAndKernel(Param::HostTempoBpm, tempo);

    // The kernel would take a missing buffer as a fault and stop rendering
    // until its next reset, so such a block (and an empty one) renders nothing.
    if (nFrames == 0 || !HasStereoBuffers(outputs)) return;
    // The kernel never reads its inputs but wants them present: an instrument
    // host may give none, and then the outputs stand in.
    double** kernelInputs = HasStereoBuffers(inputs) ? inputs : outputs;
    RenderKernel(mKernel, kernelInputs, outputs, nFrames);
}

// ------------------------------------------------------------------ helpers

double Voxtrel::ParamValue(int paramIdx) const { return GetParam(paramIdx)->Value(); }

void Voxtrel::SetParamAndKernel(int paramIdx, double value) {
    GetParam(paramIdx)->Set(value);
    SetKernelParameter(mKernel, paramIdx, value);
}

int Voxtrel::GetNoteStackKey(int position) const {
    return position >= 0 && position < kNumKeys ? mNoteStack[static_cast<size_t>(position)] : 0;
}

int Voxtrel::GetNoteStackVelocity(int position) const {
    return position >= 0 && position < kNumKeys ? mVelocityStack[static_cast<size_t>(position)] : 0;
}

const char* Voxtrel::GetFxSlotTitle(int slot) const {
    return slot == 1 || slot == 2 ? mFxSlotTitles[static_cast<size_t>(slot - 1)] : "";
}
