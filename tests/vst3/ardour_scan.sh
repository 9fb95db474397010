#!/usr/bin/env bash
# Runs Ardour's VST 3 plug-in scanner (a real host's loader) on the built
# bundle and checks what it found: one instrument named "Voxtrel" by TulkAudio
# with the class id, MIDI input, two audio outputs, and no error or warning.
#
# Usage: ardour_scan.sh Voxtrel.vst3
# Exit 77 (skipped) when Ardour is not installed, unless VOXTREL_REQUIRE_HOST_SCAN
# is 1 (the test command sets it, so there a missing scanner fails).
set -uo pipefail
source "$(dirname "$0")/../ardour_scanner.sh"

run_ardour_scanner ardour-vst3-scanner "$1"
expect_one_record VST3Info 'uid="F2AEE70D00DE4F4E546C6B6154616334"' 'name="Voxtrel"' 'vendor="TulkAudio"' \
  'category="Instrument|Synth"' 'version="1.2.0"' 'n_outputs="2"' 'n_midi_inputs="1"' 'n_midi_outputs="0"'
ls "$work"/cache/*/vst/*.v3i >/dev/null 2>&1 || fail "the scanner saved no cache entry"
echo "Ardour's scanner accepts the bundle"
