// The module entry of the VST 2.4 build: a VST 2.4 host calls VSTPluginMain
// (or, if it is older, main) once per plug-in instance it wants and receives
// that instance's plug-in record. Every later call reaches the instance
// through the record; the close request deletes it.
//
// These two are the library's only exported symbols (see exports.map).

#include <mutex>

#include "framework/vst2/IPlugVST.h"
#include "plugin/Voxtrel.h"

#define VOXTREL_VST2_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Serialises creation inside the process. A function-local static is built
// exactly once even when the first two calls come from two threads at the same
// moment, and is destroyed when the library is unloaded or the process ends.
// Re-entrant, because a host may answer a callback made during construction
// by creating another instance.
std::recursive_mutex& PluginCreationLock() {
    static std::recursive_mutex lock;
    return lock;
}

vst2::AEffect* CreateInstance(vst2::HostCallback host) {
    std::lock_guard<std::recursive_mutex> creating(PluginCreationLock());
    IPlugInstanceInfo instanceInfo;
    instanceInfo.hostCallback = reinterpret_cast<void*>(host);
    // Create allocates with new, which the close request's delete matches; it
    // returns null rather than any half-built object.
    std::unique_ptr<Voxtrel> plug = Voxtrel::Create(instanceInfo);
    if (!plug) return nullptr;
    // The constructor has already filled the single preset slot as "Init", so
    // this names no slot "Empty"; it stays for plug-ins with more slots.
    plug->MakeDefaultPreset("Empty", plug->NPresets());
    vst2::AEffect* effect = plug->GetAEffect();
    if (effect->numPrograms < 1) effect->numPrograms = 1;
    // From here on the host owns the object and ends it with the close request.
    plug.release();
    return effect;
}

}  // namespace

VOXTREL_VST2_EXPORT vst2::AEffect* VSTPluginMain(vst2::HostCallback host) {
    // No exception may unwind into the host: a failed creation is a null record.
    try {
        return CreateInstance(host);
    } catch (...) {
        return nullptr;
    }
}

// The older entry name. C++ does not allow a function named main with this
// signature, so the function has its own name and the symbol is set by an
// assembler label.
VOXTREL_VST2_EXPORT vst2::AEffect* VSTPluginMainLegacy(vst2::HostCallback host) __asm__("main");
vst2::AEffect* VSTPluginMainLegacy(vst2::HostCallback host) { return VSTPluginMain(host); }
