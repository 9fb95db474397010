/*
 * Loads a VST2 plug-in module and drives one instance of it as a small host for tests. Vst2Library
 * opens the shared object and looks up its entry point; Vst2TestHost calls that entry with its own
 * callback, starts the instance, and then feeds it parameters, MIDI and audio blocks through the
 * AEffect function pointers. The plug-in reaches back through Callback, which finds the host and
 * hands the request to Answer. Answer records automation calls under a mutex, runs optional test
 * hooks, and reports the host's rate, block size and transport. MIDI queued by Midi reaches the
 * plug-in in a single effProcessEvents call just before the next processing call.
 */
#include "vst2/Vst2TestHost.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <memory>

using namespace vst2;

Vst2Library::Vst2Library(const std::string& path) {
    // RTLD_LOCAL, as hosts do: the plug-in's symbols stay out of the global scope.
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    // On failure, the handle stays null, so Entry returns nullptr and the destructor does nothing;
    // dlerror's text is kept for test messages.
    if (!handle_) {
        const char* message = dlerror();
        error_ = message ? message : "dlopen failed";
    }
}

Vst2Library::~Vst2Library() {
    if (handle_) dlclose(handle_);
}

EntryProc Vst2Library::Entry(const char* name) const {
    if (!handle_) return nullptr;
    // dlsym gives null for a missing symbol, so callers must check the result before calling it.
    return reinterpret_cast<EntryProc>(dlsym(handle_, name));
}

#ifdef VOXTREL_VST2_MODULE_PATH
// The module is opened once per process, on first use, and stays loaded for every instance made
// from it.
const Vst2Library& VoxtrelLibrary() {
    static const Vst2Library library(VOXTREL_VST2_MODULE_PATH);
    return library;
}

void StartVoxtrelInstance(std::optional<Vst2TestHost>& host, double sampleRate, int32_t blockSize) {
    // The old instance is closed before the new one is made, so two instances never overlap.
    host.reset();
    ASSERT_TRUE(VoxtrelLibrary().IsOpen()) << VoxtrelLibrary().Error();
    // ASSERT_TRUE returns from this function on failure, so the entry lookup is only reached with
    // an open library.
    host.emplace(VoxtrelLibrary().Entry("VSTPluginMain"));
    ASSERT_NE(host->Effect(), nullptr);
    host->Start(sampleRate, blockSize);
}
#endif

namespace {
// The host whose entry call is running on this thread: the plug-in may call
// back before the host has its record.
thread_local Vst2TestHost* hostBeingCreated = nullptr;
constexpr size_t kGuardBytes = 64;
constexpr char kGuard = '\x5a';
}  // namespace

Vst2TestHost::Vst2TestHost(EntryProc entry) {
    if (!entry) return;
    // The plug-in may call the host from inside its entry function, before effect->user can be
    // set. Callback then falls back to this thread-local value, which is cleared as soon as the
    // entry returns.
    hostBeingCreated = this;
    effect_ = entry(&Vst2TestHost::Callback);
    hostBeingCreated = nullptr;
    if (effect_) effect_->user = this;
}

Vst2TestHost::~Vst2TestHost() { Close(); }

intptr_t Vst2TestHost::Dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    return effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
}

std::string Vst2TestHost::Text(int32_t opcode, int32_t index, size_t size, bool* overrun) {
    // The buffer has `size` usable bytes followed by 64 guard bytes. Any guard byte that changes
    // shows the plug-in wrote past `size`; a zero in the first byte gives an empty string if the
    // plug-in writes nothing.
    std::vector<char> buffer(size + kGuardBytes, kGuard);
    buffer[0] = '\0';
    Dispatch(opcode, index, 0, buffer.data());
    bool past = false;
    for (size_t i = size; i < buffer.size(); ++i) past = past || buffer[i] != kGuard;
    const size_t length = strnlen(buffer.data(), size);
    // For example, with size 8 and eight non-zero bytes, strnlen returns 8; the text is cut at 8
    // and reported as an overrun.
    past = past || length == size;  // no terminating zero inside the buffer
    if (overrun) *overrun = past;
    return std::string(buffer.data(), length);
}

// The rate and block size are stored before the dispatches, so the plug-in's own queries during
// effSetSampleRate and the calls after it get the new values. The calls follow the usual VST2
// start order: open, then rate and block size, then mains on, then start processing.
void Vst2TestHost::Start(double rate, int32_t frames) {
    sampleRate = rate;
    blockSize = frames;
    Dispatch(effOpen);
    Dispatch(effSetSampleRate, 0, 0, nullptr, static_cast<float>(rate));
    Dispatch(effSetBlockSize, 0, frames);
    Dispatch(effMainsChanged, 0, 1);
    Dispatch(effStartProcess);
}

void Vst2TestHost::Close() {
    if (!effect_) return;
    AEffect* effect = effect_;
    // effect_ is cleared before effClose, so the destructor's later Close (or a second explicit
    // call) returns at once.
    effect_ = nullptr;
    effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
}

void Vst2TestHost::Midi(int32_t offset, uint8_t status, uint8_t data1, uint8_t data2) {
    VstMidiEvent event{};
    event.type = kVstMidiType;
    event.byteSize = sizeof(VstMidiEvent);
    event.deltaFrames = offset;
    event.midiData[0] = static_cast<char>(status);
    event.midiData[1] = static_cast<char>(data1);
    event.midiData[2] = static_cast<char>(data2);
    // Events wait in pending_ until the next ProcessFloat or ProcessDouble. deltaFrames is the
    // frame offset inside that block.
    pending_.push_back(event);
}

void Vst2TestHost::DeliverEvents() {
    if (pending_.empty()) return;
    // VstEvents ends in a two-entry pointer array that in fact holds numEvents.
    const size_t bytes = offsetof(VstEvents, events) + pending_.size() * sizeof(VstEvent*);
    std::unique_ptr<unsigned char[]> storage(new unsigned char[std::max(bytes, sizeof(VstEvents))]());
    auto* events = reinterpret_cast<VstEvents*>(storage.get());
    events->numEvents = static_cast<int32_t>(pending_.size());
    auto** list = reinterpret_cast<VstEvent**>(storage.get() + offsetof(VstEvents, events));
    // The pointers refer to pending_'s elements, which stay alive through the dispatch and are
    // cleared only after it.
    for (size_t i = 0; i < pending_.size(); ++i) list[i] = reinterpret_cast<VstEvent*>(&pending_[i]);
    Dispatch(effProcessEvents, 0, 0, events);
    pending_.clear();
}

StereoBlock Vst2TestHost::ProcessFloat(int32_t frames) {
    DeliverEvents();
    const size_t n = static_cast<size_t>(std::max(frames, 0));
    std::vector<float> inL(n, 0.0f), inR(n, 0.0f);
    // Outputs are prefilled with kUnwritten, so a test can tell the samples the plug-in left
    // untouched from the ones it wrote as silence. Negative frame counts give empty buffers.
    std::vector<float> outL(n, static_cast<float>(kUnwritten)), outR(n, static_cast<float>(kUnwritten));
    float* inputs[2] = {inL.data(), inR.data()};
    float* outputs[2] = {outL.data(), outR.data()};
    effect_->processReplacing(effect_, inputs, outputs, frames);
    // Float output is widened to double, so both processing paths return the same StereoBlock
    // type.
    return StereoBlock{std::vector<double>(outL.begin(), outL.end()),
                       std::vector<double>(outR.begin(), outR.end())};
}

StereoBlock Vst2TestHost::ProcessDouble(int32_t frames) {
    DeliverEvents();
    const size_t n = static_cast<size_t>(std::max(frames, 0));
    std::vector<double> inL(n, 0.0), inR(n, 0.0);
    StereoBlock out{std::vector<double>(n, kUnwritten), std::vector<double>(n, kUnwritten)};
    double* inputs[2] = {inL.data(), inR.data()};
    double* outputs[2] = {out.left.data(), out.right.data()};
    effect_->processDoubleReplacing(effect_, inputs, outputs, frames);
    return out;
}

std::vector<HostAutomation> Vst2TestHost::Automations() const {
    // Automation records come from the plug-in's callbacks, possibly on other threads, so the list
    // is copied under the same mutex that Answer uses.
    std::lock_guard<std::mutex> lock(automationsMutex_);
    return automations;
}

void Vst2TestHost::ClearAutomations() {
    std::lock_guard<std::mutex> lock(automationsMutex_);
    automations.clear();
}

float Vst2TestHost::Parameter(int32_t index) const { return effect_->getParameter(effect_, index); }

void Vst2TestHost::SetParameter(int32_t index, float normalized) {
    effect_->setParameter(effect_, index, normalized);
}

intptr_t Vst2TestHost::Callback(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                float opt) {
    // After construction, effect->user points to the owning host. During the entry call it is
    // still unset, and hostBeingCreated is used instead.
    Vst2TestHost* host = effect && effect->user ? static_cast<Vst2TestHost*>(effect->user) : hostBeingCreated;
    // With no host at all, only the version query gets an answer.
    if (!host) return opcode == audioMasterVersion ? kVstVersion : 0;
    return host->Answer(opcode, index, value, ptr, opt);
}

intptr_t Vst2TestHost::Answer(int32_t opcode, int32_t index, intptr_t value, void*, float opt) {
    switch (opcode) {
        case audioMasterVersion:
            return kVstVersion;
        case audioMasterGetSampleRate:
            return static_cast<intptr_t>(sampleRate);
        case audioMasterGetBlockSize:
            return blockSize;
        case audioMasterWantMidi:
            return 1;
        case audioMasterAutomate:
        case audioMasterBeginEdit:
        case audioMasterEndEdit:
        case audioMasterUpdateDisplay: {
            const auto began = std::chrono::steady_clock::now();
            // Each record stores the thread, the count from the optional countHeldLocks hook, and
            // the time, taken before the mutex so the wait for it is not included. The mutex is
            // released before duringEdit runs, so that hook can itself read Automations.
            const int locksHeld = countHeldLocks ? countHeldLocks() : 0;
            {
                std::lock_guard<std::mutex> lock(automationsMutex_);
                automations.push_back(
                    HostAutomation{opcode, index, opt, std::this_thread::get_id(), locksHeld, began});
            }
            if (duringEdit) duringEdit();
            // With setParameterBack set, an automated value is sent straight back to the plug-in,
            // as a host echoing its automation would.
            if (opcode == audioMasterAutomate && setParameterBack && effect_)
                effect_->setParameter(effect_, index, opt);
            return 1;
        }
        case audioMasterGetCurrentProcessLevel:
            return processLevel.load();
        case audioMasterGetTime:
            if (duringTimeRequest) duringTimeRequest();
            ++timeRequests;
            // Every time request is counted and its flags kept, even when the transport does not
            // answer.
            lastTimeRequestFlags = static_cast<int32_t>(value);
            if (!transport.answers) return 0;
            timeInfo_ = VstTimeInfo{};
            timeInfo_.sampleRate = sampleRate;
            timeInfo_.tempo = transport.tempo;
            timeInfo_.flags = transport.flags;
            // The answer points to a member that is overwritten on the next request, so the
            // plug-in must read it before asking again.
            return reinterpret_cast<intptr_t>(&timeInfo_);
        default:
            return 0;
    }
}

bool Vst2TestHost::IdleEditorUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The editor gets effEditIdle every 5 ms until done() holds. The call gives up with false
    // after 10 seconds.
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        Dispatch(effEditIdle);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}
