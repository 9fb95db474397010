#pragma once
// A test thread that runs as a host's audio thread may: with SCHED_FIFO, and
// back at the normal policy afterwards. Setting SCHED_FIFO needs root or
// CAP_SYS_NICE; the tests skip, saying so, where it is refused.

#include <pthread.h>
#include <sched.h>

namespace realtime_policy {

inline constexpr int kPriority = 10;  // SCHED_FIFO, as an audio thread may run
inline constexpr const char* kRefused = "SCHED_FIFO refused (needs root or CAP_SYS_NICE)";

// True when this thread now runs with SCHED_FIFO.
inline bool MakeThisThreadRealtime() {
    sched_param param{};
    param.sched_priority = kPriority;
    return pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
}

inline void MakeThisThreadNormal() {
    sched_param normal{};
    pthread_setschedparam(pthread_self(), SCHED_OTHER, &normal);
}

}  // namespace realtime_policy
