#!/usr/bin/env bash
# Builds and runs the whole test suite twice: once plain (optimised, warnings
# as errors) and once with AddressSanitizer and UndefinedBehaviorSanitizer;
# then, under ThreadSanitizer, only the tests that run the plug-in's threads
# (the selection is in tests/CMakeLists.txt).
set -euo pipefail
cd "$(dirname "$0")/.."

# Ardour brings a real host's VST 2.4 and VST 3 plug-in scanners and its headless session
# tool (ardour7-lua), which the suite runs on
# the built plug-in; plain builds do not need it. exfat-fuse and exfatprogs
# bring a file system without hard links for the tools' outputs.
scripts/install-deps.sh ardour exfat-fuse exfatprogs
jobs=$(nproc)
# Here the host scan must run: a missing scanner fails instead of skipping.
export VOXTREL_REQUIRE_HOST_SCAN=1

# run_suite BUILD_DIR TARGET CMAKE_ARGS...: builds TARGET, runs every test.
run_suite() {
  local dir=$1 target=$2; shift 2
  cmake -S . -B "$dir" -G Ninja -DVOXTREL_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j "$jobs" --target "$target"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs"
}

echo "== plain build"
run_suite build-test/plain all -DCMAKE_BUILD_TYPE=Release
echo "== sanitized build (ASan + UBSan)"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  LSAN_OPTIONS=suppressions=$(pwd)/tests/lsan.supp:print_suppressions=0 \
  run_suite build-test/sanitized all -DCMAKE_BUILD_TYPE=Debug -DVOXTREL_SANITIZE=ON -DVOXTREL_BUILD_BENCH=OFF
echo "== thread sanitizer build (the tests of the plug-in's threads)"
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  run_suite build-test/tsan voxtrel_tsan_tests -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVOXTREL_TSAN=ON \
  -DVOXTREL_BUILD_BENCH=OFF
