#include "framework/vst2/IPlugVST.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>

#include "framework/graphics/IGraphics.h"
#include "framework/graphics/x11/X11EditorView.h"

using namespace vst2;

namespace {

// Copies `text` into a host buffer of `size` bytes, cut to fit and always
// zero-terminated. A null buffer receives nothing.
void CopyToHost(void* buffer, size_t size, const char* text) {
    if (!buffer || size == 0) return;
    char* out = static_cast<char*>(buffer);
    if (!text) text = "";
    const size_t length = strnlen(text, size - 1);
    std::memcpy(out, text, length);
    out[length] = '\0';
}

// Capabilities answered yes: those of a plug-in that receives MIDI, and the
// host's time info, which every plug-in here reads for the tempo.
constexpr const char* kCanDoMidi[] = {"receiveVstEvents", "receiveVstMidiEvent"};
constexpr const char* kCanDoTimeInfo = "receiveVstTimeInfo";
// Longest capability text compared, bytes: longer texts are no capability of ours.
constexpr size_t kMaxCanDoLen = 64;

constexpr int32_t kMidiChannels = 16;
// Input channels the accumulating call passes on.
constexpr int kMaxAccumulateInputs = 16;

}  // namespace

IPlugVST::IPlugVST(const IPlugConfig& config, const IPlugInstanceInfo& instanceInfo)
    : IPlugBase(config, instanceInfo),
      mAEffect{},
      mHostCallback(reinterpret_cast<HostCallback>(instanceInfo.hostCallback)) {
    mAEffect.magic = kEffectMagic;
    mAEffect.dispatcher = &IPlugVST::VSTDispatcher;
    mAEffect.process = &IPlugVST::VSTProcess;
    mAEffect.setParameter = &IPlugVST::VSTSetParameter;
    mAEffect.getParameter = &IPlugVST::VSTGetParameter;
    mAEffect.numPrograms = NPresets();
    mAEffect.numParams = NParams();
    mAEffect.numInputs = NInChannels();
    mAEffect.numOutputs = NOutChannels();
    mAEffect.flags = effFlagsCanReplacing | effFlagsCanDoubleReplacing;
    if (IsInstrument()) mAEffect.flags |= effFlagsIsSynth;
    mAEffect.initialDelay = GetLatency();
    mAEffect.ioRatio = 1.0f;
    mAEffect.object = this;
    mAEffect.uniqueID = GetUniqueID();
    mAEffect.version = GetEffectVersion(true);
    mAEffect.processReplacing = &IPlugVST::VSTProcessReplacing;
    mAEffect.processDoubleReplacing = &IPlugVST::VSTProcessDoubleReplacing;

    // A VST 2.4 host sends the events of each block right before it.
    SetHostSendsEventsPerBlock(true);
    SetBlockSize(kDefaultBlockSize);
    AllocateAccumulateBuffers(kDefaultBlockSize);
}

IPlugVST::~IPlugVST() {
    // A host may close the plug-in with its editor open. The plug-in is
    // partly gone by now: the open file dialog is ended without an answer.
    if (mEditorView) mEditorView->Close();
    mEditorView.reset();
    // A host that still holds the record after close finds no object behind it.
    mAEffect.object = nullptr;
}

AEffect* IPlugVST::GetAEffect() {
    if (GetGUI()) mAEffect.flags |= effFlagsHasEditor;
    return &mAEffect;
}

IPlugVST* IPlugVST::FromEffect(AEffect* effect) {
    if (!effect || effect->magic != kEffectMagic) return nullptr;
    return static_cast<IPlugVST*>(effect->object);
}

intptr_t IPlugVST::CallHost(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) const {
    if (!mHostCallback) return 0;
    // Once the close has begun no call starts; it waits for this one.
    HostCallScope call(GetCloseGate());
    if (!call) return 0;
    return mHostCallback(const_cast<AEffect*>(&mAEffect), opcode, index, value, ptr, opt);
}

// ------------------------------------------------------------ host-inform hooks

void IPlugVST::BeginInformHostOfParamChange(int paramIdx) { CallHost(audioMasterBeginEdit, paramIdx); }

void IPlugVST::InformHostOfParamChange(int paramIdx, double normalizedValue) {
    CallHost(audioMasterAutomate, paramIdx, 0, nullptr, static_cast<float>(normalizedValue));
}

void IPlugVST::EndInformHostOfParamChange(int paramIdx) { CallHost(audioMasterEndEdit, paramIdx); }

void IPlugVST::InformHostOfProgramChange() { CallHost(audioMasterUpdateDisplay); }

void IPlugVST::AskHostBeforeBlock() {
    const intptr_t answer = CallHost(audioMasterGetTime, 0, kVstTempoValid);
    const auto* timeInfo = reinterpret_cast<const VstTimeInfo*>(answer);
    double tempo = 0.0;
    if (timeInfo && (timeInfo->flags & kVstTempoValid) && std::isfinite(timeInfo->tempo) &&
        timeInfo->tempo >= 0.0)
        tempo = timeInfo->tempo;
    SetTempo(tempo);
    const bool offline = CallHost(audioMasterGetCurrentProcessLevel) == kVstProcessLevelOffline;
    SetProcessMode(offline ? IProcessMode::kOffline : IProcessMode::kRealtime);
}

// ------------------------------------------------------------ audio and parameters

template <typename Render>
void IPlugVST::RunAudioCall(AEffect* effect, Render&& render) {
    if (IPlugVST* plug = FromEffect(effect)) {
        // The time queries count as inside the call: the close waits.
        HostEntryScope entry(plug->GetCloseGate());
        plug->AskHostBeforeBlock();
        render(*plug);
    }
}

void IPlugVST::VSTProcess(AEffect* effect, float** inputs, float** outputs, int32_t nFrames) {
    RunAudioCall(effect, [&](IPlugVST& plug) { plug.ProcessAccumulating(inputs, outputs, nFrames); });
}

void IPlugVST::VSTProcessReplacing(AEffect* effect, float** inputs, float** outputs, int32_t nFrames) {
    RunAudioCall(effect, [&](IPlugVST& plug) {
        plug.ProcessBlockFloat(nullptr, 0, nullptr, 0, inputs, outputs, nFrames);
    });
}

void IPlugVST::VSTProcessDoubleReplacing(AEffect* effect, double** inputs, double** outputs,
                                         int32_t nFrames) {
    RunAudioCall(
        effect, [&](IPlugVST& plug) { plug.ProcessBlock(nullptr, 0, nullptr, 0, inputs, outputs, nFrames); });
}

void IPlugVST::VSTSetParameter(AEffect* effect, int32_t paramIdx, float normalized) {
    // Ignores unknown indices and non-finite values; the host knows the value
    // already, so it is not informed.
    if (IPlugVST* plug = FromEffect(effect)) {
        // With the worker's wake after the lock: the close waits for it all.
        HostEntryScope entry(plug->GetCloseGate());
        plug->SetParameterFromHost(paramIdx, normalized);
    }
}

float IPlugVST::VSTGetParameter(AEffect* effect, int32_t paramIdx) {
    IPlugVST* plug = FromEffect(effect);
    if (!plug) return 0.0f;
    HostEntryScope entry(plug->GetCloseGate());
    // A value is read whole without the lock (IParam), so a host's read never
    // waits for a block.
    const IParam* param = plug->GetParam(paramIdx);
    return param ? static_cast<float>(param->GetNormalized()) : 0.0f;
}

void IPlugVST::AllocateAccumulateBuffers(int nFrames) {
    const int channels = NOutChannels();
    if (nFrames <= 0 || channels <= 0 || nFrames == mAccumulateFrames) return;
    const size_t samples = static_cast<size_t>(channels) * static_cast<size_t>(nFrames);
    std::unique_ptr<float[]> buffer(new (std::nothrow) float[samples]());
    std::unique_ptr<float*[]> pointers(new (std::nothrow) float*[static_cast<size_t>(channels)]);
    if (!buffer || !pointers) return;
    for (int c = 0; c < channels; ++c) pointers[c] = buffer.get() + static_cast<size_t>(c) * nFrames;
    PluginLockGuard lock(GetPluginLock());
    mAccumulate = std::move(buffer);
    mAccumulatePtrs = std::move(pointers);
    mAccumulateFrames = nFrames;
}

void IPlugVST::ProcessAccumulating(float** inputs, float** outputs, int nFrames) {
    // The lock covers the pieces together; offline, the work waiting is done
    // first, outside it.
    ProcessCallScope call(*this);
    FinishIdleWorkWhereCallMayWait();
    PluginLockGuard lock(GetPluginLock());
    if (!outputs || mAccumulateFrames <= 0) return;
    const int channels = NOutChannels();
    for (int done = 0; done < nFrames; done += mAccumulateFrames) {
        const int n = std::min(mAccumulateFrames, nFrames - done);
        // The inputs of this piece; none when there are more channels than we
        // keep pointers for.
        std::array<float*, kMaxAccumulateInputs> pieceInputs{};
        float** in = nullptr;
        if (inputs && NInChannels() <= kMaxAccumulateInputs) {
            for (int c = 0; c < NInChannels(); ++c) pieceInputs[c] = inputs[c] ? inputs[c] + done : nullptr;
            in = pieceInputs.data();
        }
        ProcessBlockFloat(nullptr, 0, nullptr, 0, in, mAccumulatePtrs.get(), n);
        for (int c = 0; c < channels; ++c) {
            if (!outputs[c]) continue;
            float* out = outputs[c] + done;
            const float* rendered = mAccumulatePtrs[c];
            for (int i = 0; i < n; ++i) out[i] += rendered[i];
        }
    }
}

// ------------------------------------------------------------ dispatcher

intptr_t IPlugVST::VSTDispatcher(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                 float opt) {
    IPlugVST* plug = FromEffect(effect);
    if (!plug) return 0;
    // No exception may unwind into the host; the framework throws none, but a
    // standard container could fail to allocate.
    try {
        if (opcode == effClose) {
            // Nothing more is told to the host from here; a call into it
            // that the plug-in's thread has in flight returns first. The
            // lock belongs to the object: wait for any call still inside,
            // let go, and wait for every call of the host to its very end
            // (a process call with its time queries, setParameter with its
            // wake of the worker); then delete (the object was made with
            // new by the entry).
            plug->BeginClose();
            { PluginLockGuard wait(plug->GetPluginLock()); }
            plug->WaitForHostEntries();
            delete plug;
            return 1;
        }
        HostEntryScope entry(plug->GetCloseGate());
        if (IsEditorRequest(opcode)) return plug->DispatchEditor(opcode, ptr);
        intptr_t result = 0;
        uint64_t asked = 0;
        {
            PluginLockGuard lock(plug->GetPluginLock());
            asked = plug->IdleWorkAskedBy([&] { result = plug->Dispatch(opcode, index, value, ptr, opt); });
        }
        // Older hosts send events only to plug-ins that ask.
        if (opcode == effMainsChanged && value != 0 && plug->DoesMIDI())
            plug->CallHost(audioMasterWantMidi, 0, 1);
        // The work a request asked for (a program change, a sweep): now, on
        // a main thread; by the idle worker, on an audio thread. A request
        // that asked for nothing returns at once, whatever the worker does.
        plug->RunAskedIdleWork(asked);
        return result;
    } catch (...) {
        return 0;
    }
}

intptr_t IPlugVST::Dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    switch (opcode) {
        case effOpen:
            NoteMainThread();
            // The first parameter sweep.
            OnParamReset();
            return 0;

        case effSetSampleRate:
            SetSampleRate(static_cast<double>(opt));
            Reset();
            return 0;

        case effSetBlockSize: {
            if (value < 0) return 0;
            const int frames = static_cast<int>(std::min<intptr_t>(value, kMaxBlockSize));
            SetBlockSize(frames);
            AllocateAccumulateBuffers(frames);
            Reset();
            return 0;
        }

        case effMainsChanged:
            // Switching on asks the host for MIDI, after the lock (VSTDispatcher).
            if (value == 0) Reset();
            return 0;

        case effProcessEvents:
            ProcessEvents(static_cast<const VstEvents*>(ptr));
            return 1;

        // ---- programs: the one preset slot
        case effGetProgram:
            return GetCurrentPresetIdx();
        case effSetProgram:
            // The only program is the current one; changing to it keeps the
            // parameter values the host may have set.
            if (value != GetCurrentPresetIdx() && value >= 0 && value < NPresets()) {
                RestorePreset(static_cast<int>(value));
                InformHostOfProgramChangeLater();
            }
            return 0;
        case effGetProgramName: {
            const IPreset* preset = GetPreset(GetCurrentPresetIdx());
            CopyToHost(ptr, kVstMaxProgNameLen, preset ? preset->mName : "");
            return preset ? 1 : 0;
        }
        case effGetProgramNameIndexed: {
            const IPreset* preset = GetPreset(index);
            if (!preset) return 0;
            CopyToHost(ptr, kVstMaxProgNameLen, preset->mName);
            return 1;
        }

        // ---- parameters
        case effGetParamName:
        case effGetParamLabel:
        case effGetParamDisplay: {
            const IParam* param = GetParam(index);
            const size_t size = opcode == effGetParamName ? kHostParamNameBufferLen : kVstMaxParamStrLen;
            if (!param) {
                CopyToHost(ptr, size, "");
                return 0;
            }
            if (opcode == effGetParamName) {
                CopyToHost(ptr, size, param->GetNameForHost());
            } else if (opcode == effGetParamLabel) {
                CopyToHost(ptr, size, param->GetLabelForHost());
            } else if (ptr) {
                param->GetDisplayForHost(static_cast<char*>(ptr), static_cast<int>(size));
            }
            return 1;
        }
        case effCanBeAutomated: {
            const IParam* param = GetParam(index);
            return param && param->CanAutomate() ? 1 : 0;
        }

        // ---- identity
        case effGetPlugCategory:
            return IsInstrument() ? kPlugCategSynth : kPlugCategEffect;
        case effGetEffectName:
            CopyToHost(ptr, kVstMaxEffectNameLen, GetEffectName());
            return 1;
        case effGetVendorString:
            CopyToHost(ptr, kVstMaxVendorStrLen, GetMfrName());
            return 1;
        case effGetProductString:
            // An empty product name is no answer: hosts then use the effect name.
            CopyToHost(ptr, kVstMaxProductStrLen, GetProductName());
            return GetProductName()[0] != '\0' ? 1 : 0;
        case effGetVendorVersion:
            return GetEffectVersion(true);
        case effGetVstVersion:
            return kVstVersion;
        case effCanDo:
            return CanDo(static_cast<const char*>(ptr));
        case effGetNumMidiInputChannels:
            return DoesMIDI() ? kMidiChannels : 0;
        case effSetProcessPrecision:
            // Both precisions are processed.
            return 1;

        default:
            // Processing start and stop, chunks (the host state is the list of
            // parameter values), speaker arrangements, bypass and every
            // deprecated request: nothing to do.
            return 0;
    }
}

// ------------------------------------------------------------ editor

bool IPlugVST::IsEditorRequest(int32_t opcode) {
    return opcode == effEditGetRect || opcode == effEditOpen || opcode == effEditClose ||
           opcode == effEditIdle;
}

intptr_t IPlugVST::DispatchEditor(int32_t opcode, void* ptr) {
    // The editor's requests come on its thread, which may wait for file
    // work (a host may give it a thread of its own).
    if (opcode == effEditOpen || opcode == effEditIdle) NoteEditorThread();
    IGraphics* graphics = GetGUI();
    switch (opcode) {
        case effEditGetRect:
            if (!ptr) return 0;
            if (!graphics) {
                *static_cast<ERect**>(ptr) = nullptr;
                return 0;
            }
            mEditorRect = {0, 0, static_cast<int16_t>(graphics->Height()),
                           static_cast<int16_t>(graphics->Width())};
            *static_cast<ERect**>(ptr) = &mEditorRect;
            return 1;
        case effEditOpen: {
            if (!graphics || !ptr) return 0;
            if (!mEditorView) mEditorView = std::make_unique<X11EditorView>(*graphics);
            const unsigned long parent = static_cast<unsigned long>(reinterpret_cast<uintptr_t>(ptr));
            if (mEditorView->Open(parent)) return 1;
            mEditorView.reset();
            return 0;
        }
        case effEditClose:
            if (!mEditorView) return 0;
            mEditorView->Close();
            mEditorView.reset();
            return 1;
        case effEditIdle:
            if (!mEditorView) return 0;
            mEditorView->Idle();
            return 1;
        default:
            return 0;
    }
}

intptr_t IPlugVST::CanDo(const char* capability) const {
    if (!capability) return 0;
    // The host's text is read no further than the longest answer we know.
    const size_t length = strnlen(capability, kMaxCanDoLen);
    const auto is = [&](const char* known) {
        return std::strlen(known) == length && std::memcmp(known, capability, length) == 0;
    };
    if (is(kCanDoTimeInfo)) return 1;
    if (DoesMIDI()) {
        for (const char* known : kCanDoMidi) {
            if (is(known)) return 1;
        }
    }
    return 0;
}

void IPlugVST::ProcessEvents(const VstEvents* events) {
    if (!events || events->numEvents <= 0) return;
    // The host's list ends in a two-entry array that in fact holds numEvents.
    const VstEvent* const* list = events->events;
    for (int32_t i = 0; i < events->numEvents; ++i) {
        const VstEvent* event = list[i];
        if (!event || event->type != kVstMidiType) continue;  // system exclusive and others: ignored
        const auto* midi = reinterpret_cast<const VstMidiEvent*>(event);
        DeliverMidiMsg(IMidiMsg(midi->deltaFrames, static_cast<uint8_t>(midi->midiData[0]),
                                static_cast<uint8_t>(midi->midiData[1]),
                                static_cast<uint8_t>(midi->midiData[2])));
    }
}
