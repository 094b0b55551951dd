#!/usr/bin/env bash
# In a host of a musician's a broken rule of the lock order is reported and the host goes on: the
# probe, built without the test programs' handler, breaks each rule twice and must end normally with
# one line per rule. The plug-in files are built the same way: they define no such handler.
# Usage: lock_rules_report_test.sh PROBE VSTHOST PLUGIN...
set -euo pipefail
probe=$1 vsthost=$2
shift 2
fail() { echo "lock rules report test: $*" >&2; exit 1; }
err=$(mktemp)
trap 'rm -f "$err"' EXIT

status=0
out=$("$probe" 2> "$err") || status=$?
[ "$status" = 0 ] || { cat "$err" >&2; fail "the probe ended with status $status"; }
[ "$out" = "went on" ] || fail "the probe did not go on: $out"
for rule in "waits for the message thread" "calls the host" "runs a modal loop"; do
  count=$(grep -c "^Lock order broken: a thread holding the preset library's lock (holds: 1) $rule" "$err" || true)
  [ "$count" = 1 ] || { cat "$err" >&2; fail "\"$rule\" was reported $count times, not once"; }
done
[ "$(wc -l < "$err")" = 3 ] || { cat "$err" >&2; fail "more than one line per rule"; }

for plugin in "$@"; do
  if "$vsthost" symbols "$plugin" | grep -qx obelLockRuleBroken; then
    fail "$(basename "$plugin") defines the test programs' handler of broken rules"
  fi
done
echo "lock rules report test: passed"
