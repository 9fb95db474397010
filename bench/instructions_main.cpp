// A plain driver for counting the kernel's instructions per frame under
// callgrind (bench/callgrind_kernel.sh runs it): renders one of the benchmark
// scenarios for a given number of frames after the same settling blocks as
// bench_kernel. Two runs of different lengths, subtracted, give the cost of the
// rendered frames alone, without start-up and set-up.
//
// Usage: kernel_instructions SCENARIO FRAMES [BLOCK]
//   SCENARIO: pattern (the held-note 16-step case, dry) or tube_delay (the
//   same with a tube in slot 1 and the tempo delay in slot 2).

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "KernelBench.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s pattern|tube_delay FRAMES [BLOCK]\n", argv[0]);
        return 2;
    }
    const bool withEffects = std::strcmp(argv[1], "tube_delay") == 0;
    if (!withEffects && std::strcmp(argv[1], "pattern") != 0) {
        std::fprintf(stderr, "unknown scenario %s\n", argv[1]);
        return 2;
    }
    const long frames = std::strtol(argv[2], nullptr, 10);
    const int32_t block = argc > 3 ? static_cast<int32_t>(std::strtol(argv[3], nullptr, 10)) : 1024;
    if (frames < 0 || block <= 0) return 2;

    KernelState* k = CreateKernel(kBenchSampleRate);
    if (k == nullptr) return 1;
    ConfigureRunningPattern(k);
    if (withEffects) ConfigureTubeAndDelay(k);
    std::vector<double> left(static_cast<size_t>(block)), right(static_cast<size_t>(block)),
        zeros(static_cast<size_t>(block));
    double* in[2] = {zeros.data(), zeros.data()};
    double* out[2] = {left.data(), right.data()};
    for (int i = 0; i < 20; ++i) RenderKernel(k, in, out, block);
    double sum = 0.0;
    for (long done = 0; done < frames;) {
        const int32_t n = static_cast<int32_t>(frames - done < block ? frames - done : block);
        RenderKernel(k, in, out, n);
        sum += left[0];
        done += n;
    }
    std::printf("%s %ld frames, first-sample sum %.17g\n", argv[1], frames, sum);
    DestroyKernel(k);
    return 0;
}
