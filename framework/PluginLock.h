#pragma once
// The per-instance re-entrant lock of a plug-in object. The host's audio thread,
// its user-interface thread and its control thread all enter the plug-in; this
// one lock serialises them. It is re-entrant because the plug-in's own code
// calls back into locked operations (OnParamChange calls itself, file loads
// call it again) while an outer call still holds it.
//
// It meets the standard Lockable requirements, so std::lock_guard and
// std::unique_lock work with it.

#include <mutex>

class PluginLock {
  public:
    PluginLock() = default;
    PluginLock(const PluginLock&) = delete;
    PluginLock& operator=(const PluginLock&) = delete;

    void lock() { mMutex.lock(); }
    bool try_lock() { return mMutex.try_lock(); }
    void unlock() { mMutex.unlock(); }

  private:
    std::recursive_mutex mMutex;
};

using PluginLockGuard = std::lock_guard<PluginLock>;
