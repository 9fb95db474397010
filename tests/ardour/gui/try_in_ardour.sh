#!/usr/bin/env bash
# Tries Voxtrel in Ardour 7.3's real GUI, as a user would, and writes down what
# happened: a manual tool for before/after checks, not part of the test suite.
#
# Usage:
#   tests/ardour/gui/try_in_ardour.sh BUILD_DIR [OUT_DIR] [KIND...]
#     BUILD_DIR  a build folder (holds vst3/Voxtrel.vst3, vst2/Voxtrel.so,
#                tools/voxtrel-factory and factory/Factory)
#     OUT_DIR    where the results go (default: a new folder under /tmp)
#     KIND       VST3 and/or LXVST (VST 2.4); default both
#   VOXTREL_PRESSES=N  presses of ▶ (default 3) before the one press of ◀
#   VOXTREL_TRY_SCREEN=WxH  the display's screen (default 2560x1600); on one
#                      smaller than 2048x1200 the VST 3 editor is 1000 x 530
#   Needs: ardour (7.3, Debian), xvfb, openbox, xdotool, x11-utils (xwininfo),
#   strace, imagemagick (import, convert), zenity.
#
# Everything runs in a throwaway HOME and XDG folders on a private Xvfb display
# (2560x1600, or VOXTREL_TRY_SCREEN) with openbox; nothing of the user's set-up
# is read or changed, VOXTREL_EDITOR_SIZE neither.
# For each kind it
#   1. installs the factory presets into the throwaway documents folder, copies
#      the plug-in aside (dated back: Ardour trusts a cache entry only when it
#      is newer, in whole seconds, than the plug-in) and runs Ardour's scanner;
#   2. makes a session with Voxtrel on a MIDI track (ardour7-lua, new_session.lua),
#      opens it in the GUI, chooses "None (Dummy)" in the engine dialog, shows
#      the mixer (Alt+M) and double-clicks the plug-in in the strip;
#   3. with `strace -f` attached to Ardour for each step: presses ▶ three times
#      and ◀ once (each press held 100 ms), chooses "KEY - Bitcrushed Lead" in
#      the preset-name menu, LOADs "KEY - Big Round Bass" through the file
#      dialog (zenity; the path is typed), SAVEs "Tried in Ardour KIND" into the
#      User folder the same way, and chooses "Chorus" in the menu of effect
#      slot 1. Before each of these the session is saved (Ctrl+S), so the
#      title's '*' after it tells whether Ardour saw a change;
#   4. quits with Ctrl+Q after the effect choice without saving first: Ardour
#      asks only when it thinks the session changed (the script then answers
#      "Save and quit"), else it quits and the choice is lost; then reopens the
#      session in the GUI and photographs the editor, and reads back with
#      ardour7-lua the values Ardour restores (read_state.lua);
#   5. in the reopened session chooses "Flanger" for slot 1, saves with Ctrl+S,
#      quits and reads the values back again: an explicit save keeps it?
#
# OUT_DIR/summary.txt holds the figures (a FIGURES block per kind at the end
# of its part, for comparing runs): per step the preset files opened, by
# which thread (its name from /proc/PID/task/TID/comm: "ArdourGUI" is the GUI
# thread, "LXVSTEventLoop" the VST 2.4 editor's, "RT-*" the audio threads),
# the window title after it, and the answers to the quit and reopen checks.
# OUT_DIR/KIND-*.png are the screenshots (*-bar.png: the preset bar alone),
# KIND-*.strace the raw traces, KIND-ardour*.log Ardour's output.
#
# Ardour quirks met: the engine dialog shows on the first start even with one
# usable backend (the config only un-hides "None (Dummy)"); later starts with
# the same config start the engine by themselves and reopen the plug-in window
# that was open at the last save. Once the GUI has saved its config, Ardour
# takes the plug-in paths from it, not from LXVST_PATH/VST3_PATH (so each kind
# gets a fresh config). A plug-in scanned through a relative path is cached
# under another key and not found. luasession fails with "Port already
# exists" when the plug-in is made before the track.
# If a step cannot be automated on some machine (the strip's place differs,
# the dialog does not come), the script says so and keeps the screenshot:
# that step is then to be done by hand (x11vnc on the display helps).
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=$(realpath "${1:?usage: try_in_ardour.sh BUILD_DIR [OUT_DIR] [KIND...]}")
case "${2:-}" in VST3 | LXVST) echo "give OUT_DIR before the kinds"; exit 2 ;; esac
out=${2:-$(mktemp -d /tmp/voxtrel-ardour-gui.XXXXXX)}
shift $(($# >= 2 ? 2 : 1))
kinds=("$@")
presses=${VOXTREL_PRESSES:-3}  # presses of ▶ before one of ◀
screen=${VOXTREL_TRY_SCREEN:-2560x1600}
[[ $screen =~ ^([0-9]+)x([0-9]+)$ ]] || { echo "VOXTREL_TRY_SCREEN is WxH"; exit 2; }
# The VST 3 editor's size for that screen, as the plug-in chooses it.
if [ "${BASH_REMATCH[1]}" -ge 2048 ] && [ "${BASH_REMATCH[2]}" -ge 1200 ]; then vst3_den=1; else vst3_den=2; fi
unset VOXTREL_EDITOR_SIZE
[ ${#kinds[@]} -gt 0 ] || kinds=(VST3 LXVST)
mkdir -p "$out"
out=$(realpath "$out")
summary=$out/summary.txt
: >"$summary"

for tool in ardour ardour7-lua Xvfb openbox xdotool xwininfo strace import convert zenity; do
  command -v "$tool" >/dev/null 2>&1 || { echo "missing $tool"; exit 2; }
done
libdir=/usr/lib/ardour7
[ -x $libdir/ardour-vst3-scanner ] || { echo "Ardour's scanners are not in $libdir"; exit 2; }

work=$(mktemp -d /tmp/voxtrel-ardour-work.XXXXXX)
started=()  # pids of what this script started, ended at exit
cleanup() {
  local pid
  for pid in "${started[@]}"; do kill "$pid" 2>/dev/null; done
  sleep 1
  for pid in "${started[@]}"; do kill -9 "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT

say() { echo "$*" | tee -a "$summary"; }

# ---- the display
Xvfb -displayfd 3 -screen 0 "${screen}x24" -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
started+=($!)
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
export DISPLAY=:$(head -n 1 "$work/display")
openbox >"$work/openbox.log" 2>&1 &
started+=($!)
sleep 1

# ---- the throwaway user
export HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache XDG_DATA_HOME=$work/data
mkdir -p "$HOME" "$XDG_CONFIG_HOME/ardour7" "$XDG_CACHE_HOME" "$XDG_DATA_HOME" "$work/plugins"
# No user-dirs.dirs: the documents folder is ~/Documents.
presets=$("$build/tools/voxtrel-factory" folder)
"$build/tools/voxtrel-factory" install "$build/factory/Factory" >/dev/null || { echo "factory install failed"; exit 1; }
say "build: $build"
say "presets folder: $presets (in the throwaway HOME)"
say "display: $DISPLAY ($screen)   results: $out"

# ---- helpers
# A fresh Ardour configuration: once the GUI has saved its config, Ardour
# takes its plug-in paths from there and no longer from LXVST_PATH/VST3_PATH.
# Ardour 7.3 hides the dummy backend unless told; .a7 skips the first-run wizard.
fresh_ardour_config() {
  rm -rf "$XDG_CONFIG_HOME/ardour7" "$XDG_CACHE_HOME/ardour7"
  mkdir -p "$XDG_CONFIG_HOME/ardour7"
  cat >"$XDG_CONFIG_HOME/ardour7/config" <<'EOF2'
<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <Config>
    <Option name="hide-dummy-backend" value="0"/>
  </Config>
</Ardour>
EOF2
  touch "$XDG_CONFIG_HOME/ardour7/.a7"
}
# The id of the first visible window whose name (wait_window) or class
# (wait_class) matches the regex $1, waiting up to $2 seconds; empty when none
# came.
wait_for_window() {
  local by=$1 regex=$2 seconds=$3 id
  for _ in $(seq $((seconds * 4))); do
    id=$(xdotool search --onlyvisible "--$by" "$regex" 2>/dev/null | head -n 1)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.25
  done
  return 1
}
wait_window() { wait_for_window name "$1" "$2"; }
wait_class() { wait_for_window class "$1" "$2"; }
# Sets X Y W H of a window.
geometry() {
  eval "$(xdotool getwindowgeometry --shell "$1")"
  X=$X Y=$Y W=$WIDTH H=$HEIGHT
}
shot() { import -window root "$out/$kind-$1.png"; }
# A press held 100 ms, as a real click.
press() {
  xdotool mousemove "$1" "$2"
  sleep 0.2
  xdotool mousedown 1
  sleep 0.1
  xdotool mouseup 1
}
# Editor coordinates (full size) to screen coordinates.
ex() { echo $((px + $1 * scale_num / scale_den)); }
ey() { echo $((py + $1 * scale_num / scale_den)); }
es() { echo $(($1 * scale_num / scale_den)); }  # a length
title() { xdotool getwindowname "$main" 2>/dev/null; }
dirty_word() { case "$(title)" in \**) echo "marked changed (*)" ;; *) echo "not marked" ;; esac; }
remember_threads() {
  local t
  for t in /proc/"$apid"/task/*; do
    echo "$(basename "$t") $(cat "$t/comm" 2>/dev/null)"
  done >>"$work/threads"
  sort -u -o "$work/threads" "$work/threads"
}
trace_start() {
  step=$1
  remember_threads
  strace -f -tt -e trace=openat,open,rename,fsync -o "$out/$kind-$step.strace" -p "$apid" 2>"$work/strace.err" &
  spid=$!
  started+=($spid)
  sleep 1.5  # strace attaches to every thread first
}
# Stops the trace, then reports the preset and scene files each thread touched
# and what the preset bar shows.
trace_stop() {
  sleep 1.5
  remember_threads
  kill "$spid" 2>/dev/null
  wait "$spid" 2>/dev/null
  shot "$step"
  convert "$out/$kind-$step.png" -crop "$(es 2000)x$(es 60)+$px+$py" +repage "$out/$kind-$step-bar.png" 2>/dev/null
  # Ardour's own threads are named in $work/threads; any other thread belongs
  # to a child process (the file dialog, which reads the files it lists).
  local lines own others
  lines=$(grep -E '\.voxtrel(preset|scene)[^"/]*"|user-dirs|fsync\(' "$out/$kind-$step.strace" | grep -v ENOENT)
  own=$(while read -r tid _ call; do
    [ -n "$tid" ] || continue
    local comm file
    comm=$(awk -v t="$tid" '$1 == t { print $2 }' "$work/threads" | head -n 1)
    [ -n "$comm" ] || continue
    file=$(sed -n 's/.*"\([^"]*\)".*/\1/p' <<<"$call" | head -n 1)
    echo "    $comm ${call%%(*} $(basename "$file")"
  done <<<"$lines")
  others=$(while read -r tid _; do
    [ -n "$tid" ] && ! awk -v t="$tid" '$1 == t { f = 1 } END { exit !f }' "$work/threads" && echo x
  done <<<"$lines" | wc -l)
  local loads
  loads=$(grep -c 'openat .*\.voxtrelpreset$' <<<"$own")
  local rt marked=no
  rt=$(grep -c '^    RT-' <<<"$own")
  case "$(title)" in \**) marked=yes ;; esac
  echo "$step $loads $rt $marked" >>"$work/figures-$kind"
  say "  $step: preset files Ardour's threads opened: $loads; title after: \"$(title)\" ($(dirty_word))"
  [ -n "$own" ] && say "$own"
  [ "$others" -gt 0 ] && say "    (and $others openings by other processes: the file dialog listing the folder)"
}
save_session() {
  xdotool windowactivate --sync "$main" 2>/dev/null
  sleep 0.3
  xdotool key ctrl+s
  sleep 2
  xdotool windowactivate --sync "$plugwin" 2>/dev/null
  sleep 0.5
  say "  (saved with Ctrl+S: title \"$(title)\")"
}

# Starts Ardour on the session, gets through the engine dialog and opens the
# plug-in's editor. Sets apid, main, plugwin, px, py. $1: a label for logs.
open_in_ardour() {
  local label=$1
  env "$path_var=$work/plugins" ardour "$session/voxtrel.ardour" >"$out/$kind-ardour-$label.log" 2>&1 &
  apid=$!
  started+=($apid)
  : >"$work/threads"
  # The engine dialog shows unless the last run left the dummy backend set to
  # start by itself; then the session window comes at once.
  local dialog=""
  for _ in $(seq 360); do
    dialog=$(xdotool search --onlyvisible --name '^Audio/MIDI Setup$' 2>/dev/null | head -n 1)
    main=$(xdotool search --onlyvisible --name '^\*?voxtrel - Ardour$' 2>/dev/null | head -n 1)
    [ -n "$dialog$main" ] && break
    sleep 0.25
  done
  if [ -n "$dialog" ]; then
    sleep 1
    geometry "$dialog"
    # The backend list is ALSA, JACK, None (Dummy), PulseAudio; its combo box
    # sits 284,29 into the dialog.
    xdotool mousemove $((X + 284)) $((Y + 29)) click 1
    sleep 1
    xdotool key Down Down Return
    sleep 1.5
    geometry "$dialog"
    shot "$label-engine-dialog"
    xdotool mousemove $((X + W - 60)) $((Y + H - 49)) click 1  # Start
    main=$(wait_window '^\*?voxtrel - Ardour$' 90) || { say "  the session window did not come"; shot "$label-no-session"; return 1; }
  elif [ -z "$main" ]; then
    say "  neither the engine dialog nor the session came (see $kind-ardour-$label.log)"
    shot "$label-nothing"
    return 1
  fi
  sleep 3
  xdotool windowactivate --sync "$main" 2>/dev/null
  xdotool key alt+m  # the mixer
  sleep 2
  geometry "$main"
  shot "$label-mixer"
  # Ardour reopens the editor by itself when it was open at the last save.
  if ! plugwin=$(wait_window '^Voxtrel: .*TulkAudio' 3); then
    # The plug-in's entry in the track's strip, the first processor.
    xdotool mousemove $((X + 333)) $((Y + 174)) click --repeat 2 --delay 80 1
    plugwin=$(wait_window '^Voxtrel: .*TulkAudio' 20) ||
      { say "  the plug-in's editor did not open: double-click Voxtrel in the strip by hand (see $kind-$label-mixer.png)"; return 1; }
  fi
  xdotool windowactivate --sync "$plugwin" 2>/dev/null
  sleep 2
  # The plug-in's own window inside Ardour's: the editor's size.
  local size pos
  size=$((2000 * scale_num / scale_den))x$((1060 * scale_num / scale_den))
  pos=$(xwininfo -root -tree | awk -v s="$size+" 'index($0, s) { print $NF; exit }')
  [ -n "$pos" ] || { say "  no window of $size found in the editor"; return 1; }
  px=$(cut -d+ -f2 <<<"$pos")
  py=$(cut -d+ -f3 <<<"$pos")
  shot "$label-editor"
  remember_threads
  return 0
}

# Quits Ardour with Ctrl+Q; answers "Save and quit" if it asks. Echoes whether it asked.
quit_ardour() {
  xdotool windowactivate --sync "$main" 2>/dev/null
  sleep 0.3
  xdotool key ctrl+q
  local ask
  if ask=$(wait_window '^Unsaved Session$' 5); then
    shot "quit-dialog"
    xdotool windowactivate --sync "$ask"
    xdotool key Return  # the default button: Save and quit
    echo "asked to save (answered Save and quit)"
  else
    echo "quit without asking"
  fi
  for _ in $(seq 60); do kill -0 "$apid" 2>/dev/null || return 0; sleep 0.5; done
  kill "$apid"
}

run_kind() {
  case "$kind" in
    VST3) src=$build/vst3/Voxtrel.vst3 scanner=ardour-vst3-scanner path_var=VST3_PATH scale_num=1 scale_den=$vst3_den ;;
    LXVST) src=$build/vst2/Voxtrel.so scanner=ardour-vst-scanner path_var=LXVST_PATH scale_num=1 scale_den=2 ;;
    *) say "unknown kind $kind"; return 1 ;;
  esac
  say ""
  say "== $kind ($src)"
  fresh_ardour_config
  rm -rf "$work/plugins"/*
  cp -r "$src" "$work/plugins/"
  local copy=$work/plugins/$(basename "$src")
  find "$copy" -exec touch -d '-10 seconds' {} +
  # The cache is keyed by the absolute path Ardour later looks under.
  LD_LIBRARY_PATH=$libdir "$libdir/$scanner" --force --verbose "$copy" >"$out/$kind-scan.log" 2>&1
  grep -q '<VST[23]Info ' "$out/$kind-scan.log" || { say "  the scanner found no plug-in (see $kind-scan.log)"; return 1; }

  session=$work/session-$kind
  env "$path_var=$work/plugins" VOXTREL_PLUGIN_KIND="$kind" VOXTREL_PLUGIN_NAME=Voxtrel \
    VOXTREL_SESSION_DIR="$session" timeout 180 ardour7-lua "$here/new_session.lua" >"$out/$kind-new-session.log" 2>&1
  grep -q '^session made' "$out/$kind-new-session.log" || { say "  no session made (see $kind-new-session.log)"; return 1; }

  open_in_ardour first || return 1
  say "  editor at +$px+$py, scale $scale_num/$scale_den; Ardour pid $apid"
  save_session

  # ◀ and ▶: the name box's neighbours in the preset bar.
  local n
  for n in $(seq "$presses"); do
    trace_start press-forward-$n; press "$(ex 1420)" "$(ey 25)"; trace_stop
  done
  trace_start press-backward-1; press "$(ex 580)" "$(ey 25)"; trace_stop

  save_session
  # The preset-name menu: item 7 of the main menu is the submenu "Factory >
  # Synth Bass and Lead"; its second item is "KEY - Bitcrushed Lead", which
  # none of the steps above reaches.
  trace_start preset-menu
  press "$(ex 1000)" "$(ey 25)"
  sleep 1
  xdotool key Down Down Down Down Down Down Down
  sleep 0.3
  xdotool key Right
  sleep 0.5
  xdotool key Down
  sleep 0.3
  shot preset-menu-open
  xdotool key Return
  trace_stop

  save_session
  # LOAD: the file dialog; Ctrl+L opens its location field for a typed path.
  trace_start load
  press "$(ex 520)" "$(ey 25)"
  local dialog
  if dialog=$(wait_class zenity 20); then
    sleep 1
    xdotool windowactivate --sync "$dialog"
    xdotool key ctrl+l
    sleep 0.5
    xdotool type --delay 15 "$presets/Factory/KEY - Big Round Bass.voxtrelpreset"
    sleep 0.5
    shot load-dialog
    xdotool key Return
    sleep 2
    xdotool windowactivate --sync "$plugwin" 2>/dev/null
  else
    say "  the file dialog did not come: LOAD by hand"
  fi
  trace_stop

  save_session
  # SAVE: the save dialog; the typed path replaces the proposed name.
  trace_start save
  press "$(ex 1480)" "$(ey 25)"
  if dialog=$(wait_class zenity 20); then
    sleep 1
    xdotool windowactivate --sync "$dialog"
    xdotool key ctrl+a
    # A name of its own per kind: an existing one would bring completions and
    # the overwrite question.
    xdotool type --delay 15 "$presets/User/Tried in Ardour $kind.voxtrelpreset"
    sleep 0.5
    shot save-dialog
    xdotool key Return
    sleep 2
    if wait_class zenity 1 >/dev/null; then
      shot save-dialog-still-open
      say "  the save dialog stayed open (see $kind-save-dialog-still-open.png): cancelled"
      xdotool key Escape
      sleep 1
    fi
    xdotool windowactivate --sync "$plugwin" 2>/dev/null
  else
    say "  the save dialog did not come: SAVE by hand"
  fi
  trace_stop

  save_session
  # The effect-title menu of slot 1: item 2 is Chorus.
  trace_start effect-menu
  press "$(ex 268)" "$(ey 740)"
  sleep 1
  xdotool key Down Down
  sleep 0.3
  shot effect-menu-open
  xdotool key Return
  trace_stop

  local quit
  quit=$(quit_ardour)
  quit_first=$quit
  say "  Ctrl+Q right after the effect choice: $quit"

  # What comes back: the editor after reopening, and Ardour's restored values.
  if open_in_ardour reopened; then
    convert "$out/$kind-reopened-editor.png" -crop "$(es 2000)x$(es 60)+$px+$py" +repage "$out/$kind-reopened-bar.png"
    convert "$out/$kind-reopened-editor.png" -crop "$(es 400)x$(es 60)+$(ex 100)+$(ey 710)" +repage "$out/$kind-reopened-fx1.png"
    say "  reopened: see $kind-reopened-bar.png (the saved sound was KEY - Big Round Bass, then saved as Tried in Ardour $kind) and $kind-reopened-fx1.png (Chorus if the effect choice was kept, Tube Dist if lost)"
    read_back after-quit
    # An explicit save: choose Flanger, Ctrl+S, quit, read back.
    trace_start effect-menu-reopened
    press "$(ex 268)" "$(ey 740)"
    sleep 1
    xdotool key Down Down Down
    sleep 0.3
    xdotool key Return
    trace_stop
    save_session
    quit=$(quit_ardour)
    say "  Flanger chosen, Ctrl+S, Ctrl+Q: $quit"
    read_back after-save
  else
    read_back after-quit
  fi
}

# One line of figures per kind, for before/after comparison.
figures() {
  local f=$work/figures-$kind
  [ -s "$f" ] || return 0
  say "  FIGURES $kind:"
  say "    preset files loaded per ▶ press: $(awk '/^press-forward/ { printf "%s ", $2 }' "$f")"
  say "    preset files loaded per ◀ press: $(awk '/^press-backward/ { printf "%s ", $2 }' "$f")"
  say "    file calls on RT-* threads in all steps: $(awk '{ n += $3 } END { print n + 0 }' "$f")"
  say "    session marked changed after: $(awk '!/^press/ { printf "%s=%s ", $1, $4 }' "$f")"
  say "    Ctrl+Q right after the effect choice: ${quit_first:-?}"
  say "    FXSlot1Selector read back: after that quit $(param_of after-quit FXSlot1Selector) (Chorus if kept);" \
    "after Flanger + Ctrl+S $(param_of after-save FXSlot1Selector)"
}
param_of() { awk -v p="$2" '$1 == "param" && $2 == p { print $3 }' "$out/$kind-read-state-$1.log" 2>/dev/null; }

# What Ardour restores from the saved session (ardour7-lua). $1: a label.
read_back() {
  env "$path_var=$work/plugins" VOXTREL_SESSION_DIR="$session" \
    VOXTREL_PARAMS="PresetSelector FXSlot1Selector FXSlot1ChorusOffOn FXSlot1FlangerOffOn FXSlot1TubeDistOffOn" \
    timeout 120 ardour7-lua "$here/read_state.lua" >"$out/$kind-read-state-$1.log" 2>&1
  say "  Ardour's values in the saved session, $1 (ardour7-lua; FXSlot1Selector Chorus/Flanger/Tube Dist:"
  say "  VST 3 plain 2/3/4, VST 2.4 normalised 0.167/0.333/0.5):"
  grep '^param ' "$out/$kind-read-state-$1.log" | sed 's/^/    /' | tee -a "$summary"
}

for kind in "${kinds[@]}"; do
  quit_first=""
  run_kind || say "  ($kind stopped early)"
  figures
done
say ""
say "done: $out"
