#pragma once
// A disk that fills up, for the save tests: `run` goes in a child process
// whose files may not grow beyond `bytes` (with SIGXFSZ ignored, a write past
// the limit fails with EFBIG, as on a full disk). Returns the child's exit
// status (what `run` returns), or -1 when it did not exit normally.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

template <typename Run>
int RunOnAFullDisk(rlim_t bytes, Run run) {
    const pid_t child = ::fork();
    if (child < 0) return -1;
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{bytes, bytes};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ::_exit(run());
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}
