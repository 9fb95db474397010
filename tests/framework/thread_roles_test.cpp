// The thread roles and the close gate on their own: which threads may wait
// for file work, and a close that lets no new call into the host start and
// waits for the one in flight and for every call from the host.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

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
