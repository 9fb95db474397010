#pragma once
// The per-instance re-entrant lock of a plug-in object. The host's audio thread,
// its user-interface thread and its control thread all enter the plug-in; this
// one lock serialises them. It is re-entrant because the plug-in's own code
// calls back into locked operations (OnParamChange calls itself, file loads
// call it again) while an outer call still holds it.
//
// Whoever holds it does short in-memory work only: the audio thread waits for
// it. File work, and calls into the host, happen outside it.
//
// It meets the standard Lockable requirements, so std::lock_guard and
// std::unique_lock work with it.
//
// Threads: any. IsHeldByThisThread answers for the calling thread.

#include <atomic>
#include <mutex>
#include <thread>

class PluginLock {
  public:
    PluginLock() = default;
    PluginLock(const PluginLock&) = delete;
    PluginLock& operator=(const PluginLock&) = delete;

    void lock() {
        if (!mMutex.try_lock()) {
            mWaiting.fetch_add(1, std::memory_order_relaxed);
            // Holds are short: trying again for a while, without sleeping,
            // spares the waiter the wake-up of a sleeping thread, which on a
            // virtual machine can take milliseconds.
            bool taken = false;
            for (int i = 0; i < kTriesBeforeSleeping && !taken; ++i) {
                std::this_thread::yield();
                taken = mMutex.try_lock();
            }
            if (!taken) mMutex.lock();
            mWaiting.fetch_sub(1, std::memory_order_relaxed);
        }
        Enter();
    }
    // For threads that may wait (the editor's, the host's main thread): any
    // thread already waiting for the lock, the audio thread above all, gets
    // it first. The mutex hands itself to no one in particular, so a thread
    // that takes it again and again would otherwise keep the audio waiting.
    void LockAfterWaiters() {
        if (!IsHeldByThisThread()) {
            while (mWaiting.load(std::memory_order_relaxed) > 0) std::this_thread::yield();
        }
        lock();
    }
    bool try_lock() {
        if (!mMutex.try_lock()) return false;
        Enter();
        return true;
    }
    void unlock() {
        if (--mDepth == 0) mOwner.store(std::thread::id(), std::memory_order_relaxed);
        mMutex.unlock();
    }

    // True while the calling thread holds the lock (at any depth). Work that
    // must run outside the lock checks this to leave it to the outermost call.
    bool IsHeldByThisThread() const {
        return mOwner.load(std::memory_order_relaxed) == std::this_thread::get_id();
    }

    // The underlying mutex, for tools that watch or time the lock.
    void* native_handle() { return mMutex.native_handle(); }

  private:
    // About a few hundred microseconds of trying (a yield costs about a
    // microsecond when no other thread wants the core).
    static constexpr int kTriesBeforeSleeping = 400;

    void Enter() {
        if (mDepth++ == 0) mOwner.store(std::this_thread::get_id(), std::memory_order_relaxed);
    }

    std::recursive_mutex mMutex;
    std::atomic<std::thread::id> mOwner{};
    std::atomic<int> mWaiting{0};  // threads blocked in lock()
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
