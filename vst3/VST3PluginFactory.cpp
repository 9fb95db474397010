// The module entry of the VST 3 build: a VST 3 host loads Voxtrel.so from the
// bundle, calls ModuleEntry, asks GetPluginFactory for the factory, reads its
// one class and creates instances through it; ModuleExit comes before unload.
//
// These three are the library's only exported symbols (see exports.map).

#include <cstring>
#include <mutex>
#include <new>

#include "framework/vst3/CPluginFactory.h"
#include "framework/vst3/IPlugVST3.h"
#include "plugin/Voxtrel.h"

#define VOXTREL_VST3_EXPORT extern "C" __attribute__((visibility("default")))

using namespace Steinberg;

namespace {

// The class id as hosts compare it: the words 0xF2AEE70D and 0x00DE4F4E, then
// the maker id "Tlka" and the plug-in id "Tac4", each most significant byte
// first.
constexpr Uid PluginClassId =
    Uid::FromWords(0xF2AEE70D, 0x00DE4F4E, static_cast<uint32>(FourCharCode("Tlka")),
                   static_cast<uint32>(FourCharCode("Tac4")));

constexpr const char* kVendor = "TulkAudio";
constexpr const char* kCategory = "Audio Module Class";
constexpr const char* kClassName = "Voxtrel";
constexpr const char* kSubCategories = "Instrument|Synth";
constexpr const char* kVersion = "1.2.0";
constexpr const char* kSdkVersion = "VST 3.6.0";

// The module's state, one of each per loaded module. The factory pointer and
// the two records are guarded by FactoryLock.
std::mutex& FactoryLock() {
    static std::mutex lock;
    return lock;
}
CPluginFactory* gPluginFactory = nullptr;
PFactoryInfo gFactoryInfo{};
PClassInfo2 gPluginClassInfo{};
bool gFactoryInfoBuilt = false;
bool gPluginClassInfoBuilt = false;

// Serialises the creation of plug-in objects in the whole process, as the
// VST 2.4 entry does. A function-local static is built exactly once even when
// the first two creations start at the same moment, allocates nothing, and is
// destroyed when the module is unloaded or the process ends. Re-entrant,
// because a construction may lead back here.
std::recursive_mutex& PluginCreationLock() {
    static std::recursive_mutex lock;
    return lock;
}

void BuildFactoryInfo() {
    std::memset(&gFactoryInfo, 0, sizeof gFactoryInfo);
    CopyToField(gFactoryInfo.vendor, PFactoryInfo::kNameSize, kVendor);
    // No web or mail address is published for the maker: both stay empty.
    CopyToField(gFactoryInfo.url, PFactoryInfo::kURLSize, "");
    CopyToField(gFactoryInfo.email, PFactoryInfo::kEmailSize, "");
    gFactoryInfo.flags = PFactoryInfo::kUnicode;
}

void BuildPluginClassInfo() {
    std::memset(&gPluginClassInfo, 0, sizeof gPluginClassInfo);
    PluginClassId.CopyTo(gPluginClassInfo.cid);
    gPluginClassInfo.cardinality = PClassInfo::kManyInstances;
    CopyToField(gPluginClassInfo.category, PClassInfo::kCategorySize, kCategory);
    CopyToField(gPluginClassInfo.name, PClassInfo::kNameSize, kClassName);
    gPluginClassInfo.classFlags = kSimpleModeSupported;
    CopyToField(gPluginClassInfo.subCategories, PClassInfo2::kSubCategoriesSize, kSubCategories);
    // The class's vendor stays empty; the factory names the maker.
    CopyToField(gPluginClassInfo.version, PClassInfo2::kVersionSize, kVersion);
    CopyToField(gPluginClassInfo.sdkVersion, PClassInfo2::kVersionSize, kSdkVersion);
}

// A new plug-in object with one reference, or null.
IPlugVST3* CreatePluginInstance() {
    std::lock_guard<std::recursive_mutex> creating(PluginCreationLock());
    // Create returns null rather than any half-built object; the object is
    // made with new, which the last release's delete matches.
    return Voxtrel::Create().release();
}

FUnknown* CreateProcessorInstance(void* /*context*/) {
    IPlugVST3* plug = CreatePluginInstance();
    return plug != nullptr ? static_cast<Vst::IAudioProcessor*>(plug) : nullptr;
}

// The factory's last release: the module forgets it, so that the next
// GetPluginFactory makes a new one.
void ForgetFactory(CPluginFactory* factory) {
    std::lock_guard<std::mutex> lock(FactoryLock());
    if (gPluginFactory == factory) gPluginFactory = nullptr;
}

IPluginFactory* GetFactory() {
    std::lock_guard<std::mutex> lock(FactoryLock());
    // A factory whose count has reached 0 is being deleted by its last
    // release; a new one takes its place.
    if (gPluginFactory != nullptr && gPluginFactory->TryAddRef()) return gPluginFactory;
    if (!gFactoryInfoBuilt) {
        BuildFactoryInfo();
        gFactoryInfoBuilt = true;
    }
    auto* factory = new (std::nothrow) CPluginFactory(gFactoryInfo, &ForgetFactory);
    if (factory == nullptr) return nullptr;
    gPluginFactory = factory;
    if (!gPluginClassInfoBuilt) {
        BuildPluginClassInfo();
        gPluginClassInfoBuilt = true;
    }
    factory->registerClass(gPluginClassInfo, &CreateProcessorInstance);
    return factory;
}

}  // namespace

VOXTREL_VST3_EXPORT IPluginFactory* GetPluginFactory() {
    // No exception may unwind into the host.
    try {
        return GetFactory();
    } catch (...) {
        return nullptr;
    }
}

// Linux's module entry and exit. The images are embedded in the library, so
// the module's handle is not needed; both report success.
VOXTREL_VST3_EXPORT bool ModuleEntry(void* /*sharedLibraryHandle*/) { return true; }
VOXTREL_VST3_EXPORT bool ModuleExit() { return true; }
