#!/usr/bin/env bash
# The editor's dialogs close with the editor: in a real X11 window under real input, the host closes
# the editor, or the instance with its editor open, while the import's file chooser, its "Import
# failed" box, the export's chooser, its replace question or the MIDI configuration's name box is
# shown. The close returns within a second, the dialog's window is gone, the host goes on and ends
# normally, an instance whose editor closed still answers, and nothing was imported or written. With
# the editor left open, the same choosers and the replace question export a bank over a file and
# import it. Run by CI with the sanitizer build too.
# Usage: dialogs_close_window_test.sh VSTHOST SCRIPTS PLUGIN...
set -euo pipefail
vsthost=$1 scripts=$2
# A display of its own without a window manager, whatever else starts beside it.
bare_display=("$(cd "$(dirname "$0")/../support" && pwd)/with_display.sh" --no-window-manager)
shift 2
work=$(mktemp -d)
[ -n "${KEEP_WORK:-}" ] || trap 'rm -rf "$work"' EXIT
fail() { echo "dialogs close window test: $*" >&2; exit 1; }
# What a close may take, in ms (a sanitizer build may be given more).
limit=${DIALOGS_CLOSE_LIMIT_MS:-1000}
broken='Lock order broken\|pure virtual\|AddressSanitizer\|runtime error'

# run_case PLUGIN NAME SCRIPT [OPTION...]: the script in a folder of its own, over the toolbar's small
# library, with a damaged bank (bad.kvt2) and a file that is no bank (x.kvt2) in the home folder.
run_case() {
  local plugin=$1 name=$2 script=$3
  shift 3
  mkdir -p "$work/$case_folder/$name"
  cd "$work/$case_folder/$name"
  export HOME="$PWD" XDG_DATA_HOME="$PWD/data"
  # shellcheck source=/dev/null
  . "$scripts/toolbar/library.sh"
  printf 'no bank at all' > bad.kvt2
  printf 'keep' > x.kvt2
  local status=0
  "${bare_display[@]}" "$vsthost" editor "$plugin" --script "$script" "$@" > host.log 2> host.err ||
    status=$?
  sed "s/^/$name: /" host.log
  [ "$status" = 0 ] || { cat host.err >&2; fail "$name: the host ended with status $status"; }
  if grep -q "$broken" host.err host.log; then
    cat host.err >&2
    fail "$name: $(grep -h "$broken" host.err host.log | head -1)"
  fi
}

# closed_case PLUGIN SCRIPT CLOSE TITLE: the dialog of that title shown by the script, then the
# close (close-editor or close-instance). The host holds a second instance throughout: the plug-in's
# message thread, where the dialogs run, lives on after the close.
closed_case() {
  local plugin=$1 script=$2 close=$3 title=$4 name="$2-$3"
  mkdir -p "$work/scripts"
  sed "s/^CLOSE$/$close/" "$scripts/dialogs/$script.script" > "$work/scripts/$name.script"
  [ "$close" = close-instance ] || echo "chunk after.bin" >> "$work/scripts/$name.script"
  run_case "$plugin" "$name" "$work/scripts/$name.script" --instances 2
  local what=${close#close-} ms
  ms=$(sed -n "s/^$what closed in \([0-9]*\) ms$/\1/p" host.log | head -1)
  [ -n "$ms" ] || fail "$name: no \"$what closed\" in the log"
  [ "$ms" -lt "$limit" ] || fail "$name: the $what closed in $ms ms, more than $limit"
  grep -qF "window \"$title\": none" host.log || fail "$name: the window \"$title\" is still there"
  if [ "$close" = close-editor ]; then
    [ -s after.bin ] || fail "$name: the instance gives no chunk after its editor closed"
  fi
  [ "$(find "$data/save" -mindepth 1 -maxdepth 1 -name 'P*' | wc -l)" = 2 ] || fail "$name: a bank was imported"
  [ "$(cat x.kvt2)" = keep ] || fail "$name: x.kvt2 was written over"
}

for plugin in "$@"; do
  case_folder=$(basename "$plugin" .so)
  echo "== $case_folder"
  for close in close-editor close-instance; do
    closed_case "$plugin" import-chooser "$close" "Please select the file you want to import..."
    closed_case "$plugin" import-failed "$close" "Import failed"
  done
  closed_case "$plugin" export-chooser close-instance "Please select the file you want to export..."
  closed_case "$plugin" export-replace close-editor "x.kvt2 already exists. Do you want to replace it ?"
  closed_case "$plugin" configuration-name close-editor "New configuration name"

  run_case "$plugin" export-import "$scripts/dialogs/export-import.script"
  [ "$(wc -c < x.kvt2)" -gt 4 ] || fail "export-import: the export did not replace x.kvt2"
  tr -d '\0' < "$data/save/P2/NomPreset" | grep -q '^Mine' || fail "export-import: the exported bank was not imported"
done

echo "dialogs close window test passed"
