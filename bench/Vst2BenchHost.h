#pragma once
// A minimal VST 2.4 host for the benchmarks: opens the built Voxtrel.so as a
// host does (dlopen, VSTPluginMain) and starts an instance with a key held.
//
// The host's time info is kept per thread, so instances processed on several
// threads at once share nothing on the host's side either.

#include <dlfcn.h>

#include <cstdint>

#include "framework/vst2/Vst2Abi.h"

namespace vst2_bench {

struct HostTiming {
    double sampleRate;  // Hz
    double tempo;       // BPM
};

// Set by StartVst2 on the thread that starts an instance; that instance's
// process calls must run on the same thread.
inline thread_local HostTiming tHostTiming{44100.0, 120.0};
inline thread_local vst2::VstTimeInfo tTimeInfo{};

inline intptr_t BenchHost(vst2::AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
    switch (opcode) {
        case vst2::audioMasterVersion:
            return vst2::kVstVersion;
        case vst2::audioMasterGetTime:
            tTimeInfo.sampleRate = tHostTiming.sampleRate;
            tTimeInfo.tempo = tHostTiming.tempo;
            tTimeInfo.flags = vst2::kVstTransportPlaying | vst2::kVstTempoValid;
            return reinterpret_cast<intptr_t>(&tTimeInfo);
        default:
            return 0;
    }
}

// The library opened as a host opens it, kept for the whole run.
inline vst2::EntryProc VoxtrelEntry() {
    static void* library = dlopen(VOXTREL_VST2_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    return library ? reinterpret_cast<vst2::EntryProc>(dlsym(library, "VSTPluginMain")) : nullptr;
}

// An instance started as a host starts it (open, rate, block size, on), with
// `key` held. Null when the library or the instance cannot be had.
inline vst2::AEffect* StartVst2(HostTiming timing, int blockSize, uint8_t key, uint8_t velocity) {
    using namespace vst2;
    tHostTiming = timing;
    EntryProc entry = VoxtrelEntry();
    AEffect* e = entry ? entry(&BenchHost) : nullptr;
    if (!e) return nullptr;
    e->dispatcher(e, effOpen, 0, 0, nullptr, 0.0f);
    e->dispatcher(e, effSetSampleRate, 0, 0, nullptr, static_cast<float>(timing.sampleRate));
    e->dispatcher(e, effSetBlockSize, 0, blockSize, nullptr, 0.0f);
    e->dispatcher(e, effMainsChanged, 0, 1, nullptr, 0.0f);
    VstMidiEvent note{};
    note.type = kVstMidiType;
    note.byteSize = sizeof note;
    note.midiData[0] = static_cast<char>(0x90);
    note.midiData[1] = static_cast<char>(key);
    note.midiData[2] = static_cast<char>(velocity);
    VstEvents events{};
    events.numEvents = 1;
    events.events[0] = reinterpret_cast<VstEvent*>(&note);
    e->dispatcher(e, effProcessEvents, 0, 0, &events, 0.0f);
    return e;
}

}  // namespace vst2_bench
