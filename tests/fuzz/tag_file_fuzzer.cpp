// libFuzzer target for the tag file readers (the same check as the bounded
// run in ctest). Built with -DVOXTREL_LIBFUZZER=ON and clang; run for a
// bounded time, for example:
//   build-fuzz/tests/tag_file_fuzzer -max_total_time=60

#include "presets/TagFileFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!CheckTagFileText(data, size)) std::abort();
    return 0;
}
