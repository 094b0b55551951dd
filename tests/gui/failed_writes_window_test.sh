#!/usr/bin/env bash
# Failed exports and saves are told, in a real X11 window under real input: the export of the bank
# with "All" current shows "Export failed" before any file is chosen; the export of a bank over x.kvt2
# on a disk full there shows "Export failed" and keeps x.kvt2 as it was, with nothing beside it; Save
# on a disk full under the preset folder shows "Save failed", the toolbar keeps the preset's "* "
# mark, and the library's files stay as they were; so does a name typed into the preset field there,
# and the field names the stored preset again; in a deep data folder the box shows the path whole.
# The full disk is a preloaded library (OBEL_FULL_DISK_UNDER) that fails the writes under one path
# with ENOSPC.
# Usage: failed_writes_window_test.sh VSTHOST SCRIPTS FULL_DISK_PRELOAD PLUGIN...
set -euo pipefail
vsthost=$1 scripts=$2 preload=$3
shift 3
# A display of its own without a window manager, whatever else starts beside it.
bare_display=("$(cd "$(dirname "$0")/../support" && pwd)/with_display.sh" --no-window-manager)
work=$(mktemp -d)
[ -n "${KEEP_WORK:-}" ] || trap 'rm -rf "$work"' EXIT
fail() { echo "failed writes window test: $*" >&2; exit 1; }
broken='Lock order broken\|pure virtual\|AddressSanitizer\|runtime error'

# Every file of the preset folder by its bytes, wherever a sort of the library has moved it.
library_bytes() { find "$data/save" -type f -exec sha256sum {} + | cut -d' ' -f1 | sort; }

# run_case PLUGIN NAME FULL_UNDER [FOLDER]: the script NAME in a folder of its own (FOLDER below the
# case's, NAME when not given), over the toolbar's small library (its files' bytes in
# library-before.sums), with x.kvt2 in the home folder; the writes under FULL_UNDER (relative to that
# folder, empty for none) fail.
run_case() {
  local plugin=$1 name=$2 under=$3 folder=${4:-$2}
  mkdir -p "$work/$case_folder/$folder"
  cd "$work/$case_folder/$folder"
  export HOME="$PWD" XDG_DATA_HOME="$PWD/data"
  # shellcheck source=/dev/null
  . "$scripts/toolbar/library.sh"
  library_bytes > library-before.sums
  printf 'keep' > x.kvt2
  local full=()
  [ -z "$under" ] || full=(env "LD_PRELOAD=$preload" "OBEL_FULL_DISK_UNDER=$PWD/$under")
  local status=0
  "${bare_display[@]}" "${full[@]}" "$vsthost" editor "$plugin" --script "$scripts/failedwrites/$name.script" \
    > host.log 2> host.err || status=$?
  sed "s/^/$name: /" host.log
  [ "$status" = 0 ] || { cat host.err >&2; fail "$name: the host ended with status $status"; }
  if grep -q "$broken" host.err host.log; then
    cat host.err >&2
    fail "$name: $(grep -h "$broken" host.err host.log | head -1)"
  fi
}

for plugin in "$@"; do
  case_folder=$(basename "$plugin" .so)
  echo "== $case_folder"

  run_case "$plugin" export-all ''
  grep -qF 'window "Please select the file you want to export...": none' host.log ||
    fail "export-all: the file chooser is shown"
  [ "$(cat x.kvt2)" = keep ] || fail "export-all: x.kvt2 was written over"

  run_case "$plugin" export-full-disk x.kvt2
  [ "$(cat x.kvt2)" = keep ] || fail "export-full-disk: x.kvt2 was written over"
  leftovers=$(find . -maxdepth 1 -name 'x.kvt2?*')
  [ -z "$leftovers" ] || fail "export-full-disk: left beside x.kvt2: $leftovers"

  run_case "$plugin" save-full-disk "data/Corvane/Obel V2/save/"
  library_bytes | cmp -s - library-before.sums || fail "save-full-disk: the library's files changed"
  grep -aq 'Mine/Pads/Bright' after-save.bin || fail "save-full-disk: Bright is no longer the current preset"
  cmp -s modified.png after-save.png || fail "save-full-disk: the toolbar changed (the mark went)"

  run_case "$plugin" typed-name-full-disk "data/Corvane/Obel V2/save/"
  library_bytes | cmp -s - library-before.sums || fail "typed-name-full-disk: the library's files changed"
  grep -aq 'Mine/Pads/Bright' after-save.bin || fail "typed-name-full-disk: Bright is no longer the current preset"
  cmp -s modified.png after-save.png || fail "typed-name-full-disk: the toolbar does not show \"* Bright\" again"

  # A data folder deep enough that the preset file's path, one word of the box's text, is wider than any
  # box: the box shows it whole, on lines of its own, and no text runs into its right edge.
  deep=deep$(printf '/a_rather_long_folder_name_%s' 1 2 3 4 5 6 7 8 9 10)
  run_case "$plugin" save-deep-folder "data/Corvane/Obel V2/save/" "$deep"
  library_bytes | cmp -s - library-before.sums || fail "save-deep-folder: the library's files changed"
  box=$(sed -n 's/^window "Save failed": at \([0-9]*\) \([0-9]*\) size \([0-9]*\) x \([0-9]*\) shown yes$/\1 \2 \3 \4/p' host.log)
  [ -n "$box" ] || fail "save-deep-folder: no \"Save failed\" box"
  read -r x y width height <<< "$box"
  # Six columns inside the box's right edge, from below its title to above its button: the box's
  # background alone (grey 42), where a line cut by the edge would leave its letters (grey 222).
  convert save-deep-folder.png -crop "6x$((height - 90))+$((x + width - 9))+$((y + 30))" +repage edge.png
  ink=$(convert edge.png -colorspace Gray -format '%[fx:round(255*maxima)]' info:)
  [ "$ink" -lt 80 ] || fail "save-deep-folder: a line of the box runs past its right edge (grey $ink there)"
done

echo "failed writes window test passed"
