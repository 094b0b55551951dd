#!/usr/bin/env bash
# The editor opened and closed by a host with no X error handler on a bare Xvfb (no window manager,
# so none of the window manager's atoms exist): the host lives; a host that counts X errors sees none.
set -euo pipefail
host=$1
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_DATA_HOME="$work/data"
mkdir -p "$HOME" "$XDG_DATA_HOME"
for plugin in "$@"; do
  # Each run has a fresh server: the atoms an earlier client made do not exist there.
  xvfb-run -a -s "-screen 0 1280x1024x24" "$host" xerrors "$plugin" none 2
  xvfb-run -a -s "-screen 0 1280x1024x24" "$host" xerrors "$plugin" count 2 | tee "$work/count.log"
  grep -q '^x errors: 0$' "$work/count.log"
done
