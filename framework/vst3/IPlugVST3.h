#pragma once
// The VST 3 wrapper: a plug-in base that is one single component, at the same
// time its own audio processor, edit controller and unit info, and turns every
// call a VST 3 host makes through these interfaces into the framework's
// wrapper entries. The plug-in class derives from it in the VST 3 build; the
// module entry (vst3/) creates the object and hands it to the host.
//
// What a host sees:
//   - buses: one stereo audio input, one stereo audio output, one event input
//     (16 MIDI channels), all active by default;
//   - parameters: the plug-in's, ids 0..NParams()-1 in index order, then the
//     program-change parameter (id kProgramParamId) of the one program list;
//   - one unit (the root) with the program list "Programs", one program per
//     preset slot;
//   - state: the framework's state blob, the same bytes through the
//     component's and the controller's getState and setState;
//   - the editor view (createView "editor", see IPlugVST3View) when the
//     plug-in has an editor: an X11 window driven by the host's run loop. A
//     view made while no other lives lets the plug-in lay its editor out for
//     the screen first (OnNewEditorView); a view keeps its size while it
//     lives.
//
// Threads and locks: reference counts and interface queries are atomic and
// lock-free, from any thread. Every other call takes PluginLock through the
// wrapper entries, except the reads of a value and the component handler's
// calls (UI thread, never under PluginLock). The controller's parameter set
// (setParamNormalized) is a host change like any other: it acts at once, and
// the same value arriving again with a block is its copy and changes
// nothing, as is an edit the plug-in told the host of coming back through
// process() (IPlugBase echoes). process() reads the host's lists before it
// takes the lock and writes its output parameter changes after.
//
// The UI thread is the thread of initialize, setComponentHandler and
// createView; it is the host's main thread (ThreadRoles), the one thread
// whose calls run file work within the call. Values the plug-in changes on
// another thread (its idle worker, an offline block's preset load) reach the
// host as output parameter changes of the next process() call, the
// real-time-safe way VST 3 offers.
//
// Reset: setupProcessing resets the plug-in (the rate and block size in
// place), and so does setActive(true) after a setActive(false), a host's
// flush, which brings no new set-up.
//
// Close: from terminate on no call into the handler starts (each is checked
// right before it is made); terminate returns once the plug-in's own call in
// flight, if any, and every host call still inside (process, setState,
// getState, setParamNormalized, setupProcessing) have returned.
//
// Lifetime: made with one reference, for its creator; the release that takes
// the count to 0 deletes the object with `delete`, so it must be created with
// `new`.

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

#include "framework/IPlugBase.h"
#include "framework/vst3/Vst3Abi.h"

class IPlugVST3 : public IPlugBase,
                  public Steinberg::Vst::IComponent,
                  public Steinberg::Vst::IAudioProcessor,
                  public Steinberg::Vst::IEditController,
                  public Steinberg::Vst::IUnitInfo {
  public:
    using tresult = Steinberg::tresult;
    using int32 = Steinberg::int32;
    using uint32 = Steinberg::uint32;
    using TBool = Steinberg::TBool;
    using ParamID = Steinberg::Vst::ParamID;
    using ParamValue = Steinberg::Vst::ParamValue;
    using String128 = Steinberg::Vst::String128;

    // Larger block sizes from a host are taken as this many frames; a 32-bit
    // block longer than that is still rendered, in pieces.
    static constexpr int kMaxBlockSize = 1 << 16;
    // The one program list and the program-change parameter that selects in it.
    static constexpr Steinberg::Vst::ProgramListID kProgramListId = 1;
    static constexpr ParamID kProgramParamId = 0x70726F67;  // 'prog'
    static constexpr int kNumBuses = 1;                     // per kind and direction
    static constexpr int kMidiChannels = 16;

    IPlugVST3(const IPlugConfig& config, const IPlugInstanceInfo& instanceInfo);
    ~IPlugVST3() override;

    // ------------------------------------------------ host-inform hooks
    void BeginInformHostOfParamChange(int paramIdx) override;
    void InformHostOfParamChange(int paramIdx, double normalizedValue) override;
    void EndInformHostOfParamChange(int paramIdx) override;
    void InformHostOfProgramChange() override;

    // ------------------------------------------------ FUnknown
    tresult queryInterface(const Steinberg::TUID iid, void** obj) override;
    uint32 addRef() override;
    uint32 release() override;

    // ------------------------------------------------ IPluginBase (component and controller)
    // The first call runs the initial sweep (the "Init" slot restored); a
    // second call, as controller, finds the object initialised and succeeds.
    tresult initialize(Steinberg::FUnknown* context) override;
    tresult terminate() override;

    // ------------------------------------------------ IComponent
    tresult getControllerClassId(Steinberg::TUID classId) override;
    tresult setIoMode(Steinberg::Vst::IoMode mode) override;
    int32 getBusCount(Steinberg::Vst::MediaType type, Steinberg::Vst::BusDirection dir) override;
    tresult getBusInfo(Steinberg::Vst::MediaType type, Steinberg::Vst::BusDirection dir, int32 index,
                       Steinberg::Vst::BusInfo& bus) override;
    tresult getRoutingInfo(Steinberg::Vst::RoutingInfo& inInfo,
                           Steinberg::Vst::RoutingInfo& outInfo) override;
    tresult activateBus(Steinberg::Vst::MediaType type, Steinberg::Vst::BusDirection dir, int32 index,
                        TBool state) override;
    tresult setActive(TBool state) override;
    // Component and controller share these two: one object, one state.
    tresult setState(Steinberg::IBStream* state) override;
    tresult getState(Steinberg::IBStream* state) override;

    // ------------------------------------------------ IAudioProcessor
    tresult setBusArrangements(Steinberg::Vst::SpeakerArrangement* inputs, int32 numIns,
                               Steinberg::Vst::SpeakerArrangement* outputs, int32 numOuts) override;
    tresult getBusArrangement(Steinberg::Vst::BusDirection dir, int32 index,
                              Steinberg::Vst::SpeakerArrangement& arr) override;
    tresult canProcessSampleSize(int32 symbolicSampleSize) override;
    uint32 getLatencySamples() override;
    tresult setupProcessing(Steinberg::Vst::ProcessSetup& setup) override;
    tresult setProcessing(TBool state) override;
    tresult process(Steinberg::Vst::ProcessData& data) override;
    uint32 getTailSamples() override;

    // ------------------------------------------------ IEditController
    tresult setComponentState(Steinberg::IBStream* state) override;
    int32 getParameterCount() override;
    tresult getParameterInfo(int32 paramIndex, Steinberg::Vst::ParameterInfo& info) override;
    tresult getParamStringByValue(ParamID id, ParamValue valueNormalized, String128 string) override;
    tresult getParamValueByString(ParamID id, Steinberg::Vst::TChar* string,
                                  ParamValue& valueNormalized) override;
    ParamValue normalizedParamToPlain(ParamID id, ParamValue valueNormalized) override;
    ParamValue plainParamToNormalized(ParamID id, ParamValue plainValue) override;
    ParamValue getParamNormalized(ParamID id) override;
    tresult setParamNormalized(ParamID id, ParamValue value) override;
    tresult setComponentHandler(Steinberg::Vst::IComponentHandler* handler) override;
    Steinberg::IPlugView* createView(Steinberg::FIDString name) override;

    // ------------------------------------------------ IUnitInfo
    int32 getUnitCount() override;
    tresult getUnitInfo(int32 unitIndex, Steinberg::Vst::UnitInfo& info) override;
    int32 getProgramListCount() override;
    tresult getProgramListInfo(int32 listIndex, Steinberg::Vst::ProgramListInfo& info) override;
    tresult getProgramName(Steinberg::Vst::ProgramListID listId, int32 programIndex, String128 name) override;
    tresult getProgramInfo(Steinberg::Vst::ProgramListID listId, int32 programIndex,
                           Steinberg::CString attributeId, String128 attributeValue) override;
    tresult hasProgramPitchNames(Steinberg::Vst::ProgramListID listId, int32 programIndex) override;
    tresult getProgramPitchName(Steinberg::Vst::ProgramListID listId, int32 programIndex,
                                Steinberg::int16 midiPitch, String128 name) override;
    Steinberg::Vst::UnitID getSelectedUnit() override;
    tresult selectUnit(Steinberg::Vst::UnitID unitId) override;
    tresult getUnitByBus(Steinberg::Vst::MediaType type, Steinberg::Vst::BusDirection dir, int32 busIndex,
                         int32 channel, Steinberg::Vst::UnitID& unitId) override;
    tresult setUnitProgramData(int32 listOrUnitId, int32 programIndex, Steinberg::IBStream* data) override;

    // Events of one block copied out of the host's list before the lock;
    // more are delivered one by one.
    static constexpr int kMaxEventsPerBlock = 8192;

  private:
    // The host's UI thread (its main thread, ThreadRoles), outside process().
    bool OnUiThread() const;
    // `call(handler)` when the close has not begun and a handler is set.
    template <typename Call>
    void CallHandler(Call&& call);
    // The plug-in parameter behind a host id, or null (also for the
    // program-change parameter).
    IParam* ParamForId(ParamID id);
    // True when a host may set the parameter: the ones the plug-in writes
    // itself (not automatable) are read-only to hosts.
    bool HostMaySet(ParamID id) const;
    // The program a normalised program-change value selects.
    int ProgramFromNormalized(ParamValue value) const;

    // The block's parameter changes into mBlockChanges (each queue's last
    // point stands, applied before the block's first frame), returning how
    // many; a program change is restored here.
    int ReadParameterChanges(Steinberg::Vst::IParameterChanges* changes);
    // The block's note-on and note-off events of the event bus, as MIDI
    // messages into mBlockEvents, returning how many; every other event kind
    // is dropped.
    int ReadEvents(Steinberg::Vst::IEventList* events);
    void TakeTempo(const Steinberg::Vst::ProcessContext* context);
    // The values marked to report, into the host's output parameter changes.
    void ReportValues(Steinberg::Vst::IParameterChanges* out);

    friend class IPlugVST3View;  // counts itself in mLiveViews

    std::atomic<uint32> mRefCount{1};
    // The editor views made and not yet deleted (a host may release one on
    // any thread; a view counts itself out once it is done with the editor).
    std::atomic<int> mLiveViews{0};
    bool mInitialized = false;  // under PluginLock
    // setActive(false) came, and no setActive(true) since; under PluginLock.
    bool mDeactivated = false;
    // A reference held; set and used on the host's UI thread, atomic so that
    // no other thread ever reads a torn pointer.
    std::atomic<Steinberg::Vst::IComponentHandler*> mComponentHandler{nullptr};
    // Room for one block's lists and reports (made at construction).
    std::unique_ptr<IParamChange[]> mBlockChanges;
    std::unique_ptr<IMidiMsg[]> mBlockEvents;
    std::unique_ptr<IParamChange[]> mValuesOut;
};
