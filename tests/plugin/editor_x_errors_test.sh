#!/usr/bin/env bash
# The editor in a host's window on a bare Xvfb (no window manager, so none of the window manager's
# atoms exist), each run on a fresh server (the atoms an earlier client made do not exist there).
# - made: the editor opened and closed by a host with no X error handler: the host lives; a host that
#   counts X errors sees none.
# - gone: the host destroys its window under the open editor before it closes the editor, and the
#   plug-in's requests on its own windows fail: a host that left Xlib's handler (which ends the
#   process at an error) lives and has Xlib's handler back once the plug-in file is unloaded; a host
#   with a handler of its own keeps it and gets those errors.
# - pair: both plug-in files in one host that left Xlib's handler, each with its editor open in a
#   window of its own, loaded in either order: the window under the second file's editor goes, or
#   the window under one file's editor goes once the other file's instance is closed and its file
#   unloaded. The host lives, and has Xlib's handler back once both are unloaded.
# - pair-chained: both plug-in files in one host, loaded in either order, which sets a handler of its
#   own between the two editors' opens that hands each error on to the handler it replaced; the
#   window under the second file's editor goes, then the first's. The host lives, its handler in place.
#   pair-chained-in-order: the same with the files loaded in the order given only;
#   pair-chained-reversed: in the other order only.
# - chained: the host sets a handler of its own while the editor is open, which hands each error on
#   to the handler it replaced; once the plug-in file is closed and unloaded, an X error of the
#   host's own ends it through Xlib's handler (status 1, Xlib's report), as without the plug-in.
# Usage: editor_x_errors_test.sh made|gone|chained EDITOR_HOST PLUGIN...
#        editor_x_errors_test.sh pair|pair-chained|pair-chained-in-order|pair-chained-reversed EDITOR_HOST \
#          PLUGIN PLUGIN
set -euo pipefail
mode=$1 host=$2
# A display of its own without a window manager, whatever else starts beside it.
bare_display=("$(cd "$(dirname "$0")/../support" && pwd)/with_display.sh" --no-window-manager)
shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_DATA_HOME="$work/data"
mkdir -p "$HOME" "$XDG_DATA_HOME"
if [ "$mode" = pair ] || [ "$mode" = pair-chained ] || [ "$mode" = pair-chained-in-order ] ||
  [ "$mode" = pair-chained-reversed ]; then
  [ $# = 2 ] || { echo "editor_x_errors_test.sh: $mode takes two plug-in files" >&2; exit 2; }
  # Whose window goes, and whether the other file is gone by then or the host's handler came between.
  cases=("second" "second alone" "first alone")
  [ "$mode" = pair ] || cases=("second chained")
  orders=("$1 $2" "$2 $1")
  [ "$mode" != pair-chained-in-order ] || orders=("$1 $2")
  [ "$mode" != pair-chained-reversed ] || orders=("$2 $1")
  for order in "${orders[@]}"; do
    read -r first second <<< "$order"
    for case in "${cases[@]}"; do
      echo "first $(basename "$first"), second $(basename "$second"): $case"
      # shellcheck disable=SC2086
      "${bare_display[@]}" "$host" pair "$first" "$second" $case
    done
  done
  exit 0
fi
for plugin in "$@"; do
  case "$mode" in
    made)
      "${bare_display[@]}" "$host" xerrors "$plugin" none 2
      "${bare_display[@]}" "$host" xerrors "$plugin" count 2 | tee "$work/count.log"
      grep -q '^x errors: 0$' "$work/count.log"
      ;;
    gone)
      "${bare_display[@]}" "$host" gone "$plugin" none
      "${bare_display[@]}" "$host" gone "$plugin" count
      ;;
    chained)
      status=0
      "${bare_display[@]}" "$host" chained "$plugin" > "$work/chained.log" 2>&1 || status=$?
      cat "$work/chained.log"
      if [ $status != 1 ] || ! grep -q '^the host makes an X error of its own$' "$work/chained.log" ||
        ! grep -q '^X error: BadWindow' "$work/chained.log" ||
        ! grep -q '^X Error of failed request: *BadWindow' "$work/chained.log"; then
        echo "editor_x_errors_test.sh: the host's own X error after the plug-in was unloaded ended it with" \
          "status $status, not through Xlib's handler" >&2
        exit 1
      fi
      ;;
    *)
      echo "editor_x_errors_test.sh: no mode $mode" >&2
      exit 2
      ;;
  esac
done
