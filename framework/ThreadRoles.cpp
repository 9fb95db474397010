#include "framework/ThreadRoles.h"

#include <sched.h>
#include <unistd.h>

namespace {

// Not in every C library's headers: the Linux policy number.
constexpr int kSchedDeadline = 6;

}  // namespace

void ThreadRoles::Role::NoteThisThread() {
    // The old kernel id goes first: a reader that sees the new handle with
    // an id not yet written takes the thread for none, never the wrong one.
    mKernelId.store(0, std::memory_order_relaxed);
    mHandle.store(std::this_thread::get_id(), std::memory_order_relaxed);
    mKernelId.store(gettid(), std::memory_order_relaxed);
}

bool ThreadRoles::Role::IsThisThread() const {
    // A different pthread_t is a different thread; the same may be a new
    // thread that got an ended one's, which only the kernel id tells.
    if (mHandle.load(std::memory_order_relaxed) != std::this_thread::get_id()) return false;
    return mKernelId.load(std::memory_order_relaxed) == gettid();
}

bool ThreadRoles::IsRealtimeThread() {
    const int policy = sched_getscheduler(0) & ~SCHED_RESET_ON_FORK;
    return policy == SCHED_FIFO || policy == SCHED_RR || policy == kSchedDeadline;
}

// Counted first, then checked; the close sets its flag first, then waits for
// the count (both sequentially consistent): either the call sees the close
// and is not made, or the close sees the call and waits for it.
CloseGate::HostCall::HostCall(CloseGate& gate) : mGate(gate) {
    mGate.mCallsInFlight.fetch_add(1, std::memory_order_seq_cst);
    mOpen = !mGate.mClosing.load(std::memory_order_seq_cst);
}

CloseGate::HostCall::~HostCall() { mGate.mCallsInFlight.fetch_sub(1, std::memory_order_seq_cst); }

CloseGate::HostEntry::HostEntry(CloseGate& gate) : mGate(gate) {
    mGate.mEntriesInside.fetch_add(1, std::memory_order_seq_cst);
}

CloseGate::HostEntry::~HostEntry() {
    // The entry's last touch of the instance: from here it may be deleted.
    mGate.mEntriesInside.fetch_sub(1, std::memory_order_release);
}

void CloseGate::BeginClose() {
    mClosing.store(true, std::memory_order_seq_cst);
    while (mCallsInFlight.load(std::memory_order_seq_cst) != 0) std::this_thread::yield();
}

void CloseGate::WaitForHostEntries() const {
    while (mEntriesInside.load(std::memory_order_acquire) != 0) std::this_thread::yield();
}
