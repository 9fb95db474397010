#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds everything and renders the demo.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build

# Our factory presets into the user's presets folder: only missing files are
# added, a file already there is never replaced.
if [ -x build/tools/voxtrel-factory ]; then
  build/tools/voxtrel-factory install build/factory/Factory
fi

if [ -x build/tools/voxtrel-render ]; then
  mkdir -p out
  build/tools/voxtrel-render --force -o out/demo.wav --seconds 8
  echo "Demo rendered to $(pwd)/out/demo.wav"
fi
