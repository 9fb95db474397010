/*
 * Implements the test host in three layers. Vst3Module loads the bundle's shared library and
 * resolves its entry points. The host objects (stream, event list, parameter queues, component
 * handler) answer the plug-in's calls from memory. Vst3TestHost creates one instance and drives
 * it. Notes and changes queued with NoteOn, NoteOff and Change go out together in the next Process
 * call. Output parameter changes land in the preallocated OutputChanges and are copied into
 * reported_ under a mutex after the call. With PassEditsToProcess on, performEdit values flow back
 * into the next block's input changes.
 */
#include "vst3/Vst3TestHost.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace Steinberg;
using namespace Steinberg::Vst;

const Uid kVoxtrelClassId = Uid::FromWords(0xF2AEE70D, 0x00DE4F4E, 0x546C6B61, 0x54616334);

namespace {

// queryInterface of a host object that has one interface besides FUnknown.
tresult AnswerQuery(const TUID iid, void** obj, const Uid& own, FUnknown* self) {
    // A null obj gets kInvalidArgument before anything is written.
    if (obj == nullptr) return kInvalidArgument;
    if (FUnknown::iid.Matches(iid) || own.Matches(iid)) {
        *obj = self;
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

template <typename Interface>
Interface* Query(FUnknown* object) {
    void* found = nullptr;
    // The interface comes back with whatever reference the object's queryInterface adds, which the
    // caller releases.
    if (object == nullptr ||
        object->queryInterface(reinterpret_cast<const int8*>(Interface::iid.bytes), &found) != kResultOk)
        return nullptr;
    return static_cast<Interface*>(found);
}

}  // namespace

std::string Narrow(const char16* text, size_t size) {
    std::string out;
    for (size_t i = 0; i < size && text[i] != 0; ++i)
        out += text[i] < 0x80 ? static_cast<char>(text[i]) : '?';
    return out;
}

double RmsOfANote(Vst3TestHost& host, int32_t frames, int blocks) {
    // The note is queued before the loop, so only the first Process call carries it, and no
    // note-off is ever sent.
    host.NoteOn(0, 45, 0.8f);
    double sum = 0.0;
    int n = 0;
    for (int b = 0; b < blocks; ++b) {
        for (double v : host.Process(frames).left) {
            sum += v * v;
            ++n;
        }
    }
    // n counts left-channel samples only: frames times blocks, e.g. 512 × 4 gives 2048.
    return std::sqrt(sum / n);
}

// ------------------------------------------------------------ module

Vst3Module::Vst3Module(const std::string& path) {
    // RTLD_NOW resolves every symbol at load, so a missing dependency fails here with dlerror's
    // message rather than later in a call.
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        const char* message = dlerror();
        error_ = message != nullptr ? message : "dlopen failed";
        return;
    }
    auto entry = reinterpret_cast<ModuleEntryProc>(Symbol("ModuleEntry"));
    // entered_ records whether ModuleEntry succeeded; the destructor calls ModuleExit only in that
    // case, keeping the two paired.
    entered_ = entry != nullptr && entry(handle_);
    if (!entered_) error_ = "ModuleEntry missing or failed";
}

Vst3Module::~Vst3Module() {
    // A failed dlopen leaves nothing to unload.
    if (handle_ == nullptr) return;
    if (entered_) {
        // ModuleExit runs before dlclose because it lives in the library being unmapped.
        if (auto exit = reinterpret_cast<ModuleExitProc>(Symbol("ModuleExit"))) exit();
    }
    dlclose(handle_);
}

void* Vst3Module::Symbol(const char* name) const {
    return handle_ != nullptr ? dlsym(handle_, name) : nullptr;
}

IPluginFactory* Vst3Module::Factory() const {
    auto get = reinterpret_cast<GetFactoryProc>(Symbol("GetPluginFactory"));
    // Null when the module did not open or has no GetPluginFactory.
    return get != nullptr ? get() : nullptr;
}

#ifdef VOXTREL_VST3_MODULE_PATH
const Vst3Module& VoxtrelModule() {
    // A function-local static opens the module on first use and keeps it until process exit, so
    // every test shares one load.
    static const Vst3Module module(VOXTREL_VST3_MODULE_PATH);
    return module;
}

void StartVoxtrelInstance(IPluginFactory*& factory, std::unique_ptr<Vst3TestHost>& host, double sampleRate,
                          int32_t maxBlock) {
    // On a failed assertion, factory and host keep whatever was assigned before it, so the
    // fixture's teardown still sees them.
    ASSERT_TRUE(VoxtrelModule().IsOpen()) << VoxtrelModule().Error();
    factory = VoxtrelModule().Factory();
    ASSERT_NE(factory, nullptr);
    host = std::make_unique<Vst3TestHost>(factory);
    ASSERT_NE(host->Component(), nullptr);
    ASSERT_EQ(host->Start(sampleRate, maxBlock), kResultOk);
}
#endif

// ------------------------------------------------------------ host objects

tresult MemoryStream::queryInterface(const TUID iid, void** obj) {
    return AnswerQuery(iid, obj, IBStream::iid, this);
}

tresult MemoryStream::read(void* buffer, int32 numBytes, int32* numBytesRead) {
    // A null buffer is allowed only with zero bytes.
    if (numBytes < 0 || (buffer == nullptr && numBytes > 0)) return kInvalidArgument;
    const size_t n =
        std::min({static_cast<size_t>(numBytes), bytes_.size() - position_, static_cast<size_t>(readPiece)});
    if (n > 0) std::memcpy(buffer, bytes_.data() + position_, n);
    position_ += n;
    if (numBytesRead != nullptr) *numBytesRead = static_cast<int32>(n);
    return kResultOk;
}

tresult MemoryStream::write(void* buffer, int32 numBytes, int32* numBytesWritten) {
    if (numBytes < 0 || (buffer == nullptr && numBytes > 0)) return kInvalidArgument;
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    // Writing past the end grows the buffer, while a write in the middle overwrites in place.
    // Example: 4 bytes, position 2, a 5-byte write leaves 7 bytes.
    if (position_ + static_cast<size_t>(numBytes) > bytes_.size()) bytes_.resize(position_ + numBytes);
    std::copy(bytes, bytes + numBytes, bytes_.begin() + static_cast<std::ptrdiff_t>(position_));
    position_ += static_cast<size_t>(numBytes);
    if (numBytesWritten != nullptr) *numBytesWritten = numBytes;
    return kResultOk;
}

tresult MemoryStream::seek(int64 pos, int32 mode, int64* result) {
    int64 base = 0;
    // Any mode other than kIBSeekCur or kIBSeekEnd counts from the start.
    if (mode == kIBSeekCur) base = static_cast<int64>(position_);
    if (mode == kIBSeekEnd) base = static_cast<int64>(bytes_.size());
    const int64 target = base + pos;
    // The target must lie in 0..size. Seeking to size itself is allowed; seeking past it is
    // refused rather than growing the buffer.
    if (target < 0 || target > static_cast<int64>(bytes_.size())) return kInvalidArgument;
    position_ = static_cast<size_t>(target);
    if (result != nullptr) *result = target;
    return kResultOk;
}

tresult MemoryStream::tell(int64* pos) {
    if (pos == nullptr) return kInvalidArgument;
    *pos = static_cast<int64>(position_);
    return kResultOk;
}

tresult EventList::queryInterface(const TUID iid, void** obj) {
    return AnswerQuery(iid, obj, IEventList::iid, this);
}

tresult EventList::getEvent(int32 index, Event& e) {
    if (index < 0 || index >= getEventCount()) return kInvalidArgument;
    e = events[static_cast<size_t>(index)];
    return kResultOk;
}

tresult EventList::addEvent(Event& e) {
    // Events keep the order they were added in; nothing sorts them by sampleOffset.
    events.push_back(e);
    return kResultOk;
}

tresult ParamValueQueue::queryInterface(const TUID iid, void** obj) {
    return AnswerQuery(iid, obj, IParamValueQueue::iid, this);
}

tresult ParamValueQueue::getPoint(int32 index, int32& sampleOffset, ParamValue& value) {
    if (index < 0 || index >= getPointCount()) return kInvalidArgument;
    sampleOffset = points[static_cast<size_t>(index)].first;
    value = points[static_cast<size_t>(index)].second;
    return kResultOk;
}

tresult ParamValueQueue::addPoint(int32 sampleOffset, ParamValue value, int32& index) {
    // index is the new point's position, taken before the append; points are neither sorted nor
    // merged by offset.
    index = getPointCount();
    points.emplace_back(sampleOffset, value);
    return kResultOk;
}

tresult ParameterChanges::queryInterface(const TUID iid, void** obj) {
    return AnswerQuery(iid, obj, IParameterChanges::iid, this);
}

IParamValueQueue* ParameterChanges::getParameterData(int32 index) {
    // The pointer aims into the vector, so it stays valid only until a later addParameterData
    // grows queues.
    return index >= 0 && index < getParameterCount() ? &queues[static_cast<size_t>(index)] : nullptr;
}

IParamValueQueue* ParameterChanges::addParameterData(const ParamID& id, int32& index) {
    // An id already present reuses its queue, so several Change calls for one id in a block become
    // points of a single queue.
    for (size_t i = 0; i < queues.size(); ++i) {
        if (queues[i].getParameterId() == id) {
            index = static_cast<int32>(i);
            return &queues[i];
        }
    }
    index = getParameterCount();
    queues.emplace_back(id);
    return &queues.back();
}

tresult ComponentHandler::queryInterface(const TUID iid, void** obj) {
    // IComponentHandler2 queries get the ComponentHandler2Abi base. Every other query goes through
    // AnswerQuery with the IComponentHandler base, so FUnknown maps to that base.
    if (obj != nullptr && ComponentHandler2Abi::iid.Matches(iid)) {
        *obj = static_cast<ComponentHandler2Abi*>(this);
        return kResultOk;
    }
    return AnswerQuery(iid, obj, IComponentHandler::iid, static_cast<IComponentHandler*>(this));
}

void ComponentHandler::Log(HostCall::Kind kind, ParamID id, double value, int32 flags) {
    // The lock count is taken before mutex_ is locked, so the handler's own mutex is not counted;
    // it is 0 when no counter is set.
    const HostCall call{
        kind, id, value, flags, std::this_thread::get_id(), countHeldLocks ? countHeldLocks() : 0};
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(call);
}

std::vector<HostCall> ComponentHandler::Calls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
}

void ComponentHandler::ClearCalls() {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.clear();
}

tresult ComponentHandler::beginEdit(ParamID id) {
    Log(HostCall::kBeginEdit, id);
    return kResultOk;
}

tresult ComponentHandler::performEdit(ParamID id, ParamValue value) {
    Log(HostCall::kPerformEdit, id, value);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        edits.emplace_back(id, value);
    }
    // onPerformEdit runs after mutex_ is released, so the callback may call Calls or ClearCalls
    // without deadlocking.
    if (onPerformEdit) onPerformEdit(id, value);
    return kResultOk;
}

tresult ComponentHandler::endEdit(ParamID id) {
    Log(HostCall::kEndEdit, id);
    return kResultOk;
}

tresult ComponentHandler::restartComponent(int32 flags) {
    Log(HostCall::kRestartComponent, 0, 0.0, flags);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        restarts.push_back(flags);
    }
    return kResultOk;
}

tresult ComponentHandler::setDirty(TBool state) {
    Log(HostCall::kSetDirty, 0, state ? 1.0 : 0.0);
    return kResultOk;
}

tresult ComponentHandler::startGroupEdit() {
    // Both group-edit calls log one kind; flags 1 marks the start and 0 the finish.
    Log(HostCall::kGroupEdit, 0, 0.0, 1);
    return kResultOk;
}

tresult ComponentHandler::finishGroupEdit() {
    Log(HostCall::kGroupEdit, 0, 0.0, 0);
    return kResultOk;
}

// ------------------------------------------------------------ instance

Vst3TestHost::Vst3TestHost(IPluginFactory* factory) {
    // With a null factory or any failure below, component_ stays null. Component() then reports
    // null and the destructor does nothing.
    if (factory == nullptr) return;
    void* object = nullptr;
    // Only IComponent is requested here; the processor and controller must both then come from the
    // same object through queryInterface.
    if (factory->createInstance(reinterpret_cast<FIDString>(kVoxtrelClassId.bytes),
                                reinterpret_cast<FIDString>(IComponent::iid.bytes), &object) != kResultOk)
        return;
    auto* component = static_cast<IComponent*>(object);
    processor_ = Query<IAudioProcessor>(component);
    controller_ = Query<IEditController>(component);
    // Short-circuit order matters. initialize runs only once both interfaces were found, and
    // setComponentHandler only after both initialize calls succeeded. On any failure every
    // reference taken so far is released.
    if (processor_ == nullptr || controller_ == nullptr || component->initialize(nullptr) != kResultOk ||
        controller_->initialize(nullptr) != kResultOk ||
        controller_->setComponentHandler(&handler) != kResultOk) {
        if (processor_ != nullptr) processor_->release();
        if (controller_ != nullptr) controller_->release();
        processor_ = nullptr;
        controller_ = nullptr;
        component->release();
        return;
    }
    component_ = component;
    // The transport defaults to playing at 120 BPM; tests change context directly between blocks.
    context.state = ProcessContext::kPlaying | ProcessContext::kTempoValid;
    context.tempo = 120.0;
}

Vst3TestHost::~Vst3TestHost() {
    if (component_ == nullptr) return;
    // Tear-down reverses set-up: processing off, inactive, handler detached, controller then
    // component terminated, and all three references released.
    Stop();
    controller_->setComponentHandler(nullptr);
    controller_->terminate();
    component_->terminate();
    controller_->release();
    processor_->release();
    component_->release();
}

tresult Vst3TestHost::Start(double sampleRate, int32_t maxBlock, int32_t sampleSize) {
    // The bus calls' results are not checked, and setActive and setProcessing run even after a
    // failed setupProcessing.
    component_->activateBus(kEvent, kInput, 0, 1);
    component_->activateBus(kAudio, kInput, 0, 1);
    component_->activateBus(kAudio, kOutput, 0, 1);
    SpeakerArrangement in = SpeakerArr::kStereo, out = SpeakerArr::kStereo;
    processor_->setBusArrangements(&in, 1, &out, 1);
    ProcessSetup setup{kRealtime, sampleSize, maxBlock, sampleRate};
    const tresult result = processor_->setupProcessing(setup);
    if (result == kResultOk) {
        // Sample size and rate are kept only on success, so Process otherwise keeps the earlier
        // ones (32-bit and 44100 Hz by default).
        sampleSize_ = sampleSize;
        sampleRate_ = sampleRate;
    }
    component_->setActive(1);
    processor_->setProcessing(1);
    return result;
}

void Vst3TestHost::Stop() {
    processor_->setProcessing(0);
    component_->setActive(0);
}

void Vst3TestHost::NoteOn(int32_t offset, int pitch, float velocity, int channel) {
    Event e{};
    e.sampleOffset = offset;
    e.type = Event::kNoteOnEvent;
    e.noteOn.channel = static_cast<int16>(channel);
    e.noteOn.pitch = static_cast<int16>(pitch);
    e.noteOn.velocity = velocity;
    e.noteOn.noteId = -1;
    events_.events.push_back(e);
}

void Vst3TestHost::NoteOff(int32_t offset, int pitch, int channel) {
    Event e{};
    e.sampleOffset = offset;
    e.type = Event::kNoteOffEvent;
    e.noteOff.channel = static_cast<int16>(channel);
    e.noteOff.pitch = static_cast<int16>(pitch);
    e.noteOff.noteId = -1;
    events_.events.push_back(e);
}

void Vst3TestHost::Change(ParamID id, int32_t offset, double normalized) {
    int32 index = 0;
    changes_.addParameterData(id, index)->addPoint(offset, normalized, index);
}

StereoBlock Vst3TestHost::Process(int32_t frames, bool buffers) {
    // Negative frames give empty buffers, while numSamples still carries the value as given.
    const size_t n = static_cast<size_t>(std::max(0, frames));
    // Inputs are silence; outputs start at kUnwritten so untouched samples show in the returned
    // block. Each vector holds the left channel's n samples, then the right's.
    std::vector<float> in32(2 * n, 0.0f), out32(2 * n, static_cast<float>(kUnwritten));
    std::vector<double> in64(2 * n, 0.0), out64(2 * n, kUnwritten);
    float* in32Channels[2] = {in32.data(), in32.data() + n};
    float* out32Channels[2] = {out32.data(), out32.data() + n};
    double* in64Channels[2] = {in64.data(), in64.data() + n};
    double* out64Channels[2] = {out64.data(), out64.data() + n};
    AudioBusBuffers input{}, output{};
    input.numChannels = output.numChannels = 2;
    // Only the buffer set matching the sample size is handed over; the other is left unused.
    if (sampleSize_ == kSample64) {
        input.channelBuffers64 = in64Channels;
        output.channelBuffers64 = out64Channels;
    } else {
        input.channelBuffers32 = in32Channels;
        output.channelBuffers32 = out32Channels;
    }

    ProcessData data{};
    data.processMode = processMode;
    // Resetting count makes the output queues reusable without freeing their memory.
    outputs_.count = 0;
    data.outputParameterChanges = &outputs_;
    data.symbolicSampleSize = sampleSize_;
    data.numSamples = frames;
    // With buffers false no buses are passed, but the events, changes and transport still are.
    data.numInputs = buffers ? 1 : 0;
    data.numOutputs = buffers ? 1 : 0;
    data.inputs = buffers ? &input : nullptr;
    data.outputs = buffers ? &output : nullptr;
    data.inputParameterChanges = &changes_;
    data.inputEvents = &events_;
    context.sampleRate = sampleRate_;
    data.processContext = sendContext ? &context : nullptr;
    {
        std::lock_guard<std::mutex> lock(echoMutex_);
        // Echoed edits become input changes at offset 0 just before the call, joining any queued
        // with Change for this block. The list is cleared so each echo is sent once.
        for (const auto& [id, value] : echoes_) Change(id, 0, value);
        echoes_.clear();
    }
    if (aroundProcess) aroundProcess(true);
    processor_->process(data);
    if (aroundProcess) aroundProcess(false);
    {
        std::lock_guard<std::mutex> lock(reportedMutex_);
        for (Steinberg::int32 i = 0; i < outputs_.count; ++i) {
            ParamValueQueue& q = outputs_.queues[static_cast<size_t>(i)];
            // Only the last point of each output queue is kept, so several points for one
            // parameter in a block report just its final value.
            if (!q.points.empty()) reported_.emplace_back(q.getParameterId(), q.points.back().second);
        }
    }
    // Clearing after the call means each queued note and change reaches exactly one block.
    events_.events.clear();
    changes_.queues.clear();
    // The transport advances by the block length, e.g. two blocks of 256 put projectTimeSamples at
    // 512.
    context.projectTimeSamples += frames;

    StereoBlock block;
    if (sampleSize_ == kSample64) {
        // The first n values are the left channel and the rest the right, matching the channel
        // pointers set up above.
        block.left.assign(out64.begin(), out64.begin() + static_cast<std::ptrdiff_t>(n));
        block.right.assign(out64.begin() + static_cast<std::ptrdiff_t>(n), out64.end());
    } else {
        block.left.assign(out32.begin(), out32.begin() + static_cast<std::ptrdiff_t>(n));
        block.right.assign(out32.begin() + static_cast<std::ptrdiff_t>(n), out32.end());
    }
    return block;
}

std::vector<std::pair<ParamID, double>> Vst3TestHost::Reported() const {
    std::lock_guard<std::mutex> lock(reportedMutex_);
    return reported_;
}

OutputChanges::OutputChanges() {
    queues.reserve(kCapacity);
    for (int i = 0; i < kCapacity; ++i) {
        // Each queue starts with id 0; Reuse gives it its real id when it is handed out.
        queues.emplace_back(0);
        queues.back().points.reserve(1);
    }
}

tresult OutputChanges::queryInterface(const TUID iid, void** obj) {
    return AnswerQuery(iid, obj, IParameterChanges::iid, this);
}

IParamValueQueue* OutputChanges::getParameterData(int32 index) {
    return index >= 0 && index < count ? &queues[static_cast<size_t>(index)] : nullptr;
}

IParamValueQueue* OutputChanges::addParameterData(const ParamID& id, int32& index) {
    // Lookup is linear over the queues in use; an id seen earlier in this block gets its old queue
    // back.
    for (int32 i = 0; i < count; ++i) {
        if (queues[static_cast<size_t>(i)].getParameterId() == id) {
            index = i;
            return &queues[static_cast<size_t>(i)];
        }
    }
    // Beyond kCapacity distinct ids in one block, the plug-in gets null.
    if (count >= kCapacity) return nullptr;
    index = count++;
    ParamValueQueue& q = queues[static_cast<size_t>(index)];
    q.Reuse(id);
    return &q;
}

void Vst3TestHost::PassEditsToProcess(bool on) {
    // Clearing first means calling with false, or with true twice, leaves at most one echo
    // callback installed.
    handler.onPerformEdit = nullptr;
    if (!on) return;
    // The callback may run on any thread, so it only appends under echoMutex_, and Process drains
    // the list; it captures this, so the host must outlive the edits.
    handler.onPerformEdit = [this](ParamID id, double value) {
        std::lock_guard<std::mutex> lock(echoMutex_);
        echoes_.emplace_back(id, value);
    };
}

double Vst3TestHost::Value(ParamID id) const { return controller_->getParamNormalized(id); }

std::string Vst3TestHost::Text(ParamID id, double normalized) const {
    String128 text{};
    // A failed lookup gives the text "<error>".
    if (controller_->getParamStringByValue(id, normalized, text) != kResultOk) return "<error>";
    // 128 is String128's length, so Narrow stops at the terminating zero or at the end of the
    // array.
    return Narrow(text, 128);
}

std::vector<uint8_t> Vst3TestHost::SaveComponentState() const {
    MemoryStream stream;
    // A failed getState gives an empty vector, the same as a plug-in that writes nothing.
    return component_->getState(&stream) == kResultOk ? stream.Bytes() : std::vector<uint8_t>{};
}

std::vector<uint8_t> Vst3TestHost::SaveControllerState() const {
    MemoryStream stream;
    return controller_->getState(&stream) == kResultOk ? stream.Bytes() : std::vector<uint8_t>{};
}

tresult Vst3TestHost::RestoreComponentState(const std::vector<uint8_t>& bytes) const {
    MemoryStream stream(bytes);
    // The controller call's result is not used; the return is the component's setState result
    // alone.
    const tresult result = component_->setState(&stream);
    // A host then hands the controller the component's state.
    MemoryStream again(bytes);
    controller_->setComponentState(&again);
    return result;
}

tresult Vst3TestHost::RestoreControllerState(const std::vector<uint8_t>& bytes) const {
    MemoryStream stream(bytes);
    return controller_->setState(&stream);
}
