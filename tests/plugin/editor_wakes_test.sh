#!/usr/bin/env bash
# The editor open and untouched in a host that idles every 15 ms, on a display with a window manager:
# the plug-in's threads wake only for the frames the fans need, far fewer than 150 times a second
# together (a window repainted from JUCE's refresh timer, tooltip windows that poll the pointer and
# a message-thread wake at every host idle came to about 560). Wake-ups are counted, not CPU time,
# so a loaded machine does not change the answer.
set -euo pipefail
host=$1
support=$2
shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_DATA_HOME="$work/data"
mkdir -p "$HOME" "$XDG_DATA_HOME"
for plugin in "$@"; do
  "$support/with_display.sh" "$host" wakes "$plugin" 5 150
done
