// The thread roles and the close gate on their own: which threads may wait
// for file work, and a close that lets no new call into the host start and
// waits for the one in flight and for every call from the host.

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "RealtimePolicy.h"
#include "ThreadIdReuse.h"
#include "framework/ThreadRoles.h"

namespace {

void WaitFor(const std::atomic<bool>& flag) {
    while (!flag.load()) std::this_thread::sleep_for(std::chrono::microseconds(100));
}

bool MayWaitOn(const std::function<void()>& before, const ThreadRoles& roles) {
    bool mayWait = true;
    std::thread([&] {
        if (before) before();
        mayWait = roles.MayWaitHere();
    }).join();
    return mayWait;
}

}  // namespace

TEST(ThreadRoles, OnlyTheMainThreadAndTheEditorsMayWait) {
    ThreadRoles roles;  // built here: this is the main thread until one is named
    EXPECT_TRUE(roles.MayWaitHere());
    EXPECT_TRUE(roles.IsMainThread());
    EXPECT_FALSE(MayWaitOn(nullptr, roles)) << "any other thread";
    EXPECT_TRUE(MayWaitOn([&] { roles.NoteEditorThread(); }, roles)) << "the editor's";
    EXPECT_TRUE(MayWaitOn([&] { roles.NoteMainThread(); }, roles)) << "a main thread named";
    EXPECT_FALSE(roles.IsMainThread()) << "the building thread, once another is named";
}

// A role ends with its thread: a new thread that got an ended main or
// editor thread's pthread_t (Linux hands it on at once), or that and its
// kernel id too (handed on once the pid counter wraps), has neither role;
// nor has any of a few threads started after it.
TEST(ThreadRoles, ARoleEndsWithItsThreadWhateverIdsTheNextThreadsGet) {
    enum class Reuse { kPthread, kPthreadAndKernelId };
    for (const bool editor : {false, true}) {
        for (const Reuse reuse : {Reuse::kPthread, Reuse::kPthreadAndKernelId}) {
            SCOPED_TRACE(std::string(editor ? "editor" : "main") +
                         (reuse == Reuse::kPthread ? ", same pthread_t" : ", same pthread_t and kernel id"));
            ThreadRoles roles;
            std::thread::id endedId;
            const auto role = [&] {
                editor ? roles.NoteEditorThread() : roles.NoteMainThread();
                endedId = std::this_thread::get_id();
            };
            bool sameId = false, mayWait = true, isMain = true;
            const auto check = [&] {
                sameId = std::this_thread::get_id() == endedId;
                mayWait = roles.MayWaitHere();
                isMain = roles.IsMainThread();
            };
            if (reuse == Reuse::kPthread) {
                std::thread(role).join();
                std::thread(check).join();
            } else if (!thread_id_reuse::RunTwoThreadsWithOneKernelId(role, check)) {
                GTEST_SKIP() << thread_id_reuse::kRefused;
            }
            ASSERT_TRUE(sameId) << "the new thread did not get the ended thread's pthread_t";
            EXPECT_FALSE(mayWait);
            EXPECT_FALSE(isMain);
            for (int i = 0; i < 8; ++i)
                EXPECT_FALSE(MayWaitOn(nullptr, roles)) << "thread " << i << " after it";
        }
    }
}

// A main thread running with a real-time policy may not wait, and keeps
// its role.
TEST(ThreadRoles, ARealtimeMainThreadMayNotWait) {
    ThreadRoles roles;
    if (!realtime_policy::MakeThisThreadRealtime()) GTEST_SKIP() << realtime_policy::kRefused;
    const bool mayWait = roles.MayWaitHere(), isMain = roles.IsMainThread();
    realtime_policy::MakeThisThreadNormal();
    EXPECT_FALSE(mayWait) << "a real-time main thread";
    EXPECT_TRUE(isMain) << "its role stays";
    EXPECT_TRUE(roles.MayWaitHere()) << "back at normal priority";
}

// The plug-in's thread is inside a call into the host when the close begins:
// the close returns after that call, and no call starts from then on.
TEST(CloseGate, NoCallStartsOnceCloseBeginsAndCloseWaitsForTheOneInFlight) {
    CloseGate gate;
    std::atomic<bool> inCall{false}, goOn{false}, closing{false};
    std::atomic<int> order{0};
    int callEnded = 0, closeEnded = 0;
    std::thread plugin([&] {
        CloseGate::HostCall call(gate);
        EXPECT_TRUE(call);
        inCall.store(true);
        WaitFor(goOn);
        callEnded = order.fetch_add(1) + 1;
    });
    WaitFor(inCall);
    std::thread closer([&] {
        closing.store(true);
        gate.BeginClose();
        closeEnded = order.fetch_add(1) + 1;
    });
    WaitFor(closing);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    goOn.store(true);
    plugin.join();
    closer.join();
    EXPECT_EQ(callEnded, 1);
    EXPECT_EQ(closeEnded, 2);
    CloseGate::HostCall late(gate);
    EXPECT_FALSE(late) << "a call after the close began";
    EXPECT_TRUE(gate.IsClosing());
}

// A close waits for a call of the host still inside, to its end.
TEST(CloseGate, CloseWaitsForACallOfTheHostStillInside) {
    CloseGate gate;
    gate.BeginClose();
    std::atomic<bool> inside{false}, goOn{false};
    std::atomic<int> order{0};
    int entryEnded = 0;
    std::thread host([&] {
        CloseGate::HostEntry entry(gate);
        inside.store(true);
        WaitFor(goOn);
        entryEnded = order.fetch_add(1) + 1;
    });
    WaitFor(inside);
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        goOn.store(true);
    });
    gate.WaitForHostEntries();
    const int waitEnded = order.fetch_add(1) + 1;
    host.join();
    release.join();
    EXPECT_EQ(entryEnded, 1);
    EXPECT_EQ(waitEnded, 2);
}
