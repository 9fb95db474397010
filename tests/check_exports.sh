#!/usr/bin/env bash
# Checks that a plug-in library exports exactly the given entries, all of them
# functions, and no other symbol a host could bind to.
#
# Usage: check_exports.sh LIBRARY.so ENTRY...
set -euo pipefail
library=$1
shift
expected=$(printf '%s\n' "$@" | sort | tr '\n' ' ')
exported=$(nm -D --defined-only "$library" | awk '{print $NF}' | sort | tr '\n' ' ')
echo "exported: $exported"
if [ "$exported" != "$expected" ]; then
  echo "FAILED: expected exactly $expected"
  exit 1
fi
types=$(nm -D --defined-only "$library" | awk '{print $2}' | sort -u | tr '\n' ' ')
if [ "$types" != "T " ]; then
  echo "FAILED: the entries must be functions in the text section, found types: $types"
  exit 1
fi
