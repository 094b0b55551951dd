# Sourced by the command-line checks of the tools (bash): a scratch home and data folder removed on
# exit, check() to compare one result and run_tool() to run $tool with or without a display.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_DATA_HOME=$work/xdg HOME=$work
failures=0
check() { # what, expected, got
  if [ "$2" != "$3" ]; then echo "FAIL $1: expected [$2], got [$3]"; failures=$((failures + 1)); else echo "ok   $1"; fi
}
run_tool() { # display ("" for none), arguments...: $tool's output in $work/out and $work/err; its exit code
  local display=$1; shift
  if [ -z "$display" ]; then env -u DISPLAY timeout 20 "$tool" "$@" > "$work/out" 2> "$work/err"
  else DISPLAY=$display timeout 20 "$tool" "$@" > "$work/out" 2> "$work/err"; fi
}
