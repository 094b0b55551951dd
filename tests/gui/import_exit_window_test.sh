#!/usr/bin/env bash
# A host that ends during the toolbar's import of a bank of 3,000 presets, in a real X11 window under
# real input: once the import has written half of the bank beside the library, or once it flushes the
# bank to the disk (a flush that the test holds, as other programs' pending writes on a loaded machine
# hold it, and with it every flush of a single file from then on), the host closes the instance and
# unloads the file, or closes nothing, and ends.
# The stopped import lets the plug-in file go as soon as its thread has ended (the unload unmaps it),
# the host's end takes less than a second, and less than half a second where it closes the last
# instance during the held flush (the library's name cache it writes then waits for no write-back),
# and what the import wrote is left set aside, never in the library: the next host that opens the
# library removes it while it runs.
# Usage: import_exit_window_test.sh VSTHOST SCRIPTS HELD_FLUSH_PRELOAD PLUGIN...
set -euo pipefail
test_name="import exit window test"
held_flush_preload=$3
set -- "$1" "$2" "${@:4}"
# shellcheck source=close_cases.sh
. "$(dirname "$0")/close_cases.sh"
# What the host's end may take, in ms (a sanitizer build may be given more).
limit=${IMPORT_CLOSE_LIMIT_MS:-1000}
# What the close of the last instance and the host's end after it may take together during the held
# flush, in ms.
flush_close_limit=${IMPORT_FLUSH_CLOSE_LIMIT_MS:-500}
presets=3000

python3 "$(dirname "$0")/bank_file.py" "$work/big.kvt2" Big "$presets" 10
# For the flush: as many presets without patch files, whose removal afterwards takes a fifth of the time.
python3 "$(dirname "$0")/bank_file.py" "$work/flat.kvt2" Big "$presets" 10 0
bank="$work/big.kvt2"
case_files() { ln -sf "$bank" big.kvt2; }

# set_aside: the folders of the save folder that hold what an import wrote, staging or set aside.
set_aside() { find "$data/save" -mindepth 1 -maxdepth 1 -type d \( -name '.import-*' -o -name '.removed-*' \); }

# ended_case PLUGIN NAME CLOSE [flush]: the script with CLOSE (close-instance, or nothing) once the
# import has written half of the bank, or with flush once it flushes the bank (held until the next host
# has removed what the import wrote); then a second host over the same library.
ended_case() {
  local plugin=$1 name=$2 close=$3 at=${4:-} ms banks closed
  local held="$work/$case_folder/$name/flush"
  mkdir -p "$work/scripts"
  sed "s/^CLOSE$/$close/" "$scripts/import/exit.script" > "$work/scripts/$name.script"
  bank="$work/big.kvt2"
  if [ "$at" = flush ]; then
    bank="$work/flat.kvt2"
    sed -i "s|^await-file .*/B15/I0$|await-file flush.held|" "$work/scripts/$name.script"
    LD_PRELOAD="$held_flush_preload" OBEL_HELD_FLUSH="$held" run_case "$plugin" "$name" "$work/scripts/$name.script"
  else
    run_case "$plugin" "$name" "$work/scripts/$name.script"
  fi
  ms=$(sed -n 's/^host ended \([0-9]*\) ms after its script$/\1/p' host.log)
  [ -n "$ms" ] || fail "$name: the host's end was not timed"
  [ "$ms" -lt "$limit" ] || fail "$name: the host's end took $ms ms, more than $limit"
  if [ "$at" = flush ] && [ -n "$close" ]; then
    closed=$(sed -n 's/^instance closed in \([0-9]*\) ms$/\1/p' host.log)
    [ -n "$closed" ] || fail "$name: the instance's close was not timed"
    [ $((closed + ms)) -lt "$flush_close_limit" ] ||
      fail "$name: the instance's close and the host's end took $closed + $ms ms, more than $flush_close_limit"
  fi
  [ -n "$(set_aside)" ] || fail "$name: the host's end waited while the import's files were removed"
  echo "$name: left set aside: $(set_aside | wc -l) folders, $(set_aside | xargs -I{} find {} -type f | wc -l) files"

  run_case "$plugin" "$name" "$scripts/import/reopen.script"
  # The flush the host left ends now (of itself within a minute at the latest): not while the files it
  # writes back are removed, which would make the removal wait for the disk.
  [ "$at" != flush ] || touch "$held.released"
  [ -z "$(set_aside)" ] || fail "$name: the next host left $(set_aside)"
  banks=$(find "$data/save" -mindepth 1 -maxdepth 1 -name 'P*' | wc -l)
  [ "$banks" = 2 ] || fail "$name: $banks banks in the library"
}

for plugin in "$@"; do
  case_folder=$(basename "$plugin" .so)
  echo "== $case_folder"
  ended_case "$plugin" close-instance 'close-instance\nunloaded'
  ended_case "$plugin" no-close ''
  ended_case "$plugin" close-instance-at-flush 'close-instance\nunloaded' flush
  ended_case "$plugin" no-close-at-flush '' flush
done

echo "import exit window test passed"
