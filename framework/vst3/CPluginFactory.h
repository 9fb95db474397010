#pragma once
// The module's plug-in factory: the object a VST 3 host receives from
// GetPluginFactory. It carries the module's factory information and a short
// list of classes, each with its information record and the function that
// creates an instance; the host reads the records and asks it for instances.
//
// Threads: any. Registration happens before the factory reaches a host;
// everything after that only reads the records. Reference counts are atomic.
//
// Lifetime: made with one reference, for the caller; deleted by the release
// that takes the count to 0, after the module's `onLastRelease` has run (the
// module forgets its pointer there, so a later GetPluginFactory makes a new
// factory).

#include <atomic>

#include "framework/vst3/Vst3Abi.h"

namespace Steinberg {

class CPluginFactory final : public IPluginFactory3 {
  public:
    // Makes one instance of a class; `context` is what registerClass was
    // given. Returns the instance's FUnknown with one reference, or null.
    using CreateFunc = FUnknown* (*)(void* context);
    using LastReleaseFunc = void (*)(CPluginFactory* factory);
    static constexpr int kMaxClasses = 4;

    CPluginFactory(const PFactoryInfo& info, LastReleaseFunc onLastRelease = nullptr);
    CPluginFactory(const CPluginFactory&) = delete;
    CPluginFactory& operator=(const CPluginFactory&) = delete;

    // Adds a class. False when the list is full or `create` is null.
    bool registerClass(const PClassInfo2& info, CreateFunc create, void* context = nullptr);

    // A reference for a new holder, unless the count has already reached 0
    // (the factory is being deleted): then false and nothing changes.
    bool TryAddRef();

    // ------------------------------------------------ FUnknown
    tresult queryInterface(const TUID iid, void** obj) override;
    uint32 addRef() override;
    uint32 release() override;

    // ------------------------------------------------ IPluginFactory, 2 and 3
    tresult getFactoryInfo(PFactoryInfo* info) override;
    int32 countClasses() override;
    tresult getClassInfo(int32 index, PClassInfo* info) override;
    tresult createInstance(FIDString cid, FIDString iid, void** obj) override;
    tresult getClassInfo2(int32 index, PClassInfo2* info) override;
    tresult getClassInfoUnicode(int32 index, PClassInfoW* info) override;
    tresult setHostContext(FUnknown* context) override;

  private:
    struct ClassEntry {
        PClassInfo2 info;
        CreateFunc create;
        void* context;
    };

    ~CPluginFactory() = default;
    const ClassEntry* FindClass(int32 index) const;

    PFactoryInfo mInfo;
    ClassEntry mClasses[kMaxClasses] = {};
    int32 mNumClasses = 0;
    std::atomic<uint32> mRefCount{1};
    LastReleaseFunc mOnLastRelease;
};

// Copies `text` into a fixed 8-bit field of `size` bytes: cut to fit, the
// rest zero-filled, always zero-terminated.
void CopyToField(char8* field, int size, const char* text);
// The same into a 16-bit field; each byte of `text` becomes one character
// (the texts here are ASCII; other bytes become '?').
void CopyToField(char16* field, int size, const char* text);

}  // namespace Steinberg
