#pragma once
// A small VST 3 host for tests: opens the built bundle's module with dlopen,
// calls ModuleEntry, takes its factory, creates instances and drives them
// through their interfaces in the order a host does (initialise, buses,
// processing set-up, active, processing, blocks with events, parameter changes
// and the transport, state through streams).
//
// The host's own objects (streams, event lists, parameter changes, the
// component handler) live in the host and are never deleted through release.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "StereoBlock.h"
#include "framework/vst3/Vst3Abi.h"

// The module, loaded as hosts load it (RTLD_LOCAL, ModuleEntry), for the life
// of the object; ModuleExit and dlclose at the end.
class Vst3Module {
  public:
    explicit Vst3Module(const std::string& path);
    ~Vst3Module();
    Vst3Module(const Vst3Module&) = delete;
    Vst3Module& operator=(const Vst3Module&) = delete;

    bool IsOpen() const { return handle_ != nullptr; }
    const std::string& Error() const { return error_; }
    void* Symbol(const char* name) const;
    // A factory reference from GetPluginFactory, for the caller to release.
    Steinberg::IPluginFactory* Factory() const;

  private:
    void* handle_ = nullptr;
    bool entered_ = false;
    std::string error_;
};

// The built bundle's module, opened once per test process.
const Vst3Module& VoxtrelModule();
// The class id the module registers.
extern const Steinberg::Uid kVoxtrelClassId;

// A host stream in memory.
class MemoryStream : public Steinberg::IBStream {
  public:
    MemoryStream() = default;
    explicit MemoryStream(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}

    Steinberg::tresult queryInterface(const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 addRef() override { return 1; }
    Steinberg::uint32 release() override { return 1; }
    Steinberg::tresult read(void* buffer, Steinberg::int32 numBytes, Steinberg::int32* numBytesRead) override;
    Steinberg::tresult write(void* buffer, Steinberg::int32 numBytes,
                             Steinberg::int32* numBytesWritten) override;
    Steinberg::tresult seek(Steinberg::int64 pos, Steinberg::int32 mode, Steinberg::int64* result) override;
    Steinberg::tresult tell(Steinberg::int64* pos) override;

    const std::vector<uint8_t>& Bytes() const { return bytes_; }
    void Rewind() { position_ = 0; }
    // Reads return at most this many bytes each, as some hosts' streams do.
    Steinberg::int32 readPiece = 1 << 30;

  private:
    std::vector<uint8_t> bytes_;
    size_t position_ = 0;
};

class EventList : public Steinberg::Vst::IEventList {
  public:
    Steinberg::tresult queryInterface(const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 addRef() override { return 1; }
    Steinberg::uint32 release() override { return 1; }
    Steinberg::int32 getEventCount() override { return static_cast<Steinberg::int32>(events.size()); }
    Steinberg::tresult getEvent(Steinberg::int32 index, Steinberg::Vst::Event& e) override;
    Steinberg::tresult addEvent(Steinberg::Vst::Event& e) override;

    std::vector<Steinberg::Vst::Event> events;
};

class ParamValueQueue : public Steinberg::Vst::IParamValueQueue {
  public:
    explicit ParamValueQueue(Steinberg::Vst::ParamID id) : id_(id) {}
    Steinberg::tresult queryInterface(const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 addRef() override { return 1; }
    Steinberg::uint32 release() override { return 1; }
    Steinberg::Vst::ParamID getParameterId() override { return id_; }
    Steinberg::int32 getPointCount() override { return static_cast<Steinberg::int32>(points.size()); }
    Steinberg::tresult getPoint(Steinberg::int32 index, Steinberg::int32& sampleOffset,
                                Steinberg::Vst::ParamValue& value) override;
    Steinberg::tresult addPoint(Steinberg::int32 sampleOffset, Steinberg::Vst::ParamValue value,
                                Steinberg::int32& index) override;

    std::vector<std::pair<Steinberg::int32, double>> points;
    // Empties the queue for parameter `id`, keeping its room.
    void Reuse(Steinberg::Vst::ParamID id) {
        id_ = id;
        points.clear();
    }

  private:
    Steinberg::Vst::ParamID id_;
};

class ParameterChanges : public Steinberg::Vst::IParameterChanges {
  public:
    Steinberg::tresult queryInterface(const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 addRef() override { return 1; }
    Steinberg::uint32 release() override { return 1; }
    Steinberg::int32 getParameterCount() override { return static_cast<Steinberg::int32>(queues.size()); }
    Steinberg::Vst::IParamValueQueue* getParameterData(Steinberg::int32 index) override;
    Steinberg::Vst::IParamValueQueue* addParameterData(const Steinberg::Vst::ParamID& id,
                                                       Steinberg::int32& index) override;

    std::vector<ParamValueQueue> queues;
};

// The host's output parameter changes: room made beforehand for a point per
// parameter, so the plug-in's process call allocates nothing of the host's.
class OutputChanges : public Steinberg::Vst::IParameterChanges {
  public:
    static constexpr int kCapacity = 1024;
    OutputChanges();
    Steinberg::tresult queryInterface(const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 addRef() override { return 1; }
    Steinberg::uint32 release() override { return 1; }
    Steinberg::int32 getParameterCount() override { return count; }
    Steinberg::Vst::IParamValueQueue* getParameterData(Steinberg::int32 index) override;
    Steinberg::Vst::IParamValueQueue* addParameterData(const Steinberg::Vst::ParamID& id,
                                                       Steinberg::int32& index) override;
    std::vector<ParamValueQueue> queues;  // kCapacity, each with room for one point
    Steinberg::int32 count = 0;
};

// The second handler interface a host may offer (IComponentHandler2 in the
// published headers): the plug-in asks for it with queryInterface.
class ComponentHandler2Abi : public Steinberg::FUnknown {
  public:
    virtual Steinberg::tresult setDirty(Steinberg::TBool state) = 0;
    virtual Steinberg::tresult requestOpenEditor(Steinberg::FIDString name) = 0;
    virtual Steinberg::tresult startGroupEdit() = 0;
    virtual Steinberg::tresult finishGroupEdit() = 0;

    static constexpr Steinberg::Uid iid =
        Steinberg::Uid::FromWords(0xF040B4B3, 0xA36045EC, 0xABCDC045, 0xB4D5A2CC);
};

// One call the plug-in made into the host, with the thread that made it.
struct HostCall {
    enum Kind { kBeginEdit, kPerformEdit, kEndEdit, kRestartComponent, kSetDirty, kGroupEdit };
    Kind kind;
    Steinberg::Vst::ParamID id = 0;  // the edits
    double value = 0.0;              // performEdit's value; setDirty's state
    Steinberg::int32 flags = 0;      // restartComponent's flags; group edit: 1 start, 0 finish
    std::thread::id thread;
    int locksHeld = 0;  // by the calling thread, when the handler can count them
};

// Records what the plug-in tells the host, from any thread.
class ComponentHandler : public Steinberg::Vst::IComponentHandler, public ComponentHandler2Abi {
  public:
    Steinberg::tresult queryInterface(const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 addRef() override { return 1; }
    Steinberg::uint32 release() override { return 1; }
    Steinberg::tresult beginEdit(Steinberg::Vst::ParamID id) override;
    Steinberg::tresult performEdit(Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue value) override;
    Steinberg::tresult endEdit(Steinberg::Vst::ParamID id) override;
    Steinberg::tresult restartComponent(Steinberg::int32 flags) override;
    Steinberg::tresult setDirty(Steinberg::TBool state) override;
    Steinberg::tresult requestOpenEditor(Steinberg::FIDString) override { return Steinberg::kResultFalse; }
    Steinberg::tresult startGroupEdit() override;
    Steinberg::tresult finishGroupEdit() override;

    // Every call so far, in order, and a fresh start.
    std::vector<HostCall> Calls() const;
    void ClearCalls();

    // Read only while no other thread calls in.
    std::vector<std::pair<Steinberg::Vst::ParamID, double>> edits;
    std::vector<Steinberg::int32> restarts;
    // Called with each performEdit, on the calling thread.
    std::function<void(Steinberg::Vst::ParamID, double)> onPerformEdit;
    // Counts the mutex locks the calling thread holds (MutexesHeldNow of
    // LockWatch.h in the programs that replace pthread_mutex_lock).
    std::function<int()> countHeldLocks;

  private:
    void Log(HostCall::Kind kind, Steinberg::Vst::ParamID id = 0, double value = 0.0,
             Steinberg::int32 flags = 0);
    mutable std::mutex mutex_;
    std::vector<HostCall> calls_;
};

// One instance, created through the factory and driven as a host does.
class Vst3TestHost {
  public:
    // Creates the instance from `factory` (which must outlive the host) and
    // initialises it as component and controller; Component() is null when
    // any step failed.
    explicit Vst3TestHost(Steinberg::IPluginFactory* factory);
    ~Vst3TestHost();  // terminates and releases every interface
    Vst3TestHost(const Vst3TestHost&) = delete;
    Vst3TestHost& operator=(const Vst3TestHost&) = delete;

    Steinberg::Vst::IComponent* Component() const { return component_; }
    Steinberg::Vst::IAudioProcessor* Processor() const { return processor_; }
    Steinberg::Vst::IEditController* Controller() const { return controller_; }

    // The usual start: buses on, processing set up, active, processing.
    // Returns setupProcessing's result.
    Steinberg::tresult Start(double sampleRate, int32_t maxBlock,
                             int32_t sampleSize = Steinberg::Vst::kSample32);
    void Stop();  // processing off, inactive

    // For the next block.
    void NoteOn(int32_t offset, int pitch, float velocity, int channel = 0);
    void NoteOff(int32_t offset, int pitch, int channel = 0);
    void Change(Steinberg::Vst::ParamID id, int32_t offset, double normalized);

    // One block of `frames` with the queued events and changes and the
    // transport below, in the sample size given to Start. Outputs start
    // filled with a marker value, so unwritten samples show. With `buffers`
    // false the call carries no audio buses at all (a parameter flush).
    StereoBlock Process(int32_t frames, bool buffers = true);

    // As Ardour does: every performEdit of the plug-in goes into the next
    // process() call as an input parameter change at offset 0 (the plug-in
    // then sees each of its own edits once more, on the audio thread). Edits
    // may come from any thread.
    void PassEditsToProcess(bool on);

    // Host value (0..1) and display text through the controller.
    double Value(Steinberg::Vst::ParamID id) const;
    std::string Text(Steinberg::Vst::ParamID id, double normalized) const;

    std::vector<uint8_t> SaveComponentState() const;
    std::vector<uint8_t> SaveControllerState() const;
    Steinberg::tresult RestoreComponentState(const std::vector<uint8_t>& bytes) const;
    Steinberg::tresult RestoreControllerState(const std::vector<uint8_t>& bytes) const;

    // The transport of each block.
    bool sendContext = true;
    // ProcessData::processMode of each block (Steinberg::Vst::kRealtime,
    // kOffline).
    Steinberg::int32 processMode = Steinberg::Vst::kRealtime;
    // The output parameter changes of every block so far, in order (safe
    // while another thread processes).
    std::vector<std::pair<Steinberg::Vst::ParamID, double>> Reported() const;
    Steinberg::Vst::ProcessContext context{};
    ComponentHandler handler;
    // Called with true right before the plug-in's process call and with false
    // right after it, so a test can watch that call alone.
    std::function<void(bool entering)> aroundProcess;

    static constexpr double kUnwritten = 1234.5;

  private:
    Steinberg::Vst::IComponent* component_ = nullptr;
    Steinberg::Vst::IAudioProcessor* processor_ = nullptr;
    Steinberg::Vst::IEditController* controller_ = nullptr;
    int32_t sampleSize_ = Steinberg::Vst::kSample32;
    double sampleRate_ = 44100.0;
    EventList events_;
    ParameterChanges changes_;
    OutputChanges outputs_;
    mutable std::mutex reportedMutex_;
    std::vector<std::pair<Steinberg::Vst::ParamID, double>> reported_;
    std::mutex echoMutex_;
    std::vector<std::pair<Steinberg::Vst::ParamID, double>> echoes_;  // for the next process()
};

// How an instance sounds, to compare it with another: note 45 at velocity
// 0.8 goes on with the first of `blocks` blocks of `frames`, and the level is
// the RMS of the left channel over all of them.
double RmsOfANote(Vst3TestHost& host, int32_t frames, int blocks);

// A fixture's usual start, run under ASSERT_NO_FATAL_FAILURE: `factory`
// takes a reference to the built module's factory, which the fixture
// releases once `host` has gone, and `host` an instance from it, started at
// `sampleRate` with blocks of up to `maxBlock`. Fails at the first step that
// does not work.
void StartVoxtrelInstance(Steinberg::IPluginFactory*& factory, std::unique_ptr<Vst3TestHost>& host,
                          double sampleRate, int32_t maxBlock);

// UTF-16 text as 8-bit (ASCII) text.
std::string Narrow(const Steinberg::char16* text, size_t size);
