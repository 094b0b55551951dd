#!/usr/bin/env bash
# The editor in a real X11 window: the player starts the multi panel's fans, a change of the
# preferences, while another process holds the lock beside the preferences file that processes take
# in turn around their saves (a process saving, or stopped while it saved); then the host closes the
# editor. The close returns within a second, and once the other process has let go the change is in
# the file.
# Usage: prefs_lock_window_test.sh VSTHOST SCRIPTS PLUGIN...
set -euo pipefail
test_name="preferences lock window test"
# shellcheck source=close_cases.sh
. "$(dirname "$0")/close_cases.sh"
# What the editor's close may take, in ms.
limit=${PREFS_LOCK_CLOSE_LIMIT_MS:-1000}
# How long the other process holds the lock at most, in s: a plug-in that waits for it still ends.
longest=20

holder=
# Run in the case's folder before the host starts: the other process takes the lock and lets go once
# the host has closed the editor (closed.bin), or at the latest.
case_files() {
  flock "$data/.Obel V2.prefs.lock" sh -c '
    : > held
    end=$(( $(date +%s) + $1 ))
    while [ ! -e closed.bin ] && [ "$(date +%s)" -lt "$end" ]; do sleep 0.05; done' sh "$longest" &
  holder=$!
  while [ ! -e held ]; do
    kill -0 "$holder" 2> /dev/null || fail "the other process did not take the lock"
    sleep 0.05
  done
}

for plugin in "$@"; do
  case_folder=$(basename "$plugin" .so)
  echo "== $case_folder"
  run_case "$plugin" held-lock "$scripts/prefs/held-lock.script"
  wait "$holder"
  ms=$(sed -n 's/^editor closed in \([0-9]*\) ms$/\1/p' host.log | head -1)
  [ -n "$ms" ] || fail "no \"editor closed\" in the log"
  [ "$ms" -lt "$limit" ] || fail "the editor closed in $ms ms, more than $limit"
  prefs=$(cat "$data/Obel V2.prefs")
  [ "$prefs" = $'fanson:1\r' ] || fail "the preferences file holds: $prefs"
  echo "editor closed in $ms ms; the preferences file holds: $(echo "$prefs" | tr -d '\r' | tr '\n' ' ')"
done

echo "preferences lock window test passed"
