#!/usr/bin/env bash
# Failed exports and saves are told, in a real X11 window under real input: the export of the bank
# with "All" current shows "Export failed" before any file is chosen; the export of a bank over x.kvt2
# on a disk full there shows "Export failed" and keeps x.kvt2 as it was, with nothing beside it; Save
# on a disk full under the preset folder shows "Save failed", the toolbar keeps the preset's "* "
# mark, and the library's files stay as they were; so does a name typed into the preset field there,
# and the field names the stored preset again. The full disk is a preloaded library
# (OBEL_FULL_DISK_UNDER) that fails the writes under one path with ENOSPC.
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

# run_case PLUGIN NAME FULL_UNDER: the script NAME in a folder of its own, over the toolbar's small
# library (its files' bytes in library-before.sums), with x.kvt2 in the home folder; the writes under
# FULL_UNDER (relative to that folder, empty for none) fail.
run_case() {
  local plugin=$1 name=$2 under=$3
  mkdir -p "$work/$case_folder/$name"
  cd "$work/$case_folder/$name"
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
done

echo "failed writes window test passed"
