// The test programs' own pthread_mutex_lock and pthread_mutex_trylock, which
// note the mutex and call the C library's.

#include "LockWatch.h"

#include <pthread.h>

#include "NextSymbol.h"

namespace {

using LockFn = int (*)(pthread_mutex_t*);

thread_local bool watching = false;
thread_local LockedMutexes locked;

LockFn Next(const char* name) { return NextSymbol<LockFn>(name); }

LockFn nextLock = Next("pthread_mutex_lock");
LockFn nextTryLock = Next("pthread_mutex_trylock");

void Note(const void* mutex) {
    if (!watching) return;
    for (int i = 0; i < locked.count && i < LockedMutexes::kCapacity; ++i) {
        if (locked.mutexes[static_cast<size_t>(i)] == mutex) return;
    }
    if (locked.count < LockedMutexes::kCapacity) locked.mutexes[static_cast<size_t>(locked.count)] = mutex;
    ++locked.count;
}

}  // namespace

extern "C" int pthread_mutex_lock(pthread_mutex_t* mutex) {
    if (nextLock == nullptr) nextLock = Next("pthread_mutex_lock");
    Note(mutex);
    return nextLock(mutex);
}

extern "C" int pthread_mutex_trylock(pthread_mutex_t* mutex) {
    if (nextTryLock == nullptr) nextTryLock = Next("pthread_mutex_trylock");
    Note(mutex);
    return nextTryLock(mutex);
}

void StartWatchingLocks() {
    locked = LockedMutexes{};
    watching = true;
}

LockedMutexes StopWatchingLocks() {
    watching = false;
    return locked;
}
