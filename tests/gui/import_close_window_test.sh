#!/usr/bin/env bash
# The toolbar's import of a bank of 3,000 presets, which takes seconds, in a real X11 window under real
# input, the Sound MAP window open: while it runs, the host restores a chunk to the second instance and
# to the importing one, and each restore returns within a second; then the host closes the editor, or
# the instance with its editor open.
# The close returns within a second, no window of the plug-in is left, the host goes on and ends
# normally, an instance whose editor closed still answers, and the library holds the bank whole or not
# at all, with nothing of the import left beside it but what is set aside for removal.
# Usage: import_close_window_test.sh VSTHOST SCRIPTS PLUGIN...
set -euo pipefail
test_name="import close window test"
# shellcheck source=close_cases.sh
. "$(dirname "$0")/close_cases.sh"
# What a close or a restore may take, in ms (a sanitizer build may be given more).
limit=${IMPORT_CLOSE_LIMIT_MS:-1000}
presets=3000

python3 "$(dirname "$0")/bank_file.py" "$work/big.kvt2" Big "$presets" 10
case_files() { ln -s "$work/big.kvt2" big.kvt2; }

# closed_case PLUGIN CLOSE: the script with the host's close (close-editor or close-instance).
closed_case() {
  local plugin=$1 close=$2 name=$2 restores restored
  close_case "$plugin" "$name" "$scripts/import/close.script" "$close"
  restores=$(sed -n 's/^restore start.bin: answer 0 in \([0-9]*\) ms.*$/\1/p' host.log)
  [ "$(echo "$restores" | wc -w)" = 2 ] || fail "$name: not two restores in the log"
  for restored in $restores; do
    [ "$restored" -lt "$limit" ] || fail "$name: a restore took $restored ms, more than $limit"
  done
  grep -qF 'window "Sound MAP": none' host.log || fail "$name: the Sound MAP window is still there"

  local save="$data/save" banks big
  [ -z "$(find "$save" -mindepth 1 -maxdepth 1 -name '.import-*')" ] || fail "$name: the import left $(ls -A "$save")"
  banks=$(find "$save" -mindepth 1 -maxdepth 1 -name 'P*' | wc -l)
  big=$(grep -l '^Big' "$save"/P*/NomPreset || true)
  case $banks in
    2) echo "$name: the import stopped, nothing of it in the library" ;;
    3)
      [ -n "$big" ] && [ "$(find "$(dirname "$big")" -name NomInstrument | wc -l)" = "$presets" ] ||
        fail "$name: a part of the bank is in the library"
      echo "$name: the import had ended, the whole bank is in the library"
      ;;
    *) fail "$name: $banks banks in the library" ;;
  esac
}

for plugin in "$@"; do
  case_folder=$(basename "$plugin" .so)
  echo "== $case_folder"
  for close in close-editor close-instance; do
    closed_case "$plugin" "$close"
  done
done

echo "import close window test passed"
