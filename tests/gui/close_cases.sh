# Sourced by the window tests in which the host closes the editor or the instrument while the toolbar
# is busy: a work folder, and one run of the test host for each case, in a folder of its own over the
# toolbar's small library, on a display of its own without a window manager. Sourced with the test's
# arguments (VSTHOST SCRIPTS PLUGIN...): it takes the first two, the plug-ins stay. The sourcing test
# sets `test_name` (the start of its failure lines) first, then `limit` (what a close may take, in ms),
# and may define case_files, which puts the files of its cases into each case's folder (the home
# folder) before the host runs.
vsthost=$1 scripts=$2
shift 2
work=$(mktemp -d)
[ -n "${KEEP_WORK:-}" ] || trap 'rm -rf "$work"' EXIT
fail() { echo "$test_name: $*" >&2; exit 1; }
# A display of its own without a window manager, whatever else starts beside it.
bare_display=("$(cd "$(dirname "${BASH_SOURCE[0]}")/../support" && pwd)/with_display.sh" --no-window-manager)
broken='Lock order broken\|pure virtual\|AddressSanitizer\|runtime error'
case_files() { :; }

# run_case PLUGIN NAME SCRIPT [OPTION...]: the script in $work/$case_folder/NAME, which is the home
# and holds the data folder; the host's log (each line after NAME) is in host.log there. Fails when the
# host does not end normally or its output reports a broken lock rule or a sanitizer's finding.
run_case() {
  local plugin=$1 name=$2 script=$3
  shift 3
  mkdir -p "$work/$case_folder/$name"
  cd "$work/$case_folder/$name"
  export HOME="$PWD" XDG_DATA_HOME="$PWD/data"
  # shellcheck source=/dev/null
  . "$scripts/toolbar/library.sh"
  case_files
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

# close_case PLUGIN NAME SCRIPT CLOSE: run_case with the script's line CLOSE made the host's close
# (close-editor or close-instance). The host holds a second instance throughout: the plug-in's message
# thread lives on after the close. The close returns within the limit, and an instance whose editor
# closed still gives its chunk (after.bin).
close_case() {
  local plugin=$1 name=$2 script=$3 close=$4
  mkdir -p "$work/scripts"
  sed "s/^CLOSE$/$close/" "$script" > "$work/scripts/$name.script"
  [ "$close" = close-instance ] || echo "chunk after.bin" >> "$work/scripts/$name.script"
  run_case "$plugin" "$name" "$work/scripts/$name.script" --instances 2
  local what=${close#close-} ms
  ms=$(sed -n "s/^$what closed in \([0-9]*\) ms$/\1/p" host.log | head -1)
  [ -n "$ms" ] || fail "$name: no \"$what closed\" in the log"
  [ "$ms" -lt "$limit" ] || fail "$name: the $what closed in $ms ms, more than $limit"
  if [ "$close" = close-editor ]; then
    [ -s after.bin ] || fail "$name: the instance gives no chunk after its editor closed"
  fi
}
