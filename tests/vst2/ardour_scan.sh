#!/usr/bin/env bash
# Runs Ardour's VST 2.4 plug-in scanner (a real host's loader) on the built
# plug-in and checks what it found: one instrument named "Voxtrel" with MIDI
# input, two audio inputs and two outputs, and no error or warning.
#
# Usage: ardour_scan.sh PLUGIN.so
# Exit 77 (skipped) when Ardour is not installed, unless VOXTREL_REQUIRE_HOST_SCAN
# is 1 (the test command sets it, so there a missing scanner fails).
set -uo pipefail

plugin=$1
skip=77
[ "${VOXTREL_REQUIRE_HOST_SCAN:-0}" = 1 ] && skip=1

scanner=""
if command -v dpkg >/dev/null 2>&1; then
  scanner=$(dpkg -L ardour 2>/dev/null | grep '/ardour-vst-scanner$' | head -n 1)
fi
if [ -z "$scanner" ] || [ ! -x "$scanner" ]; then
  echo "Ardour's ardour-vst-scanner is not installed (Debian package ardour)"
  exit $skip
fi
# The scanner links Ardour's private libraries, which live beside it.
libdir=$(dirname "$scanner")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The scanner writes its cache under the user's cache folder; keep it private.
output=$(HOME="$work" XDG_CACHE_HOME="$work/cache" XDG_CONFIG_HOME="$work/config" \
  LD_LIBRARY_PATH="$libdir${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" \
  timeout 120 "$scanner" --force --verbose "$plugin" 2>&1)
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
count=$(grep -c '<VST2Info ' <<<"$output")
[ "$count" -eq 1 ] || fail "expected one plug-in, found $count"
info=$(grep '<VST2Info ' <<<"$output")
for field in 'name="Voxtrel"' 'creator="TulkAudio"' 'category="Instrument"' 'is_instrument="1"' \
  'n_inputs="2"' 'n_outputs="2"' 'n_midi_inputs="1"' 'n_midi_outputs="0"' \
  "id=\"$(( (0x54 << 24) | (0x61 << 16) | (0x63 << 8) | 0x34 ))\""; do
  grep -qF "$field" <<<"$info" || fail "missing $field in: $info"
done
ls "$work"/cache/*/vst/*.v2i >/dev/null 2>&1 || fail "the scanner saved no cache entry"
echo "Ardour's scanner accepts the plug-in"
