#!/usr/bin/env bash
# Runs Ardour's VST 2.4 plug-in scanner (a real host's loader) on the built
# plug-in and checks what it found: one instrument named "Voxtrel" with MIDI
# input, two audio inputs and two outputs, and no error or warning.
#
# Usage: ardour_scan.sh PLUGIN.so
# Exit 77 (skipped) when Ardour is not installed, unless VOXTREL_REQUIRE_HOST_SCAN
# is 1 (the test command sets it, so there a missing scanner fails).
set -uo pipefail
source "$(dirname "$0")/../ardour_scanner.sh"

run_ardour_scanner ardour-vst-scanner "$1"
expect_one_record VST2Info 'name="Voxtrel"' 'creator="TulkAudio"' 'category="Instrument"' 'is_instrument="1"' \
  'n_inputs="2"' 'n_outputs="2"' 'n_midi_inputs="1"' 'n_midi_outputs="0"' \
  "id=\"$(( (0x54 << 24) | (0x61 << 16) | (0x63 << 8) | 0x34 ))\""
ls "$work"/cache/*/vst/*.v2i >/dev/null 2>&1 || fail "the scanner saved no cache entry"
echo "Ardour's scanner accepts the plug-in"
