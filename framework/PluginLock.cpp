#include "framework/PluginLock.h"

#include <sched.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Makes `mutex` recursive with `protocol` through `attr` (initialised here;
// destroyed again when it fails).
bool MakeMutex(pthread_mutexattr_t& attr, pthread_mutex_t& mutex, int protocol) {
    if (pthread_mutexattr_init(&attr) != 0) return false;
    if (pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE) == 0 &&
        pthread_mutexattr_setprotocol(&attr, protocol) == 0 && pthread_mutex_init(&mutex, &attr) == 0)
        return true;
    pthread_mutexattr_destroy(&attr);
    return false;
}

}  // namespace

PluginLock::PluginLock() {
    // glibc refuses a priority-inheriting mutex (ENOTSUP) when the kernel has
    // no PI futexes; then a plain recursive one serves, without the boost.
    mHasAttr = MakeMutex(mAttr, mMutex, PTHREAD_PRIO_INHERIT) || MakeMutex(mAttr, mMutex, PTHREAD_PRIO_NONE);
    if (!mHasAttr) {
        // Attributes could not even be made: the static initialiser needs none.
        const pthread_mutex_t recursive = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
        mMutex = recursive;
    }
}

PluginLock::~PluginLock() {
    pthread_mutex_destroy(&mMutex);
    if (mHasAttr) pthread_mutexattr_destroy(&mAttr);
}

void PluginLock::LockContended() {
    mWaiting.fetch_add(1, std::memory_order_relaxed);
    int result = EBUSY;
    // A real-time waiter sleeps at once, lending the holder its priority; see
    // the header.
    if (!IsRealTimeThread()) {
        for (int i = 0; i < kTriesBeforeSleeping && result != 0; ++i) {
            sched_yield();
            result = pthread_mutex_trylock(&mMutex);
        }
    }
    if (result != 0) result = pthread_mutex_lock(&mMutex);
    mWaiting.fetch_sub(1, std::memory_order_relaxed);
    if (result != 0) Fail("lock", result);
}

void PluginLock::LockAfterWaiters() {
    if (!IsHeldByThisThread()) {
        while (mWaiting.load(std::memory_order_relaxed) > 0) sched_yield();
    }
    lock();
}

bool PluginLock::InheritsPriority() const {
    int protocol = PTHREAD_PRIO_NONE;
    return mHasAttr && pthread_mutexattr_getprotocol(&mAttr, &protocol) == 0 &&
           protocol == PTHREAD_PRIO_INHERIT;
}

// The kernel is asked, not pthread_getschedparam: glibc keeps the policy it
// read first, and misses a change made by sched_setscheduler or from outside
// the process (rtkit, which audio servers ask for real-time priority, sets
// SCHED_RR with SCHED_RESET_ON_FORK, which the answer carries as a flag).
bool PluginLock::IsRealTimeThread() {
    const int policy = sched_getscheduler(0);
    if (policy < 0) return false;
    const int base = policy & ~SCHED_RESET_ON_FORK;
    return base == SCHED_FIFO || base == SCHED_RR;
}

void PluginLock::Fail(const char* what, int error) {
    std::fprintf(stderr, "PluginLock: %s failed: %s\n", what, std::strerror(error));
    std::abort();
}
