// Creation under memory shortage: the entry either returns a complete
// instance or null, never a half-built one, lets no exception reach the host
// and leaks nothing (the sanitized run checks the leaks).
//
// This program replaces the global allocation functions, and exports them (see
// tests/areas.cmake) so that the dlopen'ed library allocates through them too;
// one allocation on the creating thread can then be made to fail.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <vector>

#include "vst2/Vst2TestHost.h"

using namespace vst2;

namespace {

// Allocations on this thread that still succeed before one fails; < 0: none fails.
thread_local long allocationsBeforeFailure = -1;
// Allocations counted on this thread while counting is on.
thread_local bool counting = false;
thread_local long counted = 0;

bool ThisAllocationFails() {
    if (counting) ++counted;
    if (allocationsBeforeFailure < 0) return false;
    if (allocationsBeforeFailure == 0) {
        allocationsBeforeFailure = -1;  // one failure only
        return true;
    }
    --allocationsBeforeFailure;
    return false;
}

void* Allocate(std::size_t size, std::size_t alignment) {
    if (ThisAllocationFails()) return nullptr;
    if (size == 0) size = 1;
    if (alignment <= alignof(std::max_align_t)) return std::malloc(size);
    void* p = nullptr;
    return posix_memalign(&p, alignment, size) == 0 ? p : nullptr;
}

void* AllocateOrThrow(std::size_t size, std::size_t alignment) {
    void* p = Allocate(size, alignment);
    if (!p) throw std::bad_alloc();
    return p;
}

constexpr std::size_t kPlain = alignof(std::max_align_t);

}  // namespace

void* operator new(std::size_t size) { return AllocateOrThrow(size, kPlain); }
void* operator new[](std::size_t size) { return AllocateOrThrow(size, kPlain); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size, kPlain); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size, kPlain); }
void* operator new(std::size_t size, std::align_val_t a) {
    return AllocateOrThrow(size, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t size, std::align_val_t a) {
    return AllocateOrThrow(size, static_cast<std::size_t>(a));
}
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return Allocate(size, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return Allocate(size, static_cast<std::size_t>(a));
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

intptr_t SilentHost(AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
    return opcode == audioMasterVersion ? kVstVersion : 0;
}

}  // namespace

TEST(Vst2Creation, AFailedAllocationGivesNullOrACompleteInstance) {
    ASSERT_TRUE(VoxtrelLibrary().IsOpen()) << VoxtrelLibrary().Error();
    const EntryProc entry = VoxtrelLibrary().Entry("VSTPluginMain");
    ASSERT_NE(entry, nullptr);

    // How many allocations one creation makes.
    counting = true;
    counted = 0;
    AEffect* effect = entry(&SilentHost);
    counting = false;
    ASSERT_NE(effect, nullptr);
    effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
    const long total = counted;
    ASSERT_GT(total, 0) << "the library does not allocate through this program's operator new";

    // Every one of the first allocations, then a spread over the rest.
    std::vector<long> failAt;
    for (long n = 0; n < std::min(total, 24L); ++n) failAt.push_back(n);
    constexpr long kSpread = 24;
    for (long k = 1; k <= kSpread; ++k) failAt.push_back(total * k / (kSpread + 1));
    failAt.push_back(total - 1);

    int nulls = 0;
    for (long n : failAt) {
        allocationsBeforeFailure = n;
        AEffect* e = entry(&SilentHost);
        allocationsBeforeFailure = -1;
        if (!e) {
            ++nulls;
            continue;
        }
        // Whatever survived is a whole instance that works.
        EXPECT_EQ(e->magic, kEffectMagic) << n;
        EXPECT_EQ(e->numParams, 836) << n;
        e->dispatcher(e, effOpen, 0, 0, nullptr, 0.0f);
        e->dispatcher(e, effSetSampleRate, 0, 0, nullptr, 48000.0f);
        e->dispatcher(e, effClose, 0, 0, nullptr, 0.0f);
    }
    EXPECT_GT(nulls, 0);  // at least the object itself cannot be had

    // The lock was left each time: the next creation works.
    effect = entry(&SilentHost);
    ASSERT_NE(effect, nullptr);
    effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
}
