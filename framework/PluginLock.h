#pragma once
// The per-instance re-entrant lock of a plug-in object. The host's audio
// thread, its user-interface thread, its main thread and the plug-in's own
// threads (the editor's, a file-work thread) all enter the plug-in; this one
// lock serialises them. It is re-entrant because the plug-in's own code calls
// back into locked operations (OnParamChange calls itself, file loads call it
// again) while an outer call still holds it.
//
// Whoever holds it does short in-memory work only: the audio thread waits for
// it. File work, and calls into the host, happen outside it.
//
// Why priority inheritance: the audio thread runs at a real-time priority
// (SCHED_FIFO or SCHED_RR), the others at normal priority. When a normal
// thread that holds the lock is preempted (a busy machine, another process),
// a plain mutex leaves the audio thread waiting until the scheduler runs the
// holder again, which can take milliseconds: a dropout, though the hold
// itself is short. The mutex is a POSIX one with PTHREAD_PRIO_INHERIT: while
// the audio thread sleeps on it, the kernel runs the holder at the audio
// thread's priority until it gives the lock back, and then hands the lock to
// the waiter of highest priority. A waiter on a real-time thread therefore
// sleeps on the mutex at once; it does not try again with sched_yield first,
// which gives the CPU only to threads of its own priority and so would keep
// a lower-priority holder on the same CPU from running. Where the system
// cannot make such a mutex (pthread_mutex_init refuses it when the kernel has
// no priority-inheriting futexes) the lock is a plain recursive mutex and
// works as before, without the boost; InheritsPriority tells which.
//
// It meets the standard Lockable requirements, so std::lock_guard and
// std::unique_lock work with it.
//
// Threads: lock, try_lock and unlock on any thread, the audio thread
// included; LockAfterWaiters only on threads that may wait (not the audio
// thread). unlock only by the thread that holds the lock.
// IsHeldByThisThread answers for the calling thread.

#include <pthread.h>

#include <atomic>
#include <mutex>
#include <thread>

class PluginLock {
  public:
    PluginLock();
    ~PluginLock();
    PluginLock(const PluginLock&) = delete;
    PluginLock& operator=(const PluginLock&) = delete;

    void lock() {
        if (pthread_mutex_trylock(&mMutex) != 0) LockContended();
        Enter();
    }
    // For threads that may wait (the editor's, the host's main thread): any
    // thread already waiting for the lock, the audio thread above all, gets
    // it first. A thread that takes the lock again and again would otherwise
    // keep a normal-priority waiter, which does not sleep at once, waiting.
    void LockAfterWaiters();
    bool try_lock() {
        if (pthread_mutex_trylock(&mMutex) != 0) return false;
        Enter();
        return true;
    }
    void unlock() {
        if (--mDepth == 0) mOwner.store(std::thread::id(), std::memory_order_relaxed);
        const int result = pthread_mutex_unlock(&mMutex);
        if (result != 0) Fail("unlock", result);
    }

    // True while the calling thread holds the lock (at any depth). Work that
    // must run outside the lock checks this to leave it to the outermost call.
    bool IsHeldByThisThread() const {
        return mOwner.load(std::memory_order_relaxed) == std::this_thread::get_id();
    }

    // The underlying mutex, for tools that watch or time the lock (they see
    // it in pthread_mutex_lock, trylock and unlock).
    pthread_mutex_t* native_handle() { return &mMutex; }

    // True when the mutex lends a waiter's priority to its holder (the
    // protocol it was made with is PTHREAD_PRIO_INHERIT).
    bool InheritsPriority() const;

    // True when the calling thread runs under a real-time policy (SCHED_FIFO
    // or SCHED_RR), as the kernel has it now. One system call; asked only
    // when the lock is taken.
    static bool IsRealTimeThread();

  private:
    // A normal-priority waiter tries again this often, yielding in between,
    // before it sleeps: about a few hundred microseconds (a yield costs about
    // a microsecond when no other thread wants the core). Holds are short,
    // and this spares it the wake-up of a sleeping thread, which on a virtual
    // machine can take milliseconds.
    static constexpr int kTriesBeforeSleeping = 400;

    void LockContended();
    // The mutex refused a lock or an unlock it cannot refuse in correct use
    // (a corrupted mutex, or an unlock by a thread that does not hold it).
    // Running on would let two threads into the plug-in at once, so the
    // process stops with a message.
    [[noreturn]] static void Fail(const char* what, int error);

    void Enter() {
        if (mDepth++ == 0) mOwner.store(std::this_thread::get_id(), std::memory_order_relaxed);
    }

    // First, so that the lock's address is the mutex's: tools that watch
    // pthread_mutex_lock find the lock by it.
    pthread_mutex_t mMutex;
    pthread_mutexattr_t mAttr;  // what mMutex was made with, when mHasAttr
    bool mHasAttr = false;
    std::atomic<std::thread::id> mOwner{};
    std::atomic<int> mWaiting{0};  // threads waiting in lock()
    int mDepth = 0;                // written only by the holder
};

using PluginLockGuard = std::lock_guard<PluginLock>;

// PluginLockGuard for threads that may wait: see PluginLock::LockAfterWaiters.
class PluginLockAfterWaitersGuard {
  public:
    explicit PluginLockAfterWaitersGuard(PluginLock& lock) : mLock(lock) { mLock.LockAfterWaiters(); }
    ~PluginLockAfterWaitersGuard() { mLock.unlock(); }
    PluginLockAfterWaitersGuard(const PluginLockAfterWaitersGuard&) = delete;
    PluginLockAfterWaitersGuard& operator=(const PluginLockAfterWaitersGuard&) = delete;

  private:
    PluginLock& mLock;
};
