#!/bin/bash
# aaxhost seen from outside: restore and render end with the requests the shim made of the host, and
# a restored project (one parameter edited before it was saved) is no request at all.
# Usage: aaxhost_cli.sh AAXHOST SHIM.so PLUGIN.so
set -u
tool=$1 shim=$2 plugin=$3
source "$(dirname "$0")/../support/cli_checks.sh"
export XDG_DATA_DIRS=$work/pd
mkdir -p "$work/.vst" && cp "$plugin" "$work/.vst/Obel V2.so"
requests() { echo "$(grep -c '^host requests: ' "$work/out")|$(grep '^host requests: ' "$work/out")"; }
none="1|host requests: set 0, touch 0, release 0"

run_tool "" save "$shim" "$work/edited.aaxp" --set 12=0.25
check "save with parameter 12 edited" 0 $?
run_tool "" restore "$shim" "$work/edited.aaxp"
check "restore exits 0" 0 $?
check "restore asks nothing of the host" "$none" "$(requests)"
check "restore lists parameter 12 as saved" 1 "$(grep -c '^  13  "12"  .*  value 0.25  ' "$work/out")"
for echo in sync queued; do
  run_tool "" render "$shim" "$work/out.wav" --restore "$work/edited.aaxp" --tail 0.1 --echo $echo
  check "render after a restore ($echo echo) exits 0" 0 $?
  check "render after a restore ($echo echo) asks nothing of the host" "$none" "$(requests)"
done
exit $((failures > 0))
