#!/usr/bin/env bash
# A map rebuild started from the Sound MAP window (right click, "Rebuild map...", OK) ended from
# outside, on 3,000 presets, as a player and a host end it, and the Sound MAP's boxes closed by a
# host. Run by CI with the sanitizer build too.
# - close: a host closes the instrument during the background and only its editor during the walk:
#   the close returns within a second, the host goes on and ends normally, the Sound MAP's windows go
#   with the editor, the build leaves the previous map, and the instance whose editor closed keeps
#   its program.
# - boxes: a host closes the instrument, or only its editor, while "Rebuild complete" is shown (on
#   thirteen presets), and the instrument while another of the Sound MAP's boxes is shown: the close
#   returns within a second, the host goes on and ends normally, the box and the Sound MAP go with
#   the editor, the build that had ended leaves its map, and the instance whose editor closed still
#   gives its chunk.
# - cancel: the player presses Cancel in the "busy..." window during the walk and during the
#   background: the window goes within a second, the builder's worker has ended by then (no thread is
#   killed), the instrument plays on, and both map files are the previous build's.
# Each stop waits for the builder's line that its step started, then a quarter of the step's time as
# the tool measures it on this machine (on a loaded machine the same step may take half as long in
# the case as when it was measured); the builder's line at the end names the step the stop met: a
# stop that met another step fails the test. (The placing takes a fraction of a second; its stops are
# tested on the engine.)
# Usage: soundmap_close_window_test.sh close|boxes|cancel VSTHOST SMAPTOOL SCRIPTS PLUGIN...
set -euo pipefail
mode=$1 vsthost=$2 smaptool=$3 scripts=$4/toolbar
# A display of its own without a window manager, whatever else starts beside it.
bare_display=("$(cd "$(dirname "$0")/../support" && pwd)/with_display.sh" --no-window-manager)
shift 4
work=$(mktemp -d)
[ -n "${KEEP_WORK:-}" ] || trap 'rm -rf "$work"' EXIT
fail() { echo "Sound MAP $mode window test: $*" >&2; exit 1; }
# What a close or a Cancel may take, in ms. A sanitizer build is several times slower in everything
# a close does besides stopping the build (the last instance rewrites the library's name cache of
# 3,000 presets): CI gives that run a limit of its own.
limit=${SOUNDMAP_STOP_LIMIT_MS:-1000}
save_of() { echo "$1/data/Corvane/Obel V2/save"; }

# The libraries, made once and copied for each case: the thirteen presets, and for a rebuild that is
# ended 3,000, whose rebuild runs for seconds (the walk, the placing, the background).
make_store() {
  mkdir -p "$work/stores/$1"
  HOME="$work/stores/$1" XDG_DATA_HOME="$work/stores/$1/data" "$smaptool" make-store --count "$1" > /dev/null
}
make_store 13

# The large library, how long each step of a rebuild of its 3,000 presets takes on this machine as the
# tool runs it, and the map of an earlier build of the thirteen presets in it: a rebuild that does
# not complete must leave exactly that pair.
prepare_large_store() {
  make_store 3000
  cp -a "$work/stores/3000" "$work/timing"
  HOME="$work/timing" XDG_DATA_HOME="$work/timing/data" "$smaptool" build > "$work/timing.log"
  local step
  for step in 0 1 2; do
    step_ms[step]=$(sed -n "s/^step $step took \([0-9]*\) ms$/\1/p" "$work/timing.log")
    [ -n "${step_ms[step]}" ] || fail "smaptool gave no time for step $step"
  done
  echo "rebuild steps on this machine: walk ${step_ms[0]} ms, placing ${step_ms[1]} ms, background ${step_ms[2]} ms"
  mkdir -p "$work/previous"
  cp -a "$work/stores/13" "$work/earlier"
  HOME="$work/earlier" XDG_DATA_HOME="$work/earlier/data" "$smaptool" build > /dev/null
  local file
  for file in presetCache.dat mapBackground.png; do
    cp "$(save_of "$work/earlier")/$file" "$work/previous/$file"
    cp "$work/previous/$file" "$(save_of "$work/stores/3000")/$file"
  done
}
step_ms=()
step_name=("the walk" "the placing" "the background")

# run_case PLUGIN NAME PRESETS [SCRIPT]: the script (by default NAME.script) on a copy of that library.
run_case() {
  local plugin=$1 name=$2 presets=$3 script=${4:-$scripts/$2.script}
  mkdir -p "$work/$case_folder"
  cp -a "$work/stores/$presets" "$work/$case_folder/$name"
  cd "$work/$case_folder/$name"
  export HOME="$PWD" XDG_DATA_HOME="$PWD/data"
  local status=0
  "${bare_display[@]}" "$vsthost" editor "$plugin" --script "$script" \
    > "$name.log" 2> "$name.err" || status=$?
  cat "$name.log"
  [ "$status" = 0 ] || { cat "$name.err" >&2; fail "$name: the host ended with status $status"; }
  if grep -q 'pure virtual\|AddressSanitizer\|runtime error\|killing thread' "$name.err" "$name.log"; then
    cat "$name.err" >&2
    fail "$name: $(grep -h 'pure virtual\|AddressSanitizer\|runtime error\|killing thread' "$name.err" "$name.log" | head -1)"
  fi
  data="$XDG_DATA_HOME/Corvane/Obel V2"
}
# aim_ms STEP: how long after the step's start its stop comes.
aim_ms() { echo $((step_ms[$1] / 4)); }
# aimed NAME SCRIPT STEP: the script with its stop during the step: it waits for the builder's line
# that the step started (STEP), then the aim (AIM_MS).
aimed() {
  sed "s/STEP/${step_name[$3]}/g; s/AIM_MS/$(aim_ms "$3")/g" "$scripts/$2.script" > "$work/$1.script"
  echo "$work/$1.script"
}
building() {
  grep -q '^window "busy...": at .* shown yes$' "$1.log" || fail "$1: the build was not under way when it was ended"
}
gone() { grep -q "^window \"$2\": none\$" "$1.log" || fail "$1: the window \"$2\" is still there"; }
# within NAME WHAT: the "WHAT in N ms" line of the log says N < limit.
within() {
  local ms
  ms=$(sed -n "s/^$2 in \([0-9]*\) ms$/\1/p" "$1.log" | head -1)
  [ -n "$ms" ] || fail "$1: no \"$2\" in the log"
  [ "$ms" -lt "$limit" ] || fail "$1: $2 in $ms ms, more than $limit"
}
# met NAME STEP: the builder says the stop met that step, and the previous map is on disk, both files.
met() {
  local said
  said=$(sed -n 's/^Sound MAP: the map build was stopped during \(.*\); the previous map stays$/\1/p' "$1.err")
  [ -n "$said" ] || fail "$1: the builder did not say it was stopped ($(grep -h '^Sound MAP' "$1.err" | head -1))"
  [ "$said" = "${step_name[$2]}" ] || fail "$1: the stop met $said, not ${step_name[$2]}"
  for file in presetCache.dat mapBackground.png; do
    cmp -s "$work/previous/$file" "$data/save/$file" || fail "$1: the stop during $said changed $file"
  done
  echo "$1: the stop met $said; the previous map stays"
}

close_cases() {
  local plugin=$1
  run_case "$plugin" rebuild-close-building 3000 "$(aimed rebuild-close-building rebuild-close-building 2)"
  building rebuild-close-building
  within rebuild-close-building "instance closed"
  for title in "Sound MAP" "busy..."; do gone rebuild-close-building "$title"; done
  met rebuild-close-building 2

  run_case "$plugin" rebuild-close-editor 3000 "$(aimed rebuild-close-editor rebuild-close-editor 0)"
  building rebuild-close-editor
  within rebuild-close-editor "editor closed"
  for title in "Sound MAP" "busy..."; do gone rebuild-close-editor "$title"; done
  cmp -s editor-before.bin editor-after.bin || fail "closing the editor during a rebuild changed the program"
  met rebuild-close-editor 0
}

box_cases() {
  local plugin=$1
  run_case "$plugin" rebuild-close-complete 13
  within rebuild-close-complete "instance closed"
  for title in "Sound MAP" "Rebuild complete"; do gone rebuild-close-complete "$title"; done
  [ "$(grep -c '^[0-9]' "$data/save/presetCache.dat")" = 13 ] || fail "the ended build left no map of the 13 presets"
  [ -s "$data/save/mapBackground.png" ] || fail "the ended build left no background"

  run_case "$plugin" rebuild-close-editor-complete 13
  for title in "Sound MAP" "Rebuild complete"; do gone rebuild-close-editor-complete "$title"; done
  [ -s editor-complete-after.bin ] || fail "the instance whose editor closed gives no chunk"

  run_case "$plugin" soundmap-close-notice 13
  within soundmap-close-notice "instance closed"
  for title in "Sound MAP" "Not Enough Snapshots"; do gone soundmap-close-notice "$title"; done
}

# A Cancel during the walk and during the background.
cancel_cases() {
  local plugin=$1 step name
  for step in 0 2; do
    name=rebuild-cancel-$step
    run_case "$plugin" "$name" 3000 "$(aimed "$name" rebuild-cancel "$step")"
    building "$name"
    local waited
    waited=$(sed -n 's/^window "busy..." gone after \([0-9]*\) ms$/\1/p' "$name.log")
    [ -n "$waited" ] && [ "$waited" -lt "$limit" ] || fail "$name: the busy window went after ${waited:-no} ms"
    mapfile -t counts < <(sed -n 's/^threads: \([0-9]*\)$/\1/p' "$name.log")
    [ "${#counts[@]}" = 3 ] || fail "$name: ${#counts[@]} thread counts in the log"
    [ "${counts[1]}" -gt "${counts[0]}" ] || fail "$name: no worker ran (${counts[*]} threads)"
    [ "${counts[2]}" = "${counts[0]}" ] || fail "$name: the worker still runs after the Cancel (${counts[*]} threads)"
    [ -s cancel-after.bin ] || fail "$name: the instrument gives no chunk after the Cancel"
    met "$name" "$step"
    echo "$name: Cancel $(aim_ms "$step") ms into ${step_name[$step]}; the window went after $waited ms"
  done
}

case "$mode" in
  close | cancel) prepare_large_store ;;
  boxes) ;;
  *) fail "no mode $mode" ;;
esac
for plugin in "$@"; do
  case_folder=$(basename "$plugin" .so)
  echo "== $case_folder"
  case "$mode" in
    close) close_cases "$plugin" ;;
    boxes) box_cases "$plugin" ;;
    cancel) cancel_cases "$plugin" ;;
  esac
done

echo "Sound MAP $mode window test passed"
