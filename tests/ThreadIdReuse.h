#pragma once
// A new thread that holds both ids of one that ended: Linux hands on the
// pthread_t (and std::thread::id) at once, and the kernel's thread id once
// the pid counter comes round to it, which a host that starts a thread per
// task reaches within seconds where pid_max is 32768. The tests need no
// wrap: they set the pid namespace's last id (/proc/sys/kernel/ns_last_pid,
// root only) to the id before the one wanted, so the next thread made gets
// it. The id is a free one picked at random in the upper half of the range,
// away from the ids other programs (and other tests doing the same) take.

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <thread>

namespace thread_id_reuse {

inline const char* kRefused = "the pid namespace's last id could not be set (needs root)";

// Runs `body` on a new thread whose kernel id is `kernelId`, which no task
// holds. False, with `body` not run, when the system refuses to set the last
// id or other tasks keep taking the id first.
inline bool RunOnThreadWithKernelId(pid_t kernelId, const std::function<void()>& body, int tries = 20) {
    for (int attempt = 0; attempt < tries; ++attempt) {
        FILE* last = std::fopen("/proc/sys/kernel/ns_last_pid", "w");
        if (last == nullptr) return false;
        const bool written = std::fprintf(last, "%d", static_cast<int>(kernelId) - 1) > 0;
        if (std::fclose(last) != 0 || !written) return false;
        bool ran = false;
        std::thread([&] {
            if (gettid() != kernelId) return;
            ran = true;
            body();
        }).join();
        if (ran) return true;
    }
    return false;
}

// Runs `first` on a new thread, then, once it has ended, `second` on
// another that gets its kernel id (and, as Linux hands on an ended thread's
// at once, its pthread_t). False when the system would not hand on the
// kernel id; `first` may have run then.
inline bool RunTwoThreadsWithOneKernelId(const std::function<void()>& first,
                                         const std::function<void()>& second) {
    long pidMax = 32768;
    if (FILE* f = std::fopen("/proc/sys/kernel/pid_max", "r")) {
        if (std::fscanf(f, "%ld", &pidMax) != 1) pidMax = 32768;
        std::fclose(f);
    }
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<long> upperHalf(pidMax / 2, pidMax - 2);
    for (int attempt = 0; attempt < 20; ++attempt) {
        const auto id = static_cast<pid_t>(upperHalf(random));
        struct stat info {};
        if (stat(("/proc/" + std::to_string(id)).c_str(), &info) == 0) continue;  // a task holds it
        if (!RunOnThreadWithKernelId(id, first, 3)) continue;
        return RunOnThreadWithKernelId(id, second);
    }
    return false;
}

}  // namespace thread_id_reuse
