#include "framework/ThreadRoles.h"

namespace {

// What this thread is inside for one gate (the innermost such gate; a host
// that calls another instance from a callback nests gates), so that a close
// waits for other threads only, never for its own.
struct ThreadInside {
    const CloseGate* gate = nullptr;
    int depth = 0;
};
thread_local ThreadInside tInHostCall;
thread_local ThreadInside tInHostEntry;

int OwnDepth(const ThreadInside& inside, const CloseGate* gate) {
    return inside.gate == gate ? inside.depth : 0;
}

void Enter(ThreadInside& inside, const CloseGate* gate, const CloseGate*& outerGate, int& outerDepth) {
    outerGate = inside.gate;
    outerDepth = inside.depth;
    inside.depth = inside.gate == gate ? inside.depth + 1 : 1;
    inside.gate = gate;
}

void Leave(ThreadInside& inside, const CloseGate* outerGate, int outerDepth) {
    inside.gate = outerGate;
    inside.depth = outerDepth;
}

}  // namespace

// Counted first, then checked; the close sets its flag first, then waits for
// the count (both sequentially consistent): either the call sees the close
// and is not made, or the close sees the call and waits for it.
CloseGate::HostCall::HostCall(CloseGate& gate) : mGate(gate) {
    mGate.mCallsInFlight.fetch_add(1, std::memory_order_seq_cst);
    mOpen = !mGate.mClosing.load(std::memory_order_seq_cst);
    Enter(tInHostCall, &mGate, mOuterGate, mOuterDepth);
}

CloseGate::HostCall::~HostCall() {
    Leave(tInHostCall, mOuterGate, mOuterDepth);
    mGate.mCallsInFlight.fetch_sub(1, std::memory_order_seq_cst);
}

CloseGate::HostEntry::HostEntry(CloseGate& gate) : mGate(gate) {
    mGate.mEntriesInside.fetch_add(1, std::memory_order_seq_cst);
    Enter(tInHostEntry, &mGate, mOuterGate, mOuterDepth);
}

CloseGate::HostEntry::~HostEntry() {
    Leave(tInHostEntry, mOuterGate, mOuterDepth);
    // The entry's last touch of the instance: from here it may be deleted.
    mGate.mEntriesInside.fetch_sub(1, std::memory_order_release);
}

void CloseGate::BeginClose() {
    mClosing.store(true, std::memory_order_seq_cst);
    const int own = OwnDepth(tInHostCall, this);
    while (mCallsInFlight.load(std::memory_order_seq_cst) > own) std::this_thread::yield();
}

void CloseGate::WaitForHostEntries() const {
    const int own = OwnDepth(tInHostEntry, this);
    while (mEntriesInside.load(std::memory_order_acquire) > own) std::this_thread::yield();
}
