#!/usr/bin/env bash
# Checks that the VST 3 module exports exactly its three entries,
# GetPluginFactory, ModuleEntry and ModuleExit, and no other symbol a host
# could bind to.
#
# Usage: check_exports.sh MODULE.so
set -euo pipefail
module=$1
exported=$(nm -D --defined-only "$module" | awk '{print $NF}' | sort | tr '\n' ' ')
echo "exported: $exported"
if [ "$exported" != "GetPluginFactory ModuleEntry ModuleExit " ]; then
  echo "FAILED: expected exactly GetPluginFactory, ModuleEntry and ModuleExit"
  exit 1
fi
types=$(nm -D --defined-only "$module" | awk '{print $2}' | sort -u | tr '\n' ' ')
if [ "$types" != "T " ]; then
  echo "FAILED: the entries must be functions in the text section, found types: $types"
  exit 1
fi
