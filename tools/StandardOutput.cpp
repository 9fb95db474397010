#include "tools/StandardOutput.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tool_output {

int FinishStandardOutput(const char* tool, int status) {
    // A failed write sets the stream's error flag; what is still buffered
    // fails at the flush, which gives the reason.
    bool written = std::ferror(stdout) == 0;
    errno = 0;
    int failure = 0;
    if (std::fflush(stdout) != 0) {
        written = false;
        failure = errno;
    }
    if (std::fclose(stdout) != 0) {
        if (written || failure == 0) failure = errno;
        written = false;
    }
    if (written) return status;
    std::fprintf(stderr, "%s: cannot write standard output: %s\n", tool,
                 failure != 0 ? std::strerror(failure) : "a write failed");
    return status == 0 ? 1 : status;
}

}  // namespace tool_output
