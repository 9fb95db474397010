#include "framework/vst3/IPlugVST3.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "framework/graphics/x11/X11Screen.h"
#include "framework/vst3/CPluginFactory.h"
#include "framework/vst3/IPlugVST3View.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

constexpr int kString128Size = 128;
constexpr const char* kInputBusName = "Stereo In";
constexpr const char* kOutputBusName = "Stereo Out";
constexpr const char* kEventBusName = "MIDI In";
constexpr const char* kRootUnitName = "Root";
constexpr const char* kProgramListName = "Programs";
constexpr const char* kProgramParamName = "Program";
// Longest text a host may hand getParamValueByString that is read, characters.
constexpr int kMaxValueTextLen = 127;
// The MIDI status of a note-on and a note-off on channel 0.
constexpr uint8_t kNoteOnStatus = 0x90;
constexpr uint8_t kNoteOffStatus = 0x80;
constexpr int kMidiMaxValue = 127;
// Hosts send a MIDI velocity v as the float v / 127, which often lies just
// below it (100 / 127 as a float times 127 is 99.99999...). Truncation keeps
// this much of a step, far more than a float's rounding there (below 1e-5)
// and far less than a step, so v arrives as v, velocity 1 is no note-off, and
// everything else truncates.
constexpr double kVelocityRoundingAllowance = 1e-4;

// The two channel pointers of a bus, when it has at least two channels and both
// are there; else null.
template <typename Sample>
Sample** StereoChannels(const AudioBusBuffers* buses, int32 numBuses,
                        Sample** (*pick)(const AudioBusBuffers&)) {
    if (buses == nullptr || numBuses < 1 || buses[0].numChannels < 2) return nullptr;
    Sample** channels = pick(buses[0]);
    if (channels == nullptr || channels[0] == nullptr || channels[1] == nullptr) return nullptr;
    return channels;
}

float** Channels32(const AudioBusBuffers& bus) { return bus.channelBuffers32; }
double** Channels64(const AudioBusBuffers& bus) { return bus.channelBuffers64; }

// Reads a host stream to its end (or its first failing read) into `bytes`,
// but never more than `limit` + 1 bytes, so that a longer stream shows as
// longer than `limit`.
void ReadStream(IBStream* stream, std::vector<uint8_t>& bytes, size_t limit) {
    bytes.assign(limit + 1, 0);
    size_t done = 0;
    while (done < bytes.size()) {
        int32 got = 0;
        const size_t want = bytes.size() - done;
        const int32 ask = static_cast<int32>(std::min<size_t>(want, std::numeric_limits<int32>::max()));
        if (stream->read(bytes.data() + done, ask, &got) != kResultOk) break;
        if (got <= 0 || got > ask) break;
        done += static_cast<size_t>(got);
    }
    bytes.resize(done);
}

}  // namespace

IPlugVST3::IPlugVST3(const IPlugConfig& config, const IPlugInstanceInfo& instanceInfo)
    : IPlugBase(config, instanceInfo) {
    // A VST 3 host hands over each block's events with that block.
    SetHostSendsEventsPerBlock(true);
    // A block's lists are copied out of the host's objects before the lock is
    // taken, into room made here: a change per parameter at most, and as
    // many events as a busy block carries. Without the room (no memory) the
    // lists are read item by item under the lock instead.
    mBlockChanges.reset(new (std::nothrow) IParamChange[static_cast<size_t>(std::max(1, NParams()))]);
    mBlockEvents.reset(new (std::nothrow) IMidiMsg[kMaxEventsPerBlock]);
    mValuesOut.reset(new (std::nothrow) IParamChange[static_cast<size_t>(std::max(1, NParams()))]);
}

IPlugVST3::~IPlugVST3() {
    if (IComponentHandler* handler = mComponentHandler.exchange(nullptr)) handler->release();
}

// ------------------------------------------------------------ FUnknown

tresult IPlugVST3::queryInterface(const TUID iid, void** obj) {
    if (obj == nullptr) return kInvalidArgument;
    void* found = nullptr;
    if (FUnknown::iid.Matches(iid) || IPluginBase::iid.Matches(iid) || IComponent::iid.Matches(iid)) {
        found = static_cast<IComponent*>(this);
    } else if (IAudioProcessor::iid.Matches(iid)) {
        found = static_cast<IAudioProcessor*>(this);
    } else if (IEditController::iid.Matches(iid)) {
        found = static_cast<IEditController*>(this);
    } else if (IUnitInfo::iid.Matches(iid)) {
        found = static_cast<IUnitInfo*>(this);
    }
    *obj = found;
    if (found == nullptr) return kNoInterface;
    addRef();
    return kResultOk;
}

uint32 IPlugVST3::addRef() { return mRefCount.fetch_add(1, std::memory_order_relaxed) + 1; }

uint32 IPlugVST3::release() {
    const uint32 count = mRefCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (count == 0) delete this;
    return count;
}

// ------------------------------------------------------------ host-inform hooks

// The component handler belongs to the host's UI thread, the thread of the
// controller's calls and of the editor; these run without PluginLock. On any
// other thread (the idle worker, an offline block) the host learns the value
// with the next block's output parameter changes instead.
bool IPlugVST3::OnUiThread() const {
    // Inside process() the handler is never called, whatever the thread (an
    // offline render may run on the host's main thread).
    return !IsInProcessCall() && IsMainThread();
}

// Each call is checked right before it is made: once terminate has begun
// none starts, and terminate releases the handler only after the one in
// flight has returned.
template <typename Call>
void IPlugVST3::CallHandler(Call&& call) {
    HostCallScope open(GetCloseGate());
    if (!open) return;
    if (IComponentHandler* handler = mComponentHandler.load(std::memory_order_acquire)) call(handler);
}

void IPlugVST3::BeginInformHostOfParamChange(int paramIdx) {
    if (!OnUiThread()) return;
    CallHandler([&](IComponentHandler* h) { h->beginEdit(static_cast<ParamID>(paramIdx)); });
}

void IPlugVST3::InformHostOfParamChange(int paramIdx, double normalizedValue) {
    if (!OnUiThread()) {
        MarkValueToReport(paramIdx);
        return;
    }
    CallHandler(
        [&](IComponentHandler* h) { h->performEdit(static_cast<ParamID>(paramIdx), normalizedValue); });
}

void IPlugVST3::EndInformHostOfParamChange(int paramIdx) {
    if (!OnUiThread()) return;
    CallHandler([&](IComponentHandler* h) { h->endEdit(static_cast<ParamID>(paramIdx)); });
}

void IPlugVST3::InformHostOfProgramChange() {
    if (!OnUiThread()) {
        MarkAllValuesToReport();
        return;
    }
    CallHandler([](IComponentHandler* h) { h->restartComponent(kParamValuesChanged); });
}

// ------------------------------------------------------------ IPluginBase

tresult IPlugVST3::initialize(FUnknown* /*context*/) {
    NoteMainThread();
    // An instance the host terminated and initialises again may tell it
    // things again.
    GetCloseGate().Reopen();
    uint64_t asked = 0;
    {
        PluginLockGuard lock(GetPluginLock());
        if (mInitialized) return kResultOk;
        mInitialized = true;
        // The first sweep: the "Init" slot holds the values of construction.
        asked = IdleWorkAskedBy([&] {
            if (!RestorePreset(0)) OnParamReset();
        });
    }
    RunAskedIdleWork(asked);
    return kResultOk;
}

tresult IPlugVST3::terminate() {
    // Nothing more is told to the host; a call to the handler in flight on
    // the plug-in's thread returns before the handler goes, and every call
    // of the host still inside (a process call, a restore) ends before
    // terminate returns.
    BeginClose();
    if (IComponentHandler* handler = mComponentHandler.exchange(nullptr)) handler->release();
    WaitForHostEntries();
    return kResultOk;
}

// ------------------------------------------------------------ IComponent

tresult IPlugVST3::getControllerClassId(TUID /*classId*/) {
    // A single component: the controller is this object (queryInterface).
    return kNotImplemented;
}

tresult IPlugVST3::setIoMode(IoMode /*mode*/) { return kResultOk; }

int32 IPlugVST3::getBusCount(MediaType type, BusDirection dir) {
    if (type == kAudio && dir == kInput) return NInChannels() > 0 ? kNumBuses : 0;
    if (type == kAudio && dir == kOutput) return NOutChannels() > 0 ? kNumBuses : 0;
    if (type == kEvent && dir == kInput) return DoesMIDI() ? kNumBuses : 0;
    return 0;
}

tresult IPlugVST3::getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) {
    if (index < 0 || index >= getBusCount(type, dir)) return kInvalidArgument;
    std::memset(&bus, 0, sizeof bus);
    bus.mediaType = type;
    bus.direction = dir;
    bus.busType = kMain;
    bus.flags = BusInfo::kDefaultActive;
    if (type == kAudio) {
        bus.channelCount = dir == kInput ? NInChannels() : NOutChannels();
        CopyToField(bus.name, kString128Size, dir == kInput ? kInputBusName : kOutputBusName);
    } else {
        bus.channelCount = kMidiChannels;
        CopyToField(bus.name, kString128Size, kEventBusName);
    }
    return kResultOk;
}

tresult IPlugVST3::getRoutingInfo(RoutingInfo& /*inInfo*/, RoutingInfo& /*outInfo*/) {
    return kNotImplemented;
}

tresult IPlugVST3::activateBus(MediaType type, BusDirection dir, int32 index, TBool /*state*/) {
    // Every bus is always processed; a host may switch them as it likes.
    return index >= 0 && index < getBusCount(type, dir) ? kResultOk : kInvalidArgument;
}

tresult IPlugVST3::setActive(TBool state) {
    HostEntryScope entry(GetCloseGate());
    PluginLockGuard lock(GetPluginLock());
    if (state == 0) {
        mDeactivated = true;
        return kResultOk;
    }
    // Active again with no new set-up: the host flushed the plug-in (Ardour
    // does after every export and on a locate with flush). It starts afresh,
    // as a VST 2.4 host's suspend and resume have it: no tail, the LFO, the
    // drift and the sequencer from their start, the host's values kept. The
    // first activation follows setupProcessing, which has reset already.
    if (std::exchange(mDeactivated, false)) Reset();
    return kResultOk;
}

tresult IPlugVST3::setState(IBStream* state) {
    if (state == nullptr) return kInvalidArgument;
    HostEntryScope entry(GetCloseGate());
    // The host's blob is read into memory of our own; no exception (a failed
    // allocation) may unwind into the host.
    try {
        std::vector<uint8_t> bytes;
        ReadStream(state, bytes, GetStateSize());
        // A blob of the wrong size or with a non-finite value changes nothing.
        return UnserializeState(bytes.data(), bytes.size()) ? kResultOk : kResultFalse;
    } catch (...) {
        return kOutOfMemory;
    }
}

tresult IPlugVST3::getState(IBStream* state) {
    if (state == nullptr) return kInvalidArgument;
    HostEntryScope entry(GetCloseGate());
    try {
        IByteChunk chunk;
        SerializeState(chunk);
        size_t done = 0;
        while (done < chunk.Size()) {
            int32 wrote = 0;
            const int32 ask =
                static_cast<int32>(std::min<size_t>(chunk.Size() - done, std::numeric_limits<int32>::max()));
            if (state->write(const_cast<uint8_t*>(chunk.GetData()) + done, ask, &wrote) != kResultOk)
                return kResultFalse;
            if (wrote <= 0 || wrote > ask) return kResultFalse;
            done += static_cast<size_t>(wrote);
        }
        return kResultOk;
    } catch (...) {
        return kOutOfMemory;
    }
}

// ------------------------------------------------------------ IAudioProcessor

tresult IPlugVST3::setBusArrangements(SpeakerArrangement* inputs, int32 numIns, SpeakerArrangement* outputs,
                                      int32 numOuts) {
    // Only the buses as they are: stereo in, stereo out. The host then asks
    // for them with getBusArrangement.
    const bool inputsMatch = numIns == getBusCount(kAudio, kInput) &&
                             (numIns == 0 || (inputs != nullptr && inputs[0] == SpeakerArr::kStereo));
    const bool outputsMatch = numOuts == getBusCount(kAudio, kOutput) &&
                              (numOuts == 0 || (outputs != nullptr && outputs[0] == SpeakerArr::kStereo));
    return inputsMatch && outputsMatch ? kResultTrue : kResultFalse;
}

tresult IPlugVST3::getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) {
    if (index < 0 || index >= getBusCount(kAudio, dir)) return kInvalidArgument;
    arr = SpeakerArr::kStereo;
    return kResultOk;
}

tresult IPlugVST3::canProcessSampleSize(int32 symbolicSampleSize) {
    return symbolicSampleSize == kSample32 || symbolicSampleSize == kSample64 ? kResultTrue : kResultFalse;
}

uint32 IPlugVST3::getLatencySamples() { return static_cast<uint32>(std::max(0, GetLatency())); }

tresult IPlugVST3::setupProcessing(ProcessSetup& setup) {
    // Refused before anything changes: a sample size we do not process, a
    // rate that is not finite and positive, a block size that is not positive.
    if (canProcessSampleSize(setup.symbolicSampleSize) != kResultTrue) return kResultFalse;
    if (!std::isfinite(setup.sampleRate) || setup.sampleRate <= 0.0 || setup.maxSamplesPerBlock <= 0)
        return kInvalidArgument;
    HostEntryScope entry(GetCloseGate());
    PluginLockGuard lock(GetPluginLock());
    SetSampleRate(setup.sampleRate);
    SetBlockSize(std::min(setup.maxSamplesPerBlock, kMaxBlockSize));
    Reset();
    return kResultOk;
}

tresult IPlugVST3::setProcessing(TBool /*state*/) { return kResultOk; }

uint32 IPlugVST3::getTailSamples() { return kNoTail; }

tresult IPlugVST3::process(ProcessData& data) {
    const int32 sampleSize = data.symbolicSampleSize;
    if (sampleSize != kSample32 && sampleSize != kSample64) return kInvalidArgument;
    HostEntryScope entry(GetCloseGate());
    SetProcessMode(data.processMode == kOffline ? IProcessMode::kOffline : IProcessMode::kRealtime);
    ProcessCallScope call(*this);

    // The host's lists are read before the lock is taken: no call into the
    // host with it held.
    const int nChanges = ReadParameterChanges(data.inputParameterChanges);
    const int nEvents = ReadEvents(data.inputEvents);
    TakeTempo(data.processContext);

    const int frames = std::max(0, data.numSamples);
    if (sampleSize == kSample64) {
        double** outputs = StereoChannels<double>(data.outputs, data.numOutputs, &Channels64);
        double** inputs = StereoChannels<double>(data.inputs, data.numInputs, &Channels64);
        ProcessBlock(mBlockChanges.get(), nChanges, mBlockEvents.get(), nEvents, inputs, outputs, frames,
                     IHostValueSource::kProcess);
    } else {
        float** outputs = StereoChannels<float>(data.outputs, data.numOutputs, &Channels32);
        float** inputs = StereoChannels<float>(data.inputs, data.numInputs, &Channels32);
        if (outputs != nullptr) {
            ProcessBlockFloat(mBlockChanges.get(), nChanges, mBlockEvents.get(), nEvents, inputs, outputs,
                              frames, IHostValueSource::kProcess);
        } else {
            // Without output buffers (a host's parameter flush) the plug-in
            // still takes the block's messages and tempo but renders nothing.
            ProcessBlock(mBlockChanges.get(), nChanges, mBlockEvents.get(), nEvents, nullptr, nullptr, frames,
                         IHostValueSource::kProcess);
        }
    }
    if (data.outputs != nullptr) {
        for (int32 b = 0; b < data.numOutputs; ++b) data.outputs[b].silenceFlags = 0;
    }
    ReportValues(data.outputParameterChanges);
    return kResultOk;
}

int IPlugVST3::ReadParameterChanges(IParameterChanges* changes) {
    if (changes == nullptr) return 0;
    const int32 count = changes->getParameterCount();
    int n = 0;
    for (int32 i = 0; i < count; ++i) {
        IParamValueQueue* queue = changes->getParameterData(i);
        if (queue == nullptr) continue;
        const int32 points = queue->getPointCount();
        if (points <= 0) continue;
        int32 offset = 0;
        ParamValue value = 0.0;
        if (queue->getPoint(points - 1, offset, value) != kResultOk || !std::isfinite(value)) continue;
        const ParamID id = queue->getParameterId();
        if (id == kProgramParamId) {
            const int program = ProgramFromNormalized(value);
            // The host re-reads the values at the next main-thread turn: no
            // call into the host from the audio thread.
            if (program != GetCurrentPresetIdx() && RestorePreset(program)) InformHostOfProgramChangeLater();
        } else if (HostMaySet(id)) {
            if (mBlockChanges != nullptr && n < NParams()) {
                mBlockChanges[static_cast<size_t>(n++)] = {static_cast<int>(id), value};
            } else {
                SetParameterFromHost(static_cast<int>(id), value, IHostValueSource::kProcess);
            }
        }
    }
    return n;
}

void IPlugVST3::ReportValues(IParameterChanges* out) {
    if (out == nullptr || mValuesOut == nullptr) return;
    const int n = TakeValuesToReport(mValuesOut.get(), NParams());
    for (int i = 0; i < n; ++i) {
        const IParamChange& v = mValuesOut[static_cast<size_t>(i)];
        int32 queueIndex = 0;
        int32 pointIndex = 0;
        IParamValueQueue* queue = out->addParameterData(static_cast<ParamID>(v.paramIdx), queueIndex);
        if (queue == nullptr || queue->addPoint(0, v.normalizedValue, pointIndex) != kResultOk) {
            // The host's list is full: the rest go with a later block.
            for (int j = i; j < n; ++j) MarkValueToReport(mValuesOut[static_cast<size_t>(j)].paramIdx);
            return;
        }
    }
}

namespace {

// A channel and key that a MIDI note message can carry.
bool IsMidiNote(int32 channel, int32 pitch) {
    return channel >= 0 && channel < IPlugVST3::kMidiChannels && pitch >= 0 && pitch <= kMidiMaxValue;
}

}  // namespace

int IPlugVST3::ReadEvents(IEventList* events) {
    if (events == nullptr || !DoesMIDI()) return 0;
    const int32 count = events->getEventCount();
    int n = 0;
    for (int32 i = 0; i < count; ++i) {
        Event e{};
        if (events->getEvent(i, e) != kResultOk || e.busIndex != 0) continue;
        IMidiMsg msg;
        if (e.type == Event::kNoteOnEvent) {
            const NoteOnEvent& note = e.noteOn;
            if (!IsMidiNote(note.channel, note.pitch)) continue;
            // The host's velocity 0..1 as MIDI's 0..127, truncated: below
            // 1/127 it is 0, which the plug-in takes as a note-off.
            const double scaled =
                std::isfinite(note.velocity)
                    ? static_cast<double>(note.velocity) * kMidiMaxValue + kVelocityRoundingAllowance
                    : 0.0;
            const int velocity =
                static_cast<int>(std::clamp(scaled, 0.0, static_cast<double>(kMidiMaxValue)));
            msg = IMidiMsg(e.sampleOffset, static_cast<uint8_t>(kNoteOnStatus | note.channel),
                           static_cast<uint8_t>(note.pitch), static_cast<uint8_t>(velocity));
        } else if (e.type == Event::kNoteOffEvent) {
            const NoteOffEvent& note = e.noteOff;
            if (!IsMidiNote(note.channel, note.pitch)) continue;
            msg = IMidiMsg(e.sampleOffset, static_cast<uint8_t>(kNoteOffStatus | note.channel),
                           static_cast<uint8_t>(note.pitch), 0);
        } else {
            continue;
        }
        if (mBlockEvents != nullptr && n < kMaxEventsPerBlock) {
            mBlockEvents[static_cast<size_t>(n++)] = msg;
        } else {
            // Beyond the room: delivered now, ahead of the block's changes.
            DeliverMidiMsg(msg);
        }
    }
    return n;
}

void IPlugVST3::TakeTempo(const ProcessContext* context) {
    // Only a tempo the host marks valid counts; otherwise the last valid one
    // stands.
    if (context == nullptr || (context->state & ProcessContext::kTempoValid) == 0) return;
    if (std::isfinite(context->tempo) && context->tempo >= 0.0) SetTempo(context->tempo);
}

// ------------------------------------------------------------ IEditController

tresult IPlugVST3::setComponentState(IBStream* /*state*/) {
    // The component is this object: its setState has already set everything.
    return kResultOk;
}

int32 IPlugVST3::getParameterCount() { return NParams() + 1; }

IParam* IPlugVST3::ParamForId(ParamID id) {
    return id < static_cast<ParamID>(NParams()) ? GetParam(static_cast<int>(id)) : nullptr;
}

bool IPlugVST3::HostMaySet(ParamID id) const {
    const IParam* param = id < static_cast<ParamID>(NParams()) ? GetParam(static_cast<int>(id)) : nullptr;
    return param != nullptr && param->CanAutomate();
}

int IPlugVST3::ProgramFromNormalized(ParamValue value) const {
    const int last = std::max(0, NPresets() - 1);
    return static_cast<int>(std::lround(std::clamp(value, 0.0, 1.0) * last));
}

tresult IPlugVST3::getParameterInfo(int32 paramIndex, ParameterInfo& info) {
    if (paramIndex < 0 || paramIndex >= getParameterCount()) return kInvalidArgument;
    std::memset(&info, 0, sizeof info);
    info.unitId = kRootUnitId;
    if (paramIndex == NParams()) {
        info.id = kProgramParamId;
        CopyToField(info.title, kString128Size, kProgramParamName);
        CopyToField(info.shortTitle, kString128Size, kProgramParamName);
        info.stepCount = std::max(0, NPresets() - 1);
        info.defaultNormalizedValue = 0.0;
        info.flags = ParameterInfo::kCanAutomate | ParameterInfo::kIsList | ParameterInfo::kIsProgramChange;
        return kResultOk;
    }
    const IParam* param = GetParam(paramIndex);
    info.id = static_cast<ParamID>(paramIndex);
    CopyToField(info.title, kString128Size, param->GetNameForHost());
    CopyToField(info.shortTitle, kString128Size, param->GetNameForHost());
    CopyToField(info.units, kString128Size, param->GetLabelForHost());
    // Switches and choices show their whole values as steps.
    info.stepCount = param->GetStepCount();
    info.defaultNormalizedValue = param->ToNormalized(param->GetDefault());
    info.flags = HostMaySet(info.id) ? ParameterInfo::kCanAutomate : ParameterInfo::kIsReadOnly;
    return kResultOk;
}

tresult IPlugVST3::getParamStringByValue(ParamID id, ParamValue valueNormalized, String128 string) {
    if (string == nullptr || !std::isfinite(valueNormalized)) return kInvalidArgument;
    if (id == kProgramParamId) {
        const IPreset* preset = GetPreset(ProgramFromNormalized(valueNormalized));
        CopyToField(string, kString128Size, preset != nullptr ? preset->mName : "");
        return preset != nullptr ? kResultOk : kResultFalse;
    }
    const IParam* param = ParamForId(id);
    if (param == nullptr) return kInvalidArgument;
    char text[kString128Size];
    param->GetDisplayForHost(param->FromNormalized(valueNormalized), text, sizeof text);
    CopyToField(string, kString128Size, text);
    return kResultOk;
}

tresult IPlugVST3::getParamValueByString(ParamID id, TChar* string, ParamValue& valueNormalized) {
    const IParam* param = ParamForId(id);
    if (param == nullptr || string == nullptr) return kInvalidArgument;
    // The host's text, ASCII only, read no further than a bound.
    char text[kMaxValueTextLen + 1];
    int n = 0;
    for (; n < kMaxValueTextLen && string[n] != 0; ++n) {
        if (string[n] >= 0x80) return kResultFalse;
        text[n] = static_cast<char>(string[n]);
    }
    text[n] = '\0';
    char* end = nullptr;
    const double plain = std::strtod(text, &end);
    if (end == text || !std::isfinite(plain)) return kResultFalse;
    valueNormalized = param->ToNormalized(plain);
    return kResultOk;
}

ParamValue IPlugVST3::normalizedParamToPlain(ParamID id, ParamValue valueNormalized) {
    if (id == kProgramParamId) return ProgramFromNormalized(valueNormalized);
    const IParam* param = ParamForId(id);
    return param != nullptr && std::isfinite(valueNormalized) ? param->FromNormalized(valueNormalized) : 0.0;
}

ParamValue IPlugVST3::plainParamToNormalized(ParamID id, ParamValue plainValue) {
    if (id == kProgramParamId) {
        const int last = NPresets() - 1;
        return last > 0 && std::isfinite(plainValue) ? std::clamp(plainValue / last, 0.0, 1.0) : 0.0;
    }
    const IParam* param = ParamForId(id);
    return param != nullptr && std::isfinite(plainValue) ? param->ToNormalized(plainValue) : 0.0;
}

ParamValue IPlugVST3::getParamNormalized(ParamID id) {
    if (id == kProgramParamId) return plainParamToNormalized(id, GetCurrentPresetIdx());
    const IParam* param = ParamForId(id);
    return param != nullptr ? param->GetNormalized() : 0.0;
}

tresult IPlugVST3::setParamNormalized(ParamID id, ParamValue value) {
    if (!std::isfinite(value)) return kInvalidArgument;
    if (id == kProgramParamId) return kResultOk;  // the processor's change selects the program
    IParam* param = ParamForId(id);
    if (param == nullptr) return kInvalidArgument;
    if (!HostMaySet(id)) return kResultFalse;
    HostEntryScope entry(GetCloseGate());
    // The controller's value is the processor's: the change acts at once, as
    // any host change (kernel, editor, commands, the state), and its copy in
    // a block acts no second time.
    SetParameterFromHost(static_cast<int>(id), value, IHostValueSource::kController);
    return kResultOk;
}

tresult IPlugVST3::setComponentHandler(IComponentHandler* handler) {
    NoteMainThread();
    if (handler == mComponentHandler.load(std::memory_order_acquire)) return kResultOk;
    if (handler != nullptr) handler->addRef();
    if (IComponentHandler* old = mComponentHandler.exchange(handler)) old->release();
    return kResultOk;
}

IPlugView* IPlugVST3::createView(FIDString name) {
    NoteMainThread();
    if (name == nullptr || std::strcmp(name, ViewType::kEditor) != 0 || GetGUI() == nullptr) return nullptr;
    // A view keeps the editor's size while it lives; a view made when none
    // lives may have the editor laid out anew for the screen, asked now: a
    // host asks getSize before it makes the window the view goes into.
    if (mLiveViews.load(std::memory_order_acquire) == 0) OnNewEditorView(&X11DefaultScreenSize);
    return new (std::nothrow) IPlugVST3View(*this, *GetGUI());
}

// ------------------------------------------------------------ IUnitInfo

int32 IPlugVST3::getUnitCount() { return 1; }

tresult IPlugVST3::getUnitInfo(int32 unitIndex, UnitInfo& info) {
    if (unitIndex != 0) return kInvalidArgument;
    std::memset(&info, 0, sizeof info);
    info.id = kRootUnitId;
    info.parentUnitId = kNoParentUnitId;
    CopyToField(info.name, kString128Size, kRootUnitName);
    info.programListId = NPresets() > 0 ? kProgramListId : kNoProgramListId;
    return kResultOk;
}

int32 IPlugVST3::getProgramListCount() { return NPresets() > 0 ? 1 : 0; }

tresult IPlugVST3::getProgramListInfo(int32 listIndex, ProgramListInfo& info) {
    if (listIndex != 0 || NPresets() <= 0) return kInvalidArgument;
    std::memset(&info, 0, sizeof info);
    info.id = kProgramListId;
    CopyToField(info.name, kString128Size, kProgramListName);
    info.programCount = NPresets();
    return kResultOk;
}

tresult IPlugVST3::getProgramName(ProgramListID listId, int32 programIndex, String128 name) {
    const IPreset* preset = listId == kProgramListId ? GetPreset(programIndex) : nullptr;
    if (preset == nullptr || name == nullptr) return kInvalidArgument;
    CopyToField(name, kString128Size, preset->mName);
    return kResultOk;
}

tresult IPlugVST3::getProgramInfo(ProgramListID /*listId*/, int32 /*programIndex*/, CString /*attributeId*/,
                                  String128 /*attributeValue*/) {
    return kResultFalse;
}

tresult IPlugVST3::hasProgramPitchNames(ProgramListID /*listId*/, int32 /*programIndex*/) {
    return kResultFalse;
}

tresult IPlugVST3::getProgramPitchName(ProgramListID /*listId*/, int32 /*programIndex*/, int16 /*midiPitch*/,
                                       String128 /*name*/) {
    return kResultFalse;
}

UnitID IPlugVST3::getSelectedUnit() { return kRootUnitId; }

tresult IPlugVST3::selectUnit(UnitID unitId) { return unitId == kRootUnitId ? kResultOk : kInvalidArgument; }

tresult IPlugVST3::getUnitByBus(MediaType type, BusDirection dir, int32 busIndex, int32 /*channel*/,
                                UnitID& unitId) {
    if (busIndex < 0 || busIndex >= getBusCount(type, dir)) return kInvalidArgument;
    unitId = kRootUnitId;
    return kResultOk;
}

tresult IPlugVST3::setUnitProgramData(int32 /*listOrUnitId*/, int32 /*programIndex*/, IBStream* /*data*/) {
    return kNotImplemented;
}
