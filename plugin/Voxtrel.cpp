// The plug-in object's life: configuration, construction, destruction, Reset,
// the note-state reset and block processing.

#include "plugin/Voxtrel.h"

#include <cmath>
#include <new>

#include "kernel/Choices.h"
#include "plugin/HostParamTable.h"
#include "plugin/VoxtrelVersion.h"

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
    c.vendorVersion = kVoxtrelVersion;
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
        IParam* param = GetParam(i);
        param->InitDouble(d.name, d.defaultValue, d.minimum, d.maximum, kParamStep, d.units, "", kParamShape);
        param->SetWholeValued(InHostParamTable(kWholeValuedParams, i));
        param->SetCanAutomate(!InHostParamTable(kPluginWrittenParams, i));
    }

    mCurrentPresetNumber = 0.0f;
    ResetNoteState();
    if (!BuildGui()) return false;

    OnParamChange(Param::FXSlot1Selector);
    OnParamChange(Param::FXSlot2Selector);
    OnParamChange(Param::SceneSelector);
    MakeDefaultPreset("Init", 1);
    // The file work an audio thread asks for (a host's preset automation)
    // runs on a thread of the plug-in's own: hosts play with no editor open.
    return StartIdleWorker();
}

Voxtrel::~Voxtrel() {
    // First, while all of the plug-in is still here: a load under way ends,
    // and the worker does nothing more.
    StopIdleWorker();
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
    mRenderedGateOpen = false;
    mGateClosedUnrendered = false;
    // The voice starts as a new instance's does, with no last note. The
    // kernel's reset forgets the velocity range of the last note, so its
    // velocity kept would rise anew at the first sample and spend, unheard,
    // the key slide or accent of the next note in that range: after a host's
    // flush the same notes would not sound the same. The plug-in writes
    // these values itself; hosts cannot set them and are not told.
    for (const int p : {Param::Voice00_NoteNumber, Param::Voice00_NoteVelocity})
        GetParam(p)->Set(GetParam(p)->GetDefault());
    for (int i = 0; i < NParams(); ++i) SetKernelParameter(mKernel, i, GetParam(i)->Value());
    SetParamAndKernel(Param::PresetSelector, 0.0);
    mMidiQueue.Resize(GetBlockSize());
    // Hosts deliver MIDI with each block, and a reset restarts their stream:
    // a message beyond the first block to come was never meant for a block
    // that will be played.
    if (GetBlockSize() > 0) mMidiQueue.DropFrom(GetBlockSize());
    ResetNoteState();
    OnParamChange(Param::FXSlot1Selector);
    OnParamChange(Param::FXSlot2Selector);
    OnParamChange(Param::SceneSelector);
}

void Voxtrel::ResetNoteState() {
    // A restored sound (host state, preset, scene, sweep) or a cleared key
    // set: if the kernel last rendered the gate open, the next note must not
    // find it open again before a frame has passed, or it would be legato.
    if (mRenderedGateOpen) mGateClosedUnrendered = true;
    mHeldKeys.reset();
    mNoteStackDepth = 0;
    mNoteStack.fill(0);
    mVelocityStack.fill(0);
    mSustainPedal = 0;
    SetNoteGate(0.0);
}

void Voxtrel::ProcessDoubleReplacing(double** inputs, double** outputs, int nFrames) {
    if (nFrames < 0) nFrames = 0;
    // The host tempo holds for the whole block.
    const double tempo = GetTempo();
    if (std::isfinite(tempo)) SetParamAndKernel(Param::HostTempoBpm, tempo);

    // The kernel would take a missing buffer as a fault and stop rendering
    // until its next reset, so such a block (and an empty one) renders nothing;
    // its messages still act. The kernel never reads its inputs but wants them
    // present: an instrument host may give none, and then the outputs stand in.
    BlockBuffers block{HasStereoBuffers(inputs) ? inputs : outputs, outputs,
                       nFrames > 0 && HasStereoBuffers(outputs)};

    // Each message acts at its own frame: the frames before it are rendered
    // first. A negative offset acts at frame 0. An offset at or beyond the end
    // waits for a later call, unless this call ends the host's block (see
    // IsHostBlockEnd): then it acts at the last frame.
    const bool lateIsDue = IsHostBlockEnd();
    int rendered = 0;
    while (nFrames > 0 && !mMidiQueue.Empty()) {
        int frame = mMidiQueue.Peek().mOffset;
        if (frame < rendered) frame = rendered;
        if (frame >= nFrames) {
            if (!lateIsDue || rendered == nFrames) break;
            frame = nFrames - 1;
        }
        RenderFrames(block, rendered, frame);
        rendered = frame;
        if (ApplyMessagesDueAt(frame, lateIsDue && frame == nFrames - 1)) {
            // Back-to-back notes: the voice was released at this frame and
            // the next note waits one frame, so the gate is closed for this
            // frame and the envelopes start again.
            RenderFrames(block, frame, frame + 1);
            rendered = frame + 1;
        }
    }
    mMidiQueue.Flush(nFrames);
    // A block without messages is this one call.
    RenderFrames(block, rendered, nFrames);
}

// Applies, in the host's order, the queued messages due at `frame` (with
// `takeAllLater`, also every later one). In key-play mode, once a message
// has closed the gate (the last held key released), a note-on of the same
// frame would open it again before a sample sounds: it stops there and
// returns true, and the note-on acts one frame later. The same holds in
// every mode after the note state was cleared (a restore) with no frame
// rendered since.
bool Voxtrel::ApplyMessagesDueAt(int frame, bool takeAllLater) {
    const IParam* gate = GetParam(Param::Voice00_NoteGate);
    bool closedHere = false;
    while (!mMidiQueue.Empty()) {
        const IMidiMsg msg = mMidiQueue.Peek();
        if (msg.mOffset > frame && !takeAllLater) break;
        const bool wasOpen = gate->Value() > 0.0;
        if (!wasOpen && IsNoteOn(msg) &&
            (mGateClosedUnrendered || (closedHere && ParamValue(Param::SequencerMode) == kModeKeysPlay))) {
            return true;
        }
        mMidiQueue.Remove();
        ApplyMidiMsg(msg);
        if (wasOpen && gate->Value() == 0.0) closedHere = true;
    }
    return false;
}

void Voxtrel::RenderFrames(const BlockBuffers& block, int from, int to) {
    if (!block.render || to <= from) return;
    double* in[2] = {block.inputs[0] + from, block.inputs[1] + from};
    double* out[2] = {block.outputs[0] + from, block.outputs[1] + from};
    RenderKernel(mKernel, in, out, to - from);
    mRenderedGateOpen = ParamValue(Param::Voice00_NoteGate) > 0.0;
    mGateClosedUnrendered = false;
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
