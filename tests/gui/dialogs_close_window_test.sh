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
test_name="dialogs close window test"
# shellcheck source=close_cases.sh
. "$(dirname "$0")/close_cases.sh"
# What a close may take, in ms (a sanitizer build may be given more).
limit=${DIALOGS_CLOSE_LIMIT_MS:-1000}

# Each case's home holds a damaged bank (bad.kvt2) and a file that is no bank (x.kvt2).
case_files() {
  printf 'no bank at all' > bad.kvt2
  printf 'keep' > x.kvt2
}

# closed_case PLUGIN SCRIPT CLOSE TITLE: the dialog of that title shown by the script, then the
# close (close-editor or close-instance).
closed_case() {
  local plugin=$1 script=$2 close=$3 title=$4 name="$2-$3"
  close_case "$plugin" "$name" "$scripts/dialogs/$script.script" "$close"
  grep -qF "window \"$title\": none" host.log || fail "$name: the window \"$title\" is still there"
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
  closed_case "$plugin" export-replace close-editor "x.kvt2 already exists. Do you want to replace it?"
  closed_case "$plugin" configuration-name close-editor "New configuration name"

  run_case "$plugin" export-import "$scripts/dialogs/export-import.script"
  [ "$(wc -c < x.kvt2)" -gt 4 ] || fail "export-import: the export did not replace x.kvt2"
  tr -d '\0' < "$data/save/P2/NomPreset" | grep -q '^Mine' || fail "export-import: the exported bank was not imported"
done

echo "dialogs close window test passed"
