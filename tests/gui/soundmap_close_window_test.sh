#!/usr/bin/env bash
# A host closes the instrument, or only its editor, during a map rebuild started from the Sound MAP
# window (right click, "Rebuild map...", OK), while "Rebuild complete" is shown, and while another of
# the Sound MAP's boxes is shown: the host goes on and ends normally, the Sound MAP's windows go with
# the editor, a build that had ended leaves its map, and an instance whose editor closed keeps its
# program. Run by CI with the sanitizer build too.
# Usage: soundmap_close_window_test.sh VSTHOST SMAPTOOL SCRIPTS PLUGIN...
set -euo pipefail
vsthost=$1 smaptool=$2 scripts=$3/toolbar
shift 3
work=$(mktemp -d)
[ -n "${KEEP_WORK:-}" ] || trap 'rm -rf "$work"' EXIT
fail() { echo "Sound MAP close window test: $*" >&2; exit 1; }

# Each case on a store of its own. A thousand presets keep the build going for seconds (the walk, then
# the placing, which grows with the cube of the count), so the close comes while it runs.
run_case() {
  local plugin=$1 name=$2 presets=$3
  mkdir -p "$work/$case_folder/$name/home"
  cd "$work/$case_folder/$name"
  export HOME="$PWD/home" XDG_DATA_HOME="$PWD/data"
  "$smaptool" make-store --count "$presets" > /dev/null
  local status=0
  xvfb-run -a -s "-screen 0 1280x1024x24" "$vsthost" editor "$plugin" --script "$scripts/$name.script" \
    > "$name.log" 2> "$name.err" || status=$?
  cat "$name.log"
  [ "$status" = 0 ] || { cat "$name.err" >&2; fail "$name: the host ended with status $status"; }
  if grep -q 'pure virtual\|AddressSanitizer\|runtime error' "$name.err"; then
    cat "$name.err" >&2
    fail "$name: $(head -1 "$name.err")"
  fi
  data="$XDG_DATA_HOME/Corvane/Obel V2"
}
building() {
  grep -q '^window "busy...": at .* shown yes$' "$1.log" || fail "$1: the build was not under way when the host closed"
}
gone() { grep -q "^window \"$2\": none\$" "$1.log" || fail "$1: the window \"$2\" is still there"; }
closed() { grep -q '^instance closed in [0-9]* ms$' "$1.log" || fail "$1: the instance was not closed"; }

for plugin in "$@"; do
  case_folder=$(basename "$plugin" .so)
  echo "== $case_folder"

  run_case "$plugin" rebuild-close-building 1000
  building rebuild-close-building
  closed rebuild-close-building
  for title in "Sound MAP" "busy..."; do gone rebuild-close-building "$title"; done

  run_case "$plugin" rebuild-close-complete 13
  closed rebuild-close-complete
  for title in "Sound MAP" "Rebuild complete"; do gone rebuild-close-complete "$title"; done
  [ "$(grep -c . "$data/save/presetCache.dat")" = 13 ] || fail "the ended build left no map of the 13 presets"
  [ -s "$data/save/mapBackground.png" ] || fail "the ended build left no background"

  run_case "$plugin" rebuild-close-editor 1000
  building rebuild-close-editor
  for title in "Sound MAP" "busy..."; do gone rebuild-close-editor "$title"; done
  cmp -s editor-before.bin editor-after.bin || fail "closing the editor during a rebuild changed the program"

  run_case "$plugin" rebuild-close-editor-complete 13
  for title in "Sound MAP" "Rebuild complete"; do gone rebuild-close-editor-complete "$title"; done
  [ -s editor-complete-after.bin ] || fail "the instance whose editor closed gives no chunk"

  run_case "$plugin" soundmap-close-notice 13
  closed soundmap-close-notice
  for title in "Sound MAP" "Not Enough Snapshots"; do gone soundmap-close-notice "$title"; done
done

echo "Sound MAP close window test passed"
