#!/usr/bin/env bash
# The editor opened and closed by a host with no X error handler on a bare Xvfb (no window manager,
# so none of the window manager's atoms exist): the host lives; a host that counts X errors sees none.
set -euo pipefail
host=$1
# A display of its own without a window manager, whatever else starts beside it.
bare_display=("$(cd "$(dirname "$0")/../support" && pwd)/with_display.sh" --no-window-manager)
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_DATA_HOME="$work/data"
mkdir -p "$HOME" "$XDG_DATA_HOME"
for plugin in "$@"; do
  # Each run has a fresh server: the atoms an earlier client made do not exist there.
  "${bare_display[@]}" "$host" xerrors "$plugin" none 2
  "${bare_display[@]}" "$host" xerrors "$plugin" count 2 | tee "$work/count.log"
  grep -q '^x errors: 0$' "$work/count.log"
done
