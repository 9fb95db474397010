#!/usr/bin/env bash
# Checks that the plug-in library exports exactly its two entries,
# VSTPluginMain and main, and no other symbol a host could bind to.
#
# Usage: check_exports.sh PLUGIN.so
set -euo pipefail
plugin=$1
exported=$(nm -D --defined-only "$plugin" | awk '{print $NF}' | sort | tr '\n' ' ')
echo "exported: $exported"
if [ "$exported" != "VSTPluginMain main " ]; then
  echo "FAILED: expected exactly VSTPluginMain and main"
  exit 1
fi
types=$(nm -D --defined-only "$plugin" | awk '{print $2}' | sort -u | tr '\n' ' ')
if [ "$types" != "T " ]; then
  echo "FAILED: the entries must be functions in the text section, found types: $types"
  exit 1
fi
