/*
 * A VST 3 plug-in factory. It holds the factory info and a fixed table of registered classes,
 * answers the host's class-info queries in three record forms, and creates instances by class id.
 * Its reference count is atomic. The last release calls the optional callback and then deletes the
 * object, so the factory must be created with `new`. Two CopyToField helpers fill fixed-size text
 * fields, truncating the text and zero-padding the rest.
 */
#include "framework/vst3/CPluginFactory.h"

namespace Steinberg {

// Copies at most size-1 bytes and zero-fills the rest, so the field is always terminated. For
// example, size 4 with "abcdef" gives "abc\0", and null text gives all zeros.
void CopyToField(char8* field, int size, const char* text) {
    if (field == nullptr || size <= 0) return;
    if (text == nullptr) text = "";
    int i = 0;
    for (; i < size - 1 && text[i] != '\0'; ++i) field[i] = text[i];
    for (; i < size; ++i) field[i] = '\0';
}

void CopyToField(char16* field, int size, const char* text) {
    if (field == nullptr || size <= 0) return;
    if (text == nullptr) text = "";
    int i = 0;
    for (; i < size - 1 && text[i] != '\0'; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        field[i] = byte < 0x80 ? static_cast<char16>(byte) : u'?';
    }
    for (; i < size; ++i) field[i] = 0;
}

CPluginFactory::CPluginFactory(const PFactoryInfo& info, LastReleaseFunc onLastRelease)
    : mInfo(info), mOnLastRelease(onLastRelease) {}

bool CPluginFactory::registerClass(const PClassInfo2& info, CreateFunc create, void* context) {
    // A null creator or a full table refuses the class and leaves the table unchanged.
    if (create == nullptr || mNumClasses >= kMaxClasses) return false;
    mClasses[mNumClasses++] = ClassEntry{info, create, context};
    return true;
}

// Takes a reference only while the count is nonzero, so a factory whose last release has begun is
// never revived. A failed compare_exchange_weak, even a spurious one, reloads count, and the loop
// retries.
bool CPluginFactory::TryAddRef() {
    uint32 count = mRefCount.load(std::memory_order_relaxed);
    while (count != 0) {
        if (mRefCount.compare_exchange_weak(count, count + 1, std::memory_order_acq_rel)) return true;
    }
    return false;
}

tresult CPluginFactory::queryInterface(const TUID iid, void** obj) {
    if (obj == nullptr) return kInvalidArgument;
    if (FUnknown::iid.Matches(iid) || IPluginFactory::iid.Matches(iid) || IPluginFactory2::iid.Matches(iid) ||
        IPluginFactory3::iid.Matches(iid)) {
        // The reference handed out belongs to the caller. Every accepted interface is served as
        // IPluginFactory3, which derives from the others.
        addRef();
        *obj = static_cast<IPluginFactory3*>(this);
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

uint32 CPluginFactory::addRef() { return mRefCount.fetch_add(1, std::memory_order_relaxed) + 1; }

uint32 CPluginFactory::release() {
    // fetch_sub returns the previous value, so count is the new one.
    const uint32 count = mRefCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (count == 0) {
        // The callback runs before delete, while the object is still whole.
        if (mOnLastRelease != nullptr) mOnLastRelease(this);
        delete this;
    }
    return count;
}

tresult CPluginFactory::getFactoryInfo(PFactoryInfo* info) {
    if (info == nullptr) return kInvalidArgument;
    *info = mInfo;
    return kResultOk;
}

int32 CPluginFactory::countClasses() { return mNumClasses; }

const CPluginFactory::ClassEntry* CPluginFactory::FindClass(int32 index) const {
    return index >= 0 && index < mNumClasses ? &mClasses[index] : nullptr;
}

tresult CPluginFactory::getClassInfo(int32 index, PClassInfo* info) {
    const ClassEntry* entry = FindClass(index);
    if (info == nullptr || entry == nullptr) return kInvalidArgument;
    // The older record gets only the fields it shares with PClassInfo2.
    std::memcpy(info->cid, entry->info.cid, sizeof info->cid);
    info->cardinality = entry->info.cardinality;
    std::memcpy(info->category, entry->info.category, sizeof info->category);
    std::memcpy(info->name, entry->info.name, sizeof info->name);
    return kResultOk;
}

tresult CPluginFactory::getClassInfo2(int32 index, PClassInfo2* info) {
    const ClassEntry* entry = FindClass(index);
    if (info == nullptr || entry == nullptr) return kInvalidArgument;
    *info = entry->info;
    return kResultOk;
}

tresult CPluginFactory::getClassInfoUnicode(int32 index, PClassInfoW* info) {
    const ClassEntry* entry = FindClass(index);
    if (info == nullptr || entry == nullptr) return kInvalidArgument;
    const PClassInfo2& c = entry->info;
    std::memcpy(info->cid, c.cid, sizeof info->cid);
    info->cardinality = c.cardinality;
    std::memcpy(info->category, c.category, sizeof info->category);
    // The 8-bit fields are zero-terminated by CopyToField when filled; a
    // record filled otherwise is read no further than its field.
    char text[PClassInfo2::kSubCategoriesSize + 1];
    const auto widen = [&text](char16* field, int fieldSize, const char8* source, int sourceSize) {
        // The source is copied and then terminated in text, so a field that fills its whole size
        // without a zero still reads as a bounded string.
        std::memcpy(text, source, static_cast<size_t>(sourceSize));
        text[sourceSize] = '\0';
        CopyToField(field, fieldSize, text);
    };
    widen(info->name, PClassInfo::kNameSize, c.name, PClassInfo::kNameSize);
    info->classFlags = c.classFlags;
    std::memcpy(info->subCategories, c.subCategories, sizeof info->subCategories);
    widen(info->vendor, PClassInfo2::kVendorSize, c.vendor, PClassInfo2::kVendorSize);
    widen(info->version, PClassInfo2::kVersionSize, c.version, PClassInfo2::kVersionSize);
    widen(info->sdkVersion, PClassInfo2::kVersionSize, c.sdkVersion, PClassInfo2::kVersionSize);
    return kResultOk;
}

tresult CPluginFactory::createInstance(FIDString cid, FIDString iid, void** obj) {
    if (obj == nullptr) return kInvalidArgument;
    *obj = nullptr;
    if (cid == nullptr || iid == nullptr) return kInvalidArgument;
    for (int32 i = 0; i < mNumClasses; ++i) {
        const ClassEntry& entry = mClasses[i];
        // Class ids are compared as whole raw byte arrays.
        if (std::memcmp(entry.info.cid, cid, sizeof entry.info.cid) != 0) continue;
        // No exception (a failed allocation while constructing) may unwind
        // into the host: the creation has failed.
        FUnknown* instance = nullptr;
        try {
            instance = entry.create(entry.context);
        } catch (...) {
            instance = nullptr;
        }
        // Both a null result and a caught exception are reported as out of memory.
        if (instance == nullptr) return kOutOfMemory;
        // The host's reference comes from the query; the creation reference
        // goes, so an instance without the interface asked for is deleted.
        const tresult result = instance->queryInterface(iid, obj);
        // For example, if the query succeeds the count goes from 2 to 1, leaving only the host's
        // reference.
        instance->release();
        return result;
    }
    // An unknown class id leaves *obj null.
    return kInvalidArgument;
}

tresult CPluginFactory::setHostContext(FUnknown* /*context*/) {
    // Nothing of the host is needed at the factory level.
    return kResultOk;
}

}  // namespace Steinberg
