// The program's own malloc family, counting per thread (MallocWatch.h). Built
// only without sanitizers; MallocWatchNone.cpp stands in otherwise.

#include "MallocWatch.h"

#include <errno.h>
#include <stddef.h>
#include <stdint.h>

extern "C" {
// These are glibc's internal allocator entry points. Calling them directly skips the replaced
// public names, so the wrappers below never call back into themselves.
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* p, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void* __libc_valloc(size_t size);
void* __libc_pvalloc(size_t size);
void __libc_free(void* p);
}

namespace {

// The executable's own TLS (static, initial-exec): touching it allocates nothing.
thread_local bool tCounting = false;
// This only rises while tCounting is true. Start zeroes it first, so a count left from an earlier
// watch never shows.
thread_local long tCounted = 0;

void Count() {
    if (tCounting) ++tCounted;
}

bool IsPowerOfTwo(size_t n) { return n != 0 && (n & (n - 1)) == 0; }

}  // namespace

extern "C" {

void* malloc(size_t size) {
    Count();
    return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) {
    Count();
    return __libc_calloc(count, size);
}
void* realloc(void* p, size_t size) {
    Count();
    return __libc_realloc(p, size);
}
void* memalign(size_t alignment, size_t size) {
    Count();
    return __libc_memalign(alignment, size);
}
void* aligned_alloc(size_t alignment, size_t size) {
    Count();
    // aligned_alloc is counted once and served by memalign, the same as memalign itself.
    return __libc_memalign(alignment, size);
}
int posix_memalign(void** out, size_t alignment, size_t size) {
    // A bad alignment is refused before counting, and *out is left untouched. On 64-bit, 12 fails
    // the power-of-two test and 4 fails the multiple-of-eight test, so neither is counted. A
    // failed allocation is counted and returns ENOMEM.
    if (!IsPowerOfTwo(alignment) || alignment % sizeof(void*) != 0) return EINVAL;
    Count();
    void* p = __libc_memalign(alignment, size);
    if (p == nullptr) return ENOMEM;
    *out = p;
    return 0;
}
void* valloc(size_t size) {
    Count();
    return __libc_valloc(size);
}
void* pvalloc(size_t size) {
    Count();
    return __libc_pvalloc(size);
}
// Freeing is passed on and never counted, because only allocations are counted.
void free(void* p) { __libc_free(p); }

}  // extern "C"

namespace malloc_watch {

bool Available() { return true; }
void Start() {
    // The count is zeroed before counting is switched on, so no allocation from an earlier watch
    // is carried over.
    tCounted = 0;
    tCounting = true;
}
long Stop() {
    // Counting stops before the count is read, so nothing this thread allocates after Stop adds to
    // the returned value.
    tCounting = false;
    return tCounted;
}

}  // namespace malloc_watch
