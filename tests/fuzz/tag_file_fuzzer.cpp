// libFuzzer target for the tag file readers (the same check as the bounded
// run in ctest). Built with clang in a build of its own (the README says how:
// -DVOXTREL_LIBFUZZER=ON, target tag_file_fuzzer); run for a bounded time on
// the factory presets a plain build generates, with an empty folder first,
// where libFuzzer keeps the inputs it finds (it adds files to the first
// folder it is given):
//   mkdir -p build-fuzz/corpus
//   build-fuzz/tests/tag_file_fuzzer -max_total_time=60 build-fuzz/corpus build/factory/Factory

#include "presets/TagFileFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!CheckTagFileText(data, size)) std::abort();
    return 0;
}
