#!/usr/bin/env bash
# Runs Ardour's VST 3 plug-in scanner (a real host's loader) on the built
# bundle and checks what it found: one instrument named "Voxtrel" by TulkAudio
# with the class id, MIDI input, two audio outputs, and no error or warning.
#
# Usage: ardour_scan.sh Voxtrel.vst3
# Exit 77 (skipped) when Ardour is not installed, unless VOXTREL_REQUIRE_HOST_SCAN
# is 1 (the test command sets it, so there a missing scanner fails).
set -uo pipefail

bundle=$1
skip=77
[ "${VOXTREL_REQUIRE_HOST_SCAN:-0}" = 1 ] && skip=1

scanner=""
if command -v dpkg >/dev/null 2>&1; then
  scanner=$(dpkg -L ardour 2>/dev/null | grep '/ardour-vst3-scanner$' | head -n 1)
fi
if [ -z "$scanner" ] || [ ! -x "$scanner" ]; then
  echo "Ardour's ardour-vst3-scanner is not installed (Debian package ardour)"
  exit $skip
fi
# The scanner links Ardour's private libraries, which live beside it.
libdir=$(dirname "$scanner")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The scanner writes its cache under the user's cache folder; keep it private.
output=$(HOME="$work" XDG_CACHE_HOME="$work/cache" XDG_CONFIG_HOME="$work/config" \
  LD_LIBRARY_PATH="$libdir${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" \
  timeout 120 "$scanner" --force --verbose "$bundle" 2>&1)
status=$?
echo "$output"

fail() {
  echo "FAILED: $*"
  exit 1
}
[ $status -eq 0 ] || fail "scanner exited with status $status"
if grep -qiE '\[(error|warning)\]' <<<"$output"; then
  fail "the scanner reported errors or warnings"
fi
count=$(grep -c '<VST3Info ' <<<"$output")
[ "$count" -eq 1 ] || fail "expected one plug-in, found $count"
info=$(grep '<VST3Info ' <<<"$output")
for field in 'uid="F2AEE70D00DE4F4E546C6B6154616334"' 'name="Voxtrel"' 'vendor="TulkAudio"' \
  'category="Instrument|Synth"' 'version="1.2.0"' 'n_outputs="2"' 'n_midi_inputs="1"' 'n_midi_outputs="0"'; do
  grep -qF "$field" <<<"$info" || fail "missing $field in: $info"
done
ls "$work"/cache/*/vst/*.v3i >/dev/null 2>&1 || fail "the scanner saved no cache entry"
echo "Ardour's scanner accepts the bundle"
