#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "framework/PluginLock.h"

namespace {

using Body = std::function<void()>;

// The ways a thread takes the lock, each holding it while `body` runs.
struct Way {
    const char* name;
    void (*holdDuring)(PluginLock&, const Body&);
};
const Way kWays[] = {
    {"lock",
     [](PluginLock& l, const Body& body) {
         l.lock();
         body();
         l.unlock();
     }},
    {"try_lock",
     [](PluginLock& l, const Body& body) {
         ASSERT_TRUE(l.try_lock());
         body();
         l.unlock();
     }},
    {"PluginLockGuard",
     [](PluginLock& l, const Body& body) {
         PluginLockGuard guard(l);
         body();
     }},
    {"PluginLockAfterWaitersGuard",
     [](PluginLock& l, const Body& body) {
         PluginLockAfterWaitersGuard guard(l);
         body();
     }},
};

// Whether another thread can take the lock now (it gives it back at once),
// and whether that thread is told it holds it before trying.
struct OtherThread {
    bool took = false;
    bool toldItHolds = true;
};
OtherThread TryFromAnotherThread(PluginLock& lock) {
    OtherThread other;
    std::thread([&] {
        other.toldItHolds = lock.IsHeldByThisThread();
        other.took = lock.try_lock();
        if (other.took) lock.unlock();
    }).join();
    return other;
}

// Every way inside every way: the holder takes it again, and keeps it, told
// so, until its outermost release.
TEST(PluginLock, ReentersThroughEveryWayAndKeepsOutOtherThreadsUntilTheOutermostRelease) {
    for (const Way& outer : kWays) {
        for (const Way& inner : kWays) {
            SCOPED_TRACE(std::string(outer.name) + " then " + inner.name);
            PluginLock lock;
            outer.holdDuring(lock, [&] {
                inner.holdDuring(lock, [&] { EXPECT_TRUE(lock.IsHeldByThisThread()); });
                EXPECT_TRUE(lock.IsHeldByThisThread());
                const OtherThread other = TryFromAnotherThread(lock);
                EXPECT_FALSE(other.took);
                EXPECT_FALSE(other.toldItHolds);
            });
            EXPECT_FALSE(lock.IsHeldByThisThread());
            EXPECT_TRUE(TryFromAnotherThread(lock).took);
        }
    }
}

TEST(PluginLock, IsAPriorityInheritingMutexAtTheLocksAddress) {
    PluginLock lock;
    EXPECT_TRUE(lock.InheritsPriority());
    // Tools that watch pthread_mutex_lock find the lock by the mutex's address.
    EXPECT_EQ(static_cast<void*>(&lock), static_cast<void*>(lock.native_handle()));
}

// The calling thread's scheduling priority as the kernel applies it now,
// boosts included (/proc's priority field: 20 + nice for a normal thread,
// -1 - priority for a real-time one).
int EffectivePriority() {
    std::ifstream in("/proc/thread-self/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));  // from field 3, the state
    std::string field;
    for (int i = 3; i <= 18; ++i) fields >> field;  // ends on field 18
    return std::stoi(field);
}

constexpr int kWaiterPriority = 10;  // SCHED_FIFO

// A normal-priority holder runs at the real-time waiter's priority until it
// gives the lock back.
TEST(PluginLock, AHolderARealTimeThreadWaitsForRunsAtItsPriority) {
    PluginLock lock;
    lock.lock();
    const int ownPriority = EffectivePriority();
    std::atomic<int> refused{-1};  // the waiter's pthread_setschedparam answer
    std::thread waiter([&] {
        sched_param param{};
        param.sched_priority = kWaiterPriority;
        refused.store(pthread_setschedparam(pthread_self(), SCHED_FIFO, &param));
        if (refused.load() != 0) return;
        PluginLockGuard guard(lock);
    });
    while (refused.load() < 0) std::this_thread::yield();
    if (refused.load() != 0) {
        lock.unlock();
        waiter.join();
        GTEST_SKIP() << "SCHED_FIFO refused (needs root or CAP_SYS_NICE)";
    }
    const int boosted = -1 - kWaiterPriority;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int priority = ownPriority;
    while (priority != boosted && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        priority = EffectivePriority();
    }
    EXPECT_EQ(priority, boosted) << "not boosted from " << ownPriority;
    lock.unlock();
    waiter.join();
    EXPECT_EQ(EffectivePriority(), ownPriority);
}

// The policy set by sched_setscheduler, after glibc has noted the thread's
// policy once (it then misses the change): only the real-time ones count,
// also with the flag rtkit sets.
TEST(PluginLock, TellsARealTimeThreadByThePolicyTheKernelHasNow) {
    struct Case {
        const char* name;
        int policy;
        int priority;
        bool realTime;
    };
    const Case cases[] = {
        {"SCHED_OTHER", SCHED_OTHER, 0, false},
        {"SCHED_BATCH", SCHED_BATCH, 0, false},
        {"SCHED_FIFO", SCHED_FIFO, kWaiterPriority, true},
        {"SCHED_RR with SCHED_RESET_ON_FORK", SCHED_RR | SCHED_RESET_ON_FORK, kWaiterPriority, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int error = 0;
        bool realTime = !c.realTime;
        std::thread([&] {
            int policy = 0;
            sched_param param{};
            pthread_getschedparam(pthread_self(), &policy, &param);
            param.sched_priority = c.priority;
            if (sched_setscheduler(0, c.policy, &param) != 0) {
                error = errno;
                return;
            }
            realTime = PluginLock::IsRealTimeThread();
        }).join();
        if (error == EPERM) continue;  // real-time policies need root or CAP_SYS_NICE
        ASSERT_EQ(error, 0);
        EXPECT_EQ(realTime, c.realTime);
    }
}

}  // namespace
