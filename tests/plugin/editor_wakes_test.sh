#!/usr/bin/env bash
# The editor open and untouched in a host that idles every 15 ms, on a display with a window manager:
# the plug-in's threads wake only for the frames the fans need, fewer than 100 times a second
# together (a window repainted from JUCE's refresh timer, tooltip windows that poll the pointer and
# a message-thread wake at every host idle came to about 560); the editor's own idle, for hosts that
# idle rarely, does not wake while the host idles. A wheel notch costs about as few wake-ups as a
# click (it restarted JUCE's refresh timer for up to 2 s: about 200 more in the next second).
# Wake-ups are counted, not CPU time, so a loaded machine does not change the answer.
set -euo pipefail
host=$1
support=$2
shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_DATA_HOME="$work/data"
mkdir -p "$HOME" "$XDG_DATA_HOME"
for plugin in "$@"; do
  "$support/with_display.sh" "$host" wakes "$plugin" 5 100
done
