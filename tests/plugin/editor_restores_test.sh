#!/usr/bin/env bash
# The editor open in a real window, a fader dragged with real pointer input, and a host thread that
# restores a chunk every 20 ms: 300 restores with the host suspended, 300 more while it processes.
# Every restore ends; a restore that waits for the message thread while the message thread waits
# for it shows as the host's failure after 45 s without progress (the stall it reports).
set -euo pipefail
host=$1
support=$2
shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_DATA_HOME="$work/data"
mkdir -p "$HOME" "$XDG_DATA_HOME"
for plugin in "$@"; do
  "$support/with_display.sh" "$host" restores "$plugin" 300
done
