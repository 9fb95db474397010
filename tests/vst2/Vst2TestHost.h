#pragma once
// A small VST 2.4 host for tests: opens the built plug-in library with dlopen,
// creates instances through its entry and drives them through the plug-in
// record exactly as a host does (open, sample rate, block size, processing on,
// events, audio, close). It answers the plug-in's callbacks like a host and
// records what the plug-in asked for.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "StereoBlock.h"
#include "framework/vst2/Vst2Abi.h"

// The plug-in library, opened for the life of the object.
class Vst2Library {
  public:
    explicit Vst2Library(const std::string& path);
    ~Vst2Library();
    Vst2Library(const Vst2Library&) = delete;
    Vst2Library& operator=(const Vst2Library&) = delete;

    bool IsOpen() const { return handle_ != nullptr; }
    const std::string& Error() const { return error_; }
    // The exported function of that name, or null.
    vst2::EntryProc Entry(const char* name) const;

  private:
    void* handle_ = nullptr;
    std::string error_;
};

// The built Voxtrel.so, opened once per test process.
const Vst2Library& VoxtrelLibrary();

// What the host reports through its time info.
struct HostTransport {
    bool answers = true;   // false: audioMasterGetTime returns null
    double tempo = 120.0;  // BPM
    int32_t flags = vst2::kVstTransportPlaying | vst2::kVstTempoValid;
};

// A call that tells the host of a change, with the thread that made it.
struct HostAutomation {
    // audioMasterAutomate, audioMasterBeginEdit, audioMasterEndEdit or
    // audioMasterUpdateDisplay (index and value 0)
    int32_t opcode;
    int32_t index;
    float value;
    std::thread::id thread;
    int locksHeld;                                // by the calling thread, when the host can count them
    std::chrono::steady_clock::time_point began;  // when the call came in
};

// One plug-in instance and the host side of its calls.
class Vst2TestHost {
  public:
    // Calls the entry; Effect() is null when the entry returned null.
    explicit Vst2TestHost(vst2::EntryProc entry);
    ~Vst2TestHost();  // closes the instance when it is still alive
    Vst2TestHost(const Vst2TestHost&) = delete;
    Vst2TestHost& operator=(const Vst2TestHost&) = delete;

    vst2::AEffect* Effect() const { return effect_; }

    intptr_t Dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                      float opt = 0.0f);
    // A text request into a buffer of `size` bytes; bytes past the terminating
    // zero are checked to be untouched (guard bytes follow the buffer too).
    // Returns the text and sets `overrun` when the plug-in wrote past `size`.
    std::string Text(int32_t opcode, int32_t index, size_t size, bool* overrun = nullptr);

    // The host's idle timer for an open editor: effEditIdle every few
    // milliseconds until `done` holds. False when it has not after 10 s.
    bool IdleEditorUntil(const std::function<bool()>& done);

    // The host's usual start: open, sample rate, block size, processing on.
    void Start(double sampleRate, int32_t blockSize);
    void Close();  // effClose; Effect() becomes null

    // Queues a MIDI event for the next Process call, at `offset` frames into it.
    void Midi(int32_t offset, uint8_t status, uint8_t data1, uint8_t data2);
    // Delivers the queued events, then one block through the 32-bit or the
    // 64-bit audio call (inputs silent). Outputs start filled with a marker
    // value, so unwritten samples show.
    StereoBlock ProcessFloat(int32_t frames);
    StereoBlock ProcessDouble(int32_t frames);

    // Host value of a parameter as the plug-in reports it (0..1).
    float Parameter(int32_t index) const;
    void SetParameter(int32_t index, float normalized);

    // The automations so far, safe while other threads call in.
    std::vector<HostAutomation> Automations() const;
    void ClearAutomations();

    HostTransport transport;
    // The answer to audioMasterGetCurrentProcessLevel (0: the host does not
    // say; vst2::kVstProcessLevelOffline: an offline render).
    std::atomic<int32_t> processLevel{0};
    // Runs inside audioMasterGetTime, on the plug-in's calling thread (a host
    // whose time callback takes a lock of its own).
    std::function<void()> duringTimeRequest;
    // Runs inside each call that tells the host of a change, after it is
    // recorded, on the plug-in's calling thread (a host whose edit callbacks
    // take time).
    std::function<void()> duringEdit;
    double sampleRate = 44100.0;
    int32_t blockSize = 1024;
    int32_t timeRequests = 0;  // audioMasterGetTime calls
    int32_t lastTimeRequestFlags = 0;
    // Read directly only while no other thread calls in.
    std::vector<HostAutomation> automations;
    // As some hosts do: each audioMasterAutomate is answered by setParameter
    // with the same value, from inside the call.
    bool setParameterBack = false;
    // Counts the mutex locks the calling thread holds (MutexesHeldNow of
    // LockWatch.h in the programs that replace pthread_mutex_lock).
    std::function<int()> countHeldLocks;

    static constexpr double kUnwritten = 1234.5;  // marker in output buffers

  private:
    static intptr_t Callback(vst2::AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                             float opt);
    intptr_t Answer(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);
    void DeliverEvents();

    vst2::AEffect* effect_ = nullptr;
    mutable std::mutex automationsMutex_;
    vst2::VstTimeInfo timeInfo_{};
    std::vector<vst2::VstMidiEvent> pending_;
};

// A fixture's usual start, run under ASSERT_NO_FATAL_FAILURE: `host` holds a
// new instance from the built library (any instance it held goes first),
// started at `sampleRate` with blocks of up to `blockSize`. Fails when the
// library did not open or its entry made no instance.
void StartVoxtrelInstance(std::optional<Vst2TestHost>& host, double sampleRate, int32_t blockSize);
