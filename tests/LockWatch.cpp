// The test programs' own pthread_mutex_lock, pthread_mutex_trylock and
// pthread_mutex_unlock, which note the mutex and call the C library's.

#include "LockWatch.h"

#include <pthread.h>

#include "NextSymbol.h"

namespace {

using LockFn = int (*)(pthread_mutex_t*);

// Each thread has its own copy of these three, so one thread's watch never sees another's locks,
// and Note returns at once while `watching` is false.
thread_local bool watching = false;
thread_local LockedMutexes locked;
// This counts on every thread from its start, whether or not a watch is running, so MutexesHeldNow
// works outside Start/Stop.
thread_local int held = 0;  // taken and not yet given back, re-entries counted

LockFn Next(const char* name) { return NextSymbol<LockFn>(name); }

// These are looked up during static initialisation, before main, so no dlsym runs while a test
// watches. A lock made earlier than that finds null and looks the function up on the spot.
LockFn nextLock = Next("pthread_mutex_lock");
LockFn nextTryLock = Next("pthread_mutex_trylock");
LockFn nextUnlock = Next("pthread_mutex_unlock");

void Note(const void* mutex) {
    if (!watching) return;
    // The linear search only covers stored slots. Once count passes kCapacity, every later lock of
    // a mutex that was never stored adds one again.
    for (int i = 0; i < locked.count && i < LockedMutexes::kCapacity; ++i) {
        if (locked.mutexes[static_cast<size_t>(i)] == mutex) return;
    }
    if (locked.count < LockedMutexes::kCapacity) locked.mutexes[static_cast<size_t>(locked.count)] = mutex;
    ++locked.count;
}

}  // namespace

extern "C" int pthread_mutex_lock(pthread_mutex_t* mutex) {
    if (nextLock == nullptr) nextLock = Next("pthread_mutex_lock");
    // The mutex is noted before the lock is tried, so a trylock that fails with EBUSY is still
    // recorded, while `held` rises only on a result of 0.
    Note(mutex);
    const int result = nextLock(mutex);
    if (result == 0) ++held;
    return result;
}

extern "C" int pthread_mutex_trylock(pthread_mutex_t* mutex) {
    if (nextTryLock == nullptr) nextTryLock = Next("pthread_mutex_trylock");
    Note(mutex);
    const int result = nextTryLock(mutex);
    if (result == 0) ++held;
    return result;
}

extern "C" int pthread_mutex_unlock(pthread_mutex_t* mutex) {
    if (nextUnlock == nullptr) nextUnlock = Next("pthread_mutex_unlock");
    // The guard keeps `held` at zero or above when an unlock has no counted lock to match it.
    if (held > 0) --held;
    return nextUnlock(mutex);
}

int MutexesHeldNow() { return held; }

void StartWatchingLocks() {
    locked = LockedMutexes{};
    watching = true;
}

LockedMutexes StopWatchingLocks() {
    watching = false;
    return locked;
}
