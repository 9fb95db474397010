#pragma once
// A new thread that holds both ids of one that ended: Linux hands on the
// pthread_t (and std::thread::id) at once, and the kernel's thread id once
// the pid counter comes round to it, which a host that starts a thread per
// task reaches within seconds where pid_max is 32768. The tests need no
// wrap: they set the pid namespace's last id (/proc/sys/kernel/ns_last_pid,
// root only) to the id before the ended one, so the next thread made gets
// that id.

#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <thread>

namespace thread_id_reuse {

// Runs `body` on a new thread whose kernel id is `endedKernelId` (which must
// belong to a thread that has ended). False, with `body` not run, when the
// system refuses to set the last id (not root) or another task keeps taking
// the id first.
inline bool RunOnThreadWithKernelId(pid_t endedKernelId, const std::function<void()>& body) {
    constexpr int kTries = 50;
    for (int attempt = 0; attempt < kTries; ++attempt) {
        FILE* last = std::fopen("/proc/sys/kernel/ns_last_pid", "w");
        if (last == nullptr) return false;
        const bool written = std::fprintf(last, "%d", static_cast<int>(endedKernelId) - 1) > 0;
        if (std::fclose(last) != 0 || !written) return false;
        bool ran = false;
        std::thread([&] {
            if (gettid() != endedKernelId) return;
            ran = true;
            body();
        }).join();
        if (ran) return true;
    }
    return false;
}

inline const char* kRefused = "the pid namespace's last id could not be set (needs root)";

}  // namespace thread_id_reuse
