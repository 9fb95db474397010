#pragma once
// The VST 2.4 plug-in binary interface as x86_64 Linux hosts load it: the
// plug-in record a host receives from the module entry, the dispatcher and host
// callback opcodes, the event and time-info records and the string limits.
//
// Declared here from the published interface; every record's layout is pinned
// by static_asserts, so a compiler or edit that moved a field fails to build
// instead of corrupting a host's memory. Only the opcodes and fields this
// plug-in or its test host use are named beyond the record layouts; the numbers
// of the others are listed so that a request is recognised and answered 0.

#include <cstddef>
#include <cstdint>

namespace vst2 {

// ---------------------------------------------------------------------------
// Function types. The interface uses the platform's default C calling
// convention; on Linux x86_64 that is the System V ABI.

struct AEffect;

extern "C" {
// Host → plug-in: every request that is not audio or a parameter value.
using DispatcherProc = intptr_t (*)(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                    float opt);
// Host → plug-in audio: inputs[numInputs][frames] → outputs[numOutputs][frames].
using ProcessProc = void (*)(AEffect* effect, float** inputs, float** outputs, int32_t frames);
using ProcessDoubleProc = void (*)(AEffect* effect, double** inputs, double** outputs, int32_t frames);
// Host → plug-in parameter access, values normalised to 0..1.
using SetParameterProc = void (*)(AEffect* effect, int32_t index, float normalized);
using GetParameterProc = float (*)(AEffect* effect, int32_t index);
// Plug-in → host: same signature as the dispatcher.
using HostCallback = intptr_t (*)(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                  float opt);
// The module entry: VSTPluginMain (and the older name main).
using EntryProc = AEffect* (*)(HostCallback host);
}

// Four characters as one 32-bit number, first character in the most
// significant byte ('VstP', unique ids, vendor ids).
constexpr int32_t FourCharCode(char a, char b, char c, char d) {
    return static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint8_t>(a)) << 24) |
                                (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 16) |
                                (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 8) |
                                static_cast<uint32_t>(static_cast<uint8_t>(d)));
}

constexpr int32_t kEffectMagic = FourCharCode('V', 's', 't', 'P');
// The interface version this plug-in implements (effGetVstVersion answer).
constexpr intptr_t kVstVersion = 2400;

// ---------------------------------------------------------------------------
// The plug-in record. Lives inside the plug-in object; the host keeps its
// address from the entry's return to the close request.

struct AEffect {
    int32_t magic;  // kEffectMagic
    DispatcherProc dispatcher;
    ProcessProc process;  // accumulating; deprecated in 2.4 but still called by a few hosts
    SetParameterProc setParameter;
    GetParameterProc getParameter;
    int32_t numPrograms;
    int32_t numParams;
    int32_t numInputs;
    int32_t numOutputs;
    int32_t flags;  // effFlags* bits
    intptr_t reserved1;
    intptr_t reserved2;
    int32_t initialDelay;   // latency, samples
    int32_t realQualities;  // unused
    int32_t offQualities;   // unused
    float ioRatio;          // unused; 1
    void* object;           // the plug-in's own pointer back to its object
    void* user;             // the host's pointer; never touched by the plug-in
    int32_t uniqueID;
    int32_t version;  // e.g. 10200 for 1.2.0
    ProcessProc processReplacing;
    ProcessDoubleProc processDoubleReplacing;
    char future[56];
};

static_assert(offsetof(AEffect, magic) == 0);
static_assert(offsetof(AEffect, dispatcher) == 8);
static_assert(offsetof(AEffect, process) == 16);
static_assert(offsetof(AEffect, setParameter) == 24);
static_assert(offsetof(AEffect, getParameter) == 32);
static_assert(offsetof(AEffect, numPrograms) == 40);
static_assert(offsetof(AEffect, numParams) == 44);
static_assert(offsetof(AEffect, numInputs) == 48);
static_assert(offsetof(AEffect, numOutputs) == 52);
static_assert(offsetof(AEffect, flags) == 56);
static_assert(offsetof(AEffect, reserved1) == 64);
static_assert(offsetof(AEffect, reserved2) == 72);
static_assert(offsetof(AEffect, initialDelay) == 80);
static_assert(offsetof(AEffect, realQualities) == 84);
static_assert(offsetof(AEffect, offQualities) == 88);
static_assert(offsetof(AEffect, ioRatio) == 92);
static_assert(offsetof(AEffect, object) == 96);
static_assert(offsetof(AEffect, user) == 104);
static_assert(offsetof(AEffect, uniqueID) == 112);
static_assert(offsetof(AEffect, version) == 116);
static_assert(offsetof(AEffect, processReplacing) == 120);
static_assert(offsetof(AEffect, processDoubleReplacing) == 128);
static_assert(offsetof(AEffect, future) == 136);
static_assert(sizeof(AEffect) == 192);

// AEffect::flags bits.
enum : int32_t {
    effFlagsHasEditor = 1 << 0,
    effFlagsCanMono = 1 << 3,  // deprecated
    effFlagsCanReplacing = 1 << 4,
    effFlagsProgramChunks = 1 << 5,
    effFlagsIsSynth = 1 << 8,
    effFlagsNoSoundInStop = 1 << 9,
    effFlagsCanDoubleReplacing = 1 << 12,
};

// The editor's rectangle (effEditGetRect), in pixels of the parent window.
struct ERect {
    int16_t top;
    int16_t left;
    int16_t bottom;
    int16_t right;
};
static_assert(offsetof(ERect, left) == 2);
static_assert(offsetof(ERect, bottom) == 4);
static_assert(offsetof(ERect, right) == 6);
static_assert(sizeof(ERect) == 8);

// ---------------------------------------------------------------------------
// Dispatcher opcodes (host → plug-in). Comments give what index, value, ptr
// and opt carry, and what is returned.

enum DispatcherOpcode : int32_t {
    effOpen = 0,             // first call after the entry
    effClose = 1,            // last call; the plug-in deletes itself
    effSetProgram = 2,       // value: program number
    effGetProgram = 3,       // returns the current program
    effSetProgramName = 4,   // ptr: char[kVstMaxProgNameLen]
    effGetProgramName = 5,   // ptr: char[kVstMaxProgNameLen]
    effGetParamLabel = 6,    // index; ptr: char[kVstMaxParamStrLen] unit text
    effGetParamDisplay = 7,  // index; ptr: char[kVstMaxParamStrLen] value text
    effGetParamName = 8,     // index; ptr: name buffer (see kHostParamNameBufferLen)
    effGetVu = 9,            // deprecated
    effSetSampleRate = 10,   // opt: sample rate, Hz
    effSetBlockSize = 11,    // value: largest frames per process call
    effMainsChanged = 12,    // value: 0 off, 1 on (processing switched)
    effEditGetRect = 13,     // ptr: receives a pointer to the editor rectangle
    effEditOpen = 14,        // ptr: parent window
    effEditClose = 15,
    effEditDraw = 16,   // deprecated
    effEditMouse = 17,  // deprecated
    effEditKey = 18,    // deprecated
    effEditIdle = 19,
    effEditTop = 20,                  // deprecated
    effEditSleep = 21,                // deprecated
    effIdentify = 22,                 // deprecated
    effGetChunk = 23,                 // ptr: receives a pointer to the state; returns its size
    effSetChunk = 24,                 // ptr: state, value: size
    effProcessEvents = 25,            // ptr: VstEvents for the coming block
    effCanBeAutomated = 26,           // index; returns 1 when automatable
    effString2Parameter = 27,         // index; ptr: text to parse
    effGetNumProgramCategories = 28,  // deprecated
    effGetProgramNameIndexed = 29,    // index: program; ptr: char[kVstMaxProgNameLen]
    effCopyProgram = 30,              // deprecated
    effConnectInput = 31,             // deprecated
    effConnectOutput = 32,            // deprecated
    effGetInputProperties = 33,
    effGetOutputProperties = 34,
    effGetPlugCategory = 35,       // returns a PlugCategory
    effGetCurrentPosition = 36,    // deprecated
    effGetDestinationBuffer = 37,  // deprecated
    effOfflineNotify = 38,
    effOfflinePrepare = 39,
    effOfflineRun = 40,
    effProcessVarIo = 41,
    effSetSpeakerArrangement = 42,
    effSetBlockSizeAndSampleRate = 43,  // deprecated
    effSetBypass = 44,
    effGetEffectName = 45,     // ptr: char[kVstMaxEffectNameLen]
    effGetErrorText = 46,      // deprecated
    effGetVendorString = 47,   // ptr: char[kVstMaxVendorStrLen]
    effGetProductString = 48,  // ptr: char[kVstMaxProductStrLen]
    effGetVendorVersion = 49,  // returns the plug-in version (as AEffect::version)
    effVendorSpecific = 50,
    effCanDo = 51,  // ptr: capability text; returns 1 yes, -1 no, 0 don't know
    effGetTailSize = 52,
    effIdle = 53,             // deprecated
    effGetIcon = 54,          // deprecated
    effSetViewPosition = 55,  // deprecated
    effGetParameterProperties = 56,
    effKeysRequired = 57,   // deprecated
    effGetVstVersion = 58,  // returns kVstVersion
    effEditKeyDown = 59,
    effEditKeyUp = 60,
    effSetEditKnobMode = 61,
    effGetMidiProgramName = 62,
    effGetCurrentMidiProgram = 63,
    effGetMidiProgramCategory = 64,
    effHasMidiProgramsChanged = 65,
    effGetMidiKeyName = 66,
    effBeginSetProgram = 67,
    effEndSetProgram = 68,
    effGetSpeakerArrangement = 69,
    effShellGetNextPlugin = 70,
    effStartProcess = 71,
    effStopProcess = 72,
    effSetTotalSampleToProcess = 73,
    effSetPanLaw = 74,
    effBeginLoadBank = 75,
    effBeginLoadProgram = 76,
    effSetProcessPrecision = 77,  // value: kVstProcessPrecision32 or 64
    effGetNumMidiInputChannels = 78,
    effGetNumMidiOutputChannels = 79,
};

// effGetPlugCategory answers.
enum PlugCategory : int32_t {
    kPlugCategUnknown = 0,
    kPlugCategEffect = 1,
    kPlugCategSynth = 2,
};

enum : int32_t { kVstProcessPrecision32 = 0, kVstProcessPrecision64 = 1 };

// audioMasterGetCurrentProcessLevel answers (0: the host does not say).
enum ProcessLevel : int32_t {
    kVstProcessLevelUnknown = 0,
    kVstProcessLevelUser = 1,      // the host's user-interface thread
    kVstProcessLevelRealtime = 2,  // the audio thread
    kVstProcessLevelPrefetch = 3,
    kVstProcessLevelOffline = 4,  // an offline render, on a thread that may wait
};

// ---------------------------------------------------------------------------
// Host callback opcodes (plug-in → host).

enum HostOpcode : int32_t {
    audioMasterAutomate = 0,  // index: parameter; opt: normalised value
    audioMasterVersion = 1,   // returns the host's interface version (2400)
    audioMasterCurrentId = 2,
    audioMasterIdle = 3,
    audioMasterPinConnected = 4,  // deprecated
    audioMasterWantMidi = 6,      // deprecated; value 1 asks for MIDI (some hosts still want it)
    audioMasterGetTime = 7,       // value: kVst*Valid request flags; returns VstTimeInfo* or 0
    audioMasterProcessEvents = 8,
    audioMasterIOChanged = 13,
    audioMasterSizeWindow = 15,  // index: width, value: height, pixels
    audioMasterGetSampleRate = 16,
    audioMasterGetBlockSize = 17,
    audioMasterGetInputLatency = 18,
    audioMasterGetOutputLatency = 19,
    audioMasterGetCurrentProcessLevel = 23,
    audioMasterGetAutomationState = 24,
    audioMasterGetVendorString = 32,
    audioMasterGetProductString = 33,
    audioMasterGetVendorVersion = 34,
    audioMasterVendorSpecific = 35,
    audioMasterCanDo = 37,
    audioMasterGetLanguage = 38,
    audioMasterGetDirectory = 41,
    audioMasterUpdateDisplay = 42,
    audioMasterBeginEdit = 43,  // index: parameter
    audioMasterEndEdit = 44,    // index: parameter
    audioMasterOpenFileSelector = 45,
    audioMasterCloseFileSelector = 46,
};

// ---------------------------------------------------------------------------
// Events (effProcessEvents). The host owns the list and every event in it for
// the duration of the call only.

enum EventType : int32_t {
    kVstMidiType = 1,
    kVstSysExType = 6,
};

// Common head of every event; byteSize counts the bytes after byteSize itself
// in the host's convention, but it is not relied on.
struct VstEvent {
    int32_t type;
    int32_t byteSize;
    int32_t deltaFrames;  // frame of the coming block the event belongs to
    int32_t flags;
    char data[16];
};
static_assert(sizeof(VstEvent) == 32);

struct VstEvents {
    int32_t numEvents;
    intptr_t reserved;
    VstEvent* events[2];  // in fact numEvents entries
};
static_assert(offsetof(VstEvents, numEvents) == 0);
static_assert(offsetof(VstEvents, reserved) == 8);
static_assert(offsetof(VstEvents, events) == 16);

enum : int32_t { kVstMidiEventIsRealtime = 1 << 0 };

struct VstMidiEvent {
    int32_t type;  // kVstMidiType
    int32_t byteSize;
    int32_t deltaFrames;
    int32_t flags;
    int32_t noteLength;  // frames, 0 when unknown
    int32_t noteOffset;  // frames into the note, 0 when unknown
    char midiData[4];    // status, data1, data2, unused
    char detune;         // cents, -64..63
    char noteOffVelocity;
    char reserved1;
    char reserved2;
};
static_assert(offsetof(VstMidiEvent, deltaFrames) == 8);
static_assert(offsetof(VstMidiEvent, midiData) == 24);
static_assert(sizeof(VstMidiEvent) == 32);

struct VstMidiSysexEvent {
    int32_t type;  // kVstSysExType
    int32_t byteSize;
    int32_t deltaFrames;
    int32_t flags;
    int32_t dumpBytes;
    intptr_t reserved1;
    char* sysexDump;
    intptr_t reserved2;
};
static_assert(offsetof(VstMidiSysexEvent, dumpBytes) == 16);
static_assert(offsetof(VstMidiSysexEvent, sysexDump) == 32);
static_assert(sizeof(VstMidiSysexEvent) == 48);

// ---------------------------------------------------------------------------
// Time info (audioMasterGetTime). A host fills only the fields whose request
// flags the plug-in passes, and marks each filled field with the same flag.

struct VstTimeInfo {
    double samplePos;      // frames since the song start
    double sampleRate;     // Hz
    double nanoSeconds;    // system time, ns
    double ppqPos;         // quarter notes since the song start
    double tempo;          // quarter notes per minute (BPM)
    double barStartPos;    // ppq of the last bar start
    double cycleStartPos;  // ppq
    double cycleEndPos;    // ppq
    int32_t timeSigNumerator;
    int32_t timeSigDenominator;
    int32_t smpteOffset;
    int32_t smpteFrameRate;
    int32_t samplesToNextClock;
    int32_t flags;  // kVstTransport* state and kVst*Valid bits
};
static_assert(offsetof(VstTimeInfo, tempo) == 32);
static_assert(offsetof(VstTimeInfo, timeSigNumerator) == 64);
static_assert(offsetof(VstTimeInfo, flags) == 84);
static_assert(sizeof(VstTimeInfo) == 88);

enum TimeInfoFlags : int32_t {
    kVstTransportChanged = 1 << 0,
    kVstTransportPlaying = 1 << 1,
    kVstTransportCycleActive = 1 << 2,
    kVstTransportRecording = 1 << 3,
    kVstAutomationWriting = 1 << 6,
    kVstAutomationReading = 1 << 7,
    kVstNanosValid = 1 << 8,
    kVstPpqPosValid = 1 << 9,
    kVstTempoValid = 1 << 10,
    kVstBarsValid = 1 << 11,
    kVstCyclePosValid = 1 << 12,
    kVstTimeSigValid = 1 << 13,
    kVstSmpteValid = 1 << 14,
    kVstClockValid = 1 << 15,
};

// ---------------------------------------------------------------------------
// String limits: the buffer sizes, terminating zero included, that the
// interface promises for each text request.

constexpr size_t kVstMaxProgNameLen = 24;    // effGet/SetProgramName, effGetProgramNameIndexed
constexpr size_t kVstMaxParamStrLen = 8;     // effGetParamLabel, effGetParamDisplay (and nominally name)
constexpr size_t kVstMaxVendorStrLen = 64;   // effGetVendorString
constexpr size_t kVstMaxProductStrLen = 64;  // effGetProductString
constexpr size_t kVstMaxEffectNameLen = 32;  // effGetEffectName
constexpr size_t kVstMaxNameLen = 64;        // names in property records
constexpr size_t kVstMaxLabelLen = 64;
constexpr size_t kVstMaxShortLabelLen = 8;

// Parameter names: the interface's nominal limit (kVstMaxParamStrLen) is too
// short for any real name, and hosts pass far larger buffers (64 bytes or
// more in the hosts we know). We write at most this many bytes, terminating
// zero included: enough for every parameter name of this plug-in.
constexpr size_t kHostParamNameBufferLen = 32;

}  // namespace vst2
