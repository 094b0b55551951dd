#!/usr/bin/env bash
# The editor in a real X11 window while the host plays and sets 5,000 parameter values in a burst
# (as a host automating everything, or restoring) and MULTI is pressed twice: no Sound MAP window
# appears, and the window equals the headless picture of the same last values set calmly.
set -euo pipefail
vsthost=$1 editorshot=$2 plugin=$3
# A display of its own without a window manager, whatever else starts beside it.
bare_display=("$(cd "$(dirname "$0")/../support" && pwd)/with_display.sh" --no-window-manager)
work=$(mktemp -d)
[ -n "${KEEP_WORK:-}" ] || trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_DATA_HOME="$work/data"
mkdir -p "$HOME"
cd "$work"
fail() { echo "storm window test: $*" >&2; exit 1; }
# The fans stand still, so that both pictures show the same frame of them.
mkdir -p "$XDG_DATA_HOME/Corvane/Obel V2"
printf 'fanson:0\r\n' > "$XDG_DATA_HOME/Corvane/Obel V2/Obel V2.prefs"

# 5,000 sets over the 549 host parameters, values on 1/64 steps; the last value of each id kept.
# Pitch bend (546) is left out: the ribbon springs back to its centre a while after it moved.
awk 'BEGIN {
  srand(31);
  print "wait 300";
  for (i = 0; i < 5000; ++i) {
    do id = int(rand() * 549); while (id == 546);
    value = int(rand() * 65) / 64;
    printf "set %d %.6f\n", id, value;
    last[id] = value;
  }
  # MULTI pressed twice while the audio runs: single mode and back re-apply every voice value
  # (thousands of changes, echoed to the editor from the audio thread).
  print "click 37 142\nwait 500\nclick 37 142\nwait 1000";
  print "window Sound MAP";
  for (id in last) printf "set %d %.6f\n", id, last[id] > "calm.script";
  print "click 37 142\nwait 100\nclick 37 142\nwait 100" > "calm.script";
}' > storm.script

# The same last values, each set once into an open editor without a window.
env -u DISPLAY "$editorshot" calm.png --script calm.script > /dev/null
"${bare_display[@]}" "$vsthost" editor "$plugin" --script storm.script \
  --compare calm.png | tee storm.log || true
grep -q '^window "Sound MAP": none$' storm.log || fail "a Sound MAP window appeared"
grep -q '^compare: 0 of 612864 pixels differ' storm.log || fail "the window differs from the calm picture"
echo "storm window test passed"
