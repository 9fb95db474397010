#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds everything and renders the demo.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build

if [ -x build/tools/voxtrel-render ]; then
  mkdir -p out
  build/tools/voxtrel-render --force -o out/demo.wav --seconds 8
  echo "Demo rendered to $(pwd)/out/demo.wav"
fi
