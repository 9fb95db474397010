#!/usr/bin/env bash
# Checks that a plug-in library keeps its thread-local data in the static TLS
# block only (the initial-exec model): it calls no __tls_get_addr. Dynamic TLS
# would be allocated at each host thread's first touch, an audio thread's
# among them, and outlives the library in the host's threads.
#
# Usage: check_static_tls.sh LIBRARY.so
set -euo pipefail
library=$1
imports=$(nm -D --undefined-only "$library")
if grep -qw __tls_get_addr <<<"$imports"; then
  echo "FAILED: $library calls __tls_get_addr: some thread_local of its own is not initial-exec"
  exit 1
fi
echo "no dynamic TLS in $library"
