#include "framework/ThreadRoles.h"

#include <sched.h>

namespace {

// Not in every C library's headers: the Linux policy number.
constexpr int kSchedDeadline = 6;

}  // namespace

uint64_t ThreadRoles::ThreadSerial() {
    // Trivially destructible and constant-initialised: no destructor is
    // registered with the thread, so a host may unload the library while its
    // threads live on. 64 bits do not wrap in the life of a process.
    //
    // Initial-exec: the word sits in every thread's static TLS block, which
    // the C library fills in for the threads that live when the host loads
    // the library. The default model for a library (dynamic TLS) would
    // allocate the block on each thread's first touch, which a host's audio
    // thread made before the load meets in its first automated block, and
    // leaves ranges behind at unload that LeakSanitizer's scan trips over.
    // Eight bytes fit the static TLS the C library keeps spare for this.
    static std::atomic<uint64_t> sThreadsSeen{0};
    static thread_local uint64_t tSerial __attribute__((tls_model("initial-exec"))) = 0;
    if (tSerial == 0) tSerial = sThreadsSeen.fetch_add(1, std::memory_order_relaxed) + 1;
    return tSerial;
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
