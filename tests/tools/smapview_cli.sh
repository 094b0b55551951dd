#!/bin/bash
# smapview's command line without a display: the usage on request, a clear refusal otherwise, and
# never a wait. Usage: smapview_cli.sh PATH_TO_SMAPVIEW
set -u
tool=$1
source "$(dirname "$0")/../support/cli_checks.sh"
run() { # display, arguments...: prints "exit code|first line of stdout|first line of stderr"
  run_tool "$@"
  echo "$?|$(head -n1 "$work/out")|$(head -n1 "$work/err")"
}
usage="usage: smapview [--select-after MS PACKED_ID]... [--action-after MS ACTION_ID]... [--reopen]"
check "--help without a display" "0|$usage|" "$(run "" --help)"
check "-h with an unreachable display" "0|$usage|" "$(run :4711 -h)"
check "an unknown option" "2||$usage" "$(run "" --frobnicate)"
check "no display" "1||smapview: cannot open the X display (DISPLAY is not set)" "$(run "")"
check "an unreachable display" "1||smapview: cannot open the X display :4711" "$(run :4711 --reopen)"
exit $((failures > 0))
