#!/usr/bin/env bash
# Plays the built plug-in in a real Ardour session, headless: Ardour's scanner
# caches the plug-in, ardour7-lua (Ardour's session tool, on its dummy
# backend) runs session.lua, which puts the plug-in on a MIDI track, writes
# notes into a region and bounces the track offline, then sets a parameter,
# bounces again and saves the session; a second ardour7-lua reopens the saved
# session and bounces once more. The first run also puts the plug-in on a
# second track, where Ardour chooses a library preset by its number
# (PresetSelector) with the editor closed, and bounces a held note.
# check_bounce then judges the four bounces: as played, with the parameter's
# sound, the same after the reopening, and the preset's sound (as loud as
# voxtrel-render plays the preset's file with the same note) with Ardour
# showing the preset's values. A third track holds the same note while an
# automation lane holds the preset's number in Play (Ardour sends it with
# every block): that bounce, too, must be as loud as voxtrel-render's, over
# the note and its last second. Last, a new session is exported three times
# in a row with Ardour's own export, which flushes the plug-in after each:
# check_bounce compares the three, which must hold the same sound. On failure
# it prints Ardour's output.
#
# Usage: ardour_session.sh KIND PLUGIN CHECKER FACTORY RENDER
#   KIND     LXVST (a VST 2.4 .so) or VST3 (a .vst3 bundle folder)
#   PLUGIN   the built plug-in
#   CHECKER  the built check_bounce program
#   FACTORY  the built factory library (the folder of its preset files)
#   RENDER   the built voxtrel-render program
# Exit 77 (skipped) when Ardour is not installed, unless VOXTREL_REQUIRE_HOST_SCAN
# is 1 (the test command sets it, so there a missing Ardour fails).
set -uo pipefail

kind=$1
plugin=$(realpath "$2")
checker=$3
factory=$(realpath "$4")
render=$5
here=$(cd "$(dirname "$0")" && pwd)
skip=77
[ "${VOXTREL_REQUIRE_HOST_SCAN:-0}" = 1 ] && skip=1

case "$kind" in
  LXVST) scanner_name=ardour-vst-scanner; path_var=LXVST_PATH ;;
  VST3) scanner_name=ardour-vst3-scanner; path_var=VST3_PATH ;;
  *) echo "unknown plug-in kind $kind (LXVST or VST3)"; exit 2 ;;
esac

scanner=""
if command -v dpkg >/dev/null 2>&1; then
  scanner=$(dpkg -L ardour 2>/dev/null | grep "/$scanner_name\$" | head -n 1)
fi
if [ -z "$scanner" ] || [ ! -x "$scanner" ] || ! command -v ardour7-lua >/dev/null 2>&1; then
  echo "Ardour's $scanner_name or ardour7-lua is not installed (Debian package ardour)"
  exit $skip
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
log=$work/ardour.log
fail() {
  echo "FAILED: $*"
  echo "---- Ardour's output"
  cat "$log"
  echo "----"
  exit 1
}

# Nothing of the user's Ardour set-up is read or changed.
export HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache
mkdir -p "$HOME" "$work/plugins"
# Ardour trusts a cache entry only when it is newer, in whole seconds, than
# the plug-in: the copy is dated back so a scan in the same second counts.
cp -r "$plugin" "$work/plugins/"
copy=$work/plugins/$(basename "$plugin")
find "$copy" -exec touch -d '-10 seconds' {} +
# The factory library where the plug-in looks for it: the presets folder
# under the documents folder (~/Documents without an XDG setting).
presets=$HOME/Documents/TulkAudio/Voxtrel/Presets
mkdir -p "$presets" && cp -r "$factory" "$presets/Factory"

echo "== $scanner_name $copy" >>"$log"
LD_LIBRARY_PATH="$(dirname "$scanner")${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" \
  timeout 120 "$scanner" --force --verbose "$copy" >>"$log" 2>&1
# The plug-in's name as the scanner cached it (the name attribute of its record).
name=$(grep -o '<VST[23]Info [^>]*>' "$log" | head -n 1 | sed -n 's/.*[[:space:]]name="\([^"]*\)".*/\1/p')
[ -n "$name" ] || fail "the scanner found no plug-in in $copy"

# The preset Ardour chooses by number, and the note the track holds (KEY:
# VELOCITY:START:END in seconds, as voxtrel-render takes it): key 48 for
# 6 s, long past the sound of the plug-in as new (no preset loaded), which
# dies away within 5 s.
preset_number=2
preset_file=$presets/Factory/"PTC - Acid Rain.voxtrelpreset"
preset_note=48:100:0.5:6.5
echo "== voxtrel-render $preset_file, note $preset_note" >>"$log"
"$render" -o "$work/preset.wav" --rate 48000 --seconds "${preset_note##*:}" --preset "$preset_file" \
  --note "$preset_note" >>"$log" 2>&1 || fail "voxtrel-render could not render $preset_file"

echo "== ardour7-lua session.lua ($kind $name)" >>"$log"
env "$path_var=$work/plugins" VOXTREL_PLUGIN_KIND="$kind" VOXTREL_PLUGIN_NAME="$name" \
  VOXTREL_SESSION_DIR="$work/session" VOXTREL_PLAN="$work/plan" \
  VOXTREL_PRESET_NUMBER="$preset_number" VOXTREL_PRESET_FILE="$preset_file" \
  VOXTREL_PRESET_NOTE="$preset_note" VOXTREL_PRESET_REFERENCE="$work/preset.wav" \
  timeout 180 ardour7-lua "$here/session.lua" >>"$log" 2>&1
status=$?
[ $status -eq 0 ] || fail "ardour7-lua exited with status $status"
grep -q '^bounced ' "$log" && [ -s "$work/plan" ] && [ -s "$work/plan.set" ] && [ -s "$work/plan.preset" ] &&
  [ -s "$work/plan.lane" ] ||
  fail "the session script did not finish its bounces"

echo "== ardour7-lua session.lua, the saved session reopened" >>"$log"
env "$path_var=$work/plugins" VOXTREL_PLUGIN_KIND="$kind" VOXTREL_PLUGIN_NAME="$name" \
  VOXTREL_SESSION_DIR="$work/session" VOXTREL_PLAN="$work/plan" VOXTREL_REOPEN=1 \
  timeout 180 ardour7-lua "$here/session.lua" >>"$log" 2>&1
status=$?
[ $status -eq 0 ] || fail "ardour7-lua exited with status $status on reopening the session"
[ -s "$work/plan.reopened" ] || fail "the reopened session was not bounced"

# Three exports in a row of a new session, with Ardour's own export and its
# flush of the plug-in after each. Ardour's export fails now and then
# headless, with or without a plug-in (heap corruption in its export code,
# which ends the run by a signal or fails a step of the script): a run that
# fails is tried again, a few times. The sound is judged by check_bounce.
mkdir -p "$XDG_CONFIG_HOME/ardour7/export"
cp "$here"/export/voxtrel-exports.* "$XDG_CONFIG_HOME/ardour7/export/"
for attempt in 1 2 3 4 5 6 7 8; do
  echo "== ardour7-lua session.lua, three exports (attempt $attempt)" >>"$log"
  rm -rf "$work/exports"
  env "$path_var=$work/plugins" VOXTREL_PLUGIN_KIND="$kind" VOXTREL_PLUGIN_NAME="$name" \
    VOXTREL_SESSION_DIR="$work/exports" VOXTREL_PLAN="$work/plan" VOXTREL_EXPORTS=1 \
    timeout 180 ardour7-lua "$here/session.lua" >>"$log" 2>&1
  status=$?
  [ $status -ne 0 ] || break
  echo "(the export run ended with status $status)" >>"$log"
done
[ $status -eq 0 ] || fail "ardour7-lua exited with status $status exporting the session"
[ -s "$work/plan.exports" ] || fail "the session was not exported three times"

grep -E "^(voxtrel-render:|peak |the track plays|the lane holds|Ardour (shows|does not show)|bounced |exported .* three)" "$log"
for plan in plan plan.set plan.reopened plan.preset plan.lane plan.exports; do
  echo "== $plan"
  "$checker" "$work/$plan"
  status=$?
  [ $status -eq 0 ] || fail "the bounce $plan does not sound as played (check_bounce status $status)"
done
echo "Ardour played the $kind plug-in $name as written, with the parameter it set, again after reopening," \
  "with the preset it chose by number, with a lane holding that number, and the same in three exports"
