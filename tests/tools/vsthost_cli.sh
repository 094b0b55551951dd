#!/bin/bash
# vsthost editor seen from outside without a display: one line that says so and exit code 1, before the
# plug-in is even loaded; its usage lists the script steps. Usage: vsthost_cli.sh VSTHOST PLUGIN.so
set -u
tool=$1 plugin=$2
source "$(dirname "$0")/../support/cli_checks.sh"
run() { # display, arguments...: prints "exit code|line count of stdout and stderr|first line of stderr"
  run_tool "$@"
  echo "$?|$(cat "$work/out" "$work/err" | wc -l)|$(head -n1 "$work/err")"
}
refusal="vsthost: no X display (is DISPLAY set? try xvfb-run -a)"
check "editor without a display" "1|1|$refusal" "$(run "" editor "$plugin")"
check "editor with an unreachable display" "1|1|$refusal" "$(run :4711 editor "$plugin" --trace)"
"$tool" > /dev/null 2> "$work/usage"
for step in "move X Y" "click X Y" "wheel X Y NOTCHES" "note on|off KEY" "cc NUMBER VALUE" "key NAME" "set ID VALUE" \
            "wait MS" "shot FILE.png" "screen FILE.png" "chunk FILE" "window TITLE" "await TITLE" "--trace"; do
  check "the usage names '$step'" "1" "$(grep -cF -- "$step" "$work/usage" | sed 's/^[1-9][0-9]*$/1/')"
done
exit $((failures > 0))
