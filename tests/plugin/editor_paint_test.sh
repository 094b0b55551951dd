#!/usr/bin/env bash
# The editor paints on its own where the host idles rarely or never: in a host that sends no editor
# idle at all, and in one that sends one every 5 s, its window equals the picture regular idles leave
# within 1 s of opening, and a part that another window lay over is repainted within 0.3 s of being
# uncovered. The editor holds JUCE's refresh timer and paints at its idle: without a fallback of its
# own the window stayed black, and an uncovered part stale until the next host idle. Closing the
# editor and the instance, or only the instance, from another thread at any moment of the editor's
# own idles ends cleanly.
set -euo pipefail
host=$1
support=$2
shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_DATA_HOME="$work/data"
mkdir -p "$HOME" "$XDG_DATA_HOME/Corvane/Obel V2"
# The fans stand still, so that every look at the window shows the same frame of them.
printf 'fanson:0\r\n' > "$XDG_DATA_HOME/Corvane/Obel V2/Obel V2.prefs"
for plugin in "$@"; do
  for period in 0 5000; do
    "$support/with_display.sh" "$host" paint "$plugin" "$period" 1000 300
  done
  "$support/with_display.sh" "$host" closes "$plugin" 24
done
