#!/usr/bin/env bash
# The editor in a host's window on a bare Xvfb (no window manager, so none of the window manager's
# atoms exist), each run on a fresh server (the atoms an earlier client made do not exist there).
# - made: the editor opened and closed by a host with no X error handler: the host lives; a host that
#   counts X errors sees none.
# - gone: the host destroys its window under the open editor before it closes the editor, and the
#   plug-in's requests on its own windows fail: a host that left Xlib's handler (which ends the
#   process at an error) lives and has Xlib's handler back once the plug-in file is unloaded; a host
#   with a handler of its own keeps it and gets those errors.
# Usage: editor_x_errors_test.sh made|gone EDITOR_HOST PLUGIN...
set -euo pipefail
mode=$1 host=$2
# A display of its own without a window manager, whatever else starts beside it.
bare_display=("$(cd "$(dirname "$0")/../support" && pwd)/with_display.sh" --no-window-manager)
shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_DATA_HOME="$work/data"
mkdir -p "$HOME" "$XDG_DATA_HOME"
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
    *)
      echo "editor_x_errors_test.sh: no mode $mode" >&2
      exit 2
      ;;
  esac
done
