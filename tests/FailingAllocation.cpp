// The test programs' own global allocation functions: every allocation on a
// thread can be counted, and one of them made to fail. The programs export
// them (see tests/areas.cmake), so a plug-in library they dlopen allocates
// through them too.

#include "FailingAllocation.h"

#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

// Counts the allocations still allowed to succeed. At zero the next one fails and the counter goes
// back to -1.
thread_local long allocationsBeforeFailure = -1;  // < 0: none fails
thread_local bool counting = false;
thread_local long counted = 0;

// Every allocation passes through here first, and a failing one is counted too. After
// FailAllocationAfter(2), the calls return false, false, true, then false until the next
// FailAllocationAfter.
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

// A size of zero is raised to 1, so malloc is not free to return null, which callers would read as
// failure. Over-aligned requests go to posix_memalign; free releases memory from both paths.
void* Allocate(std::size_t size, std::size_t alignment) {
    if (ThisAllocationFails()) return nullptr;
    if (size == 0) size = 1;
    if (alignment <= alignof(std::max_align_t)) return std::malloc(size);
    void* p = nullptr;
    return posix_memalign(&p, alignment, size) == 0 ? p : nullptr;
}

// Backs the throwing forms of operator new; the nothrow forms call Allocate and return its null.
void* AllocateOrThrow(std::size_t size, std::size_t alignment) {
    void* p = Allocate(size, alignment);
    if (!p) throw std::bad_alloc();
    return p;
}

// Passed by every form without an alignment argument, so those forms always take the malloc path.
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
// Every form of delete just frees, whatever size or alignment it is given, because both allocation
// paths return memory that free accepts.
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

void FailAllocationAfter(long n) { allocationsBeforeFailure = n; }
void StartCountingAllocations() {
    counting = true;
    counted = 0;
}
long StopCountingAllocations() {
    counting = false;
    return counted;
}

// With total 100, each 3 and spread 4 this gives 0, 1, 2, 20, 40, 60, 80, 99. Entries can repeat:
// total 2 with each 5 gives 0, 1, 1.
std::vector<long> AllocationsToFail(long total, long each, long spread) {
    std::vector<long> failAt;
    for (long n = 0; n < total && n < each; ++n) failAt.push_back(n);
    for (long k = 1; k <= spread; ++k) failAt.push_back(total * k / (spread + 1));
    if (total > 0) failAt.push_back(total - 1);
    return failAt;
}
