#!/usr/bin/env bash
# Instructions per rendered frame of the kernel under callgrind, for the
# running pattern dry and with a tube and the tempo delay. Not part of CI: run
# it by hand to repeat the measurement.
#
# Usage: bench/callgrind_kernel.sh [BUILD_DIR ...]
#   Each BUILD_DIR is a Release build holding bench/kernel_instructions
#   (default: build). Several directories, e.g. one of another branch, are
#   measured in one run, side by side.
#
# Each scenario is rendered twice, for SHORT and LONG frames after the same
# settling blocks; the difference of the two instruction totals divided by
# the difference of the frames is the cost of a frame alone.
set -euo pipefail
cd "$(dirname "$0")/.."

short=${SHORT_FRAMES:-44100}
long=${LONG_FRAMES:-220500}
block=${BLOCK_FRAMES:-1024}
[ $# -gt 0 ] || set -- build
command -v valgrind >/dev/null || { echo "valgrind is not installed" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

total_instructions() {  # binary scenario frames
  valgrind --tool=callgrind --callgrind-out-file="$work/out" "$1" "$2" "$3" "$block" >/dev/null 2>&1
  sed -n 's/^summary: *\([0-9]*\).*/\1/p' "$work/out"
}

printf '%-40s %-12s %s\n' build scenario instructions/frame
for dir in "$@"; do
  binary=$dir/bench/kernel_instructions
  [ -x "$binary" ] || { echo "$binary not found (build the kernel_instructions target)" >&2; exit 1; }
  for scenario in pattern tube_delay; do
    a=$(total_instructions "$binary" "$scenario" "$short")
    b=$(total_instructions "$binary" "$scenario" "$long")
    printf '%-40s %-12s %.1f\n' "$dir" "$scenario" "$(echo "($b - $a) / ($long - $short)" | bc -l)"
  done
done
