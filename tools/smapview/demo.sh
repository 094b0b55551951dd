#!/bin/bash
# Builds a fixture store and its map, opens smapview on a display of its own with a window manager,
# drives it with real X input (xdotool) and leaves screenshots and the log in the output folder.
# Usage: tools/smapview/demo.sh [BUILD_FOLDER] [OUTPUT_FOLDER]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
out=$(mkdir -p "${2:-$root/build/smapview-demo}" && cd "${2:-$root/build/smapview-demo}" && pwd)
rm -f "$out"/*.png "$out"/log.txt
store=$(mktemp -d)
trap 'rm -rf "$store"' EXIT
export XDG_DATA_HOME=$store/xdg HOME=$store
"$build/smaptool" make-store --count 300 > "$out/make-store.txt"
"$build/smaptool" build > "$out/build.txt"
cache="$XDG_DATA_HOME/Corvane/Obel V2/save/presetCache.dat"

cat > "$store/session.sh" <<'INNER'
set -u
out=$1; build=$2
log=$out/log.txt
matchbox-window-manager -use_titlebar no >/dev/null 2>&1 &
: > "$log"
"$build/smapview" >> "$log" 2>&1 &
viewer=$!
for i in $(seq 100); do grep -q '^ready' "$log" && break; sleep 0.1; done
part() { awk -v p="$1" '$1=="part" && $2==p {print $3, $4, $5, $6}' "$log"; }
mark() { echo "----- $1" >> "$log"; }
shot() { sleep 0.6; import -window root "$out/$1.png"; }
cache=$3
read mapX mapY mapW mapH < <(part map)
read navX navY navW navH < <(part navigator)
read padX padY padW padH < <(part pad)
shot 1-map-zoom1

# Scroll the map with the navigator: drag its frame to the middle of the mini-map.
mark "drag the navigator frame"
xdotool mousemove $((navX + 20)) $((navY + 20)) mousedown 1
for step in 1 2 3 4 5; do xdotool mousemove $((navX + 20 + step * 8)) $((navY + 20 + step * 8)); sleep 0.05; done
xdotool mouseup 1
shot 2-map-scrolled
read viewX viewY < <(awk '$1=="view" {x=$2; y=$3} END {print x, y}' "$log")

# A marker inside the visible part of the map that no later (upper) marker covers: its screen place is its
# printed place less the scroll.
read markerId markerX markerY < <(awk -v vx="$viewX" -v vy="$viewY" -v x0="$mapX" -v y0="$mapY" -v w="$mapW" -v h="$mapH" '
  $1=="marker" { n++; id[n]=$2; x[n]=$3-vx; y[n]=$4-vy }
  END {
    for (i = 1; i <= n; i++) {
      if (x[i] <= x0+10 || x[i] >= x0+w-24 || y[i] <= y0+10 || y[i] >= y0+h-24) continue
      alone = 1
      for (j = i + 1; j <= n; j++) if ((x[j]-x[i])^2 < 400 && (y[j]-y[i])^2 < 400) alone = 0
      if (alone) { print id[i], x[i], y[i]; exit }
    }
  }' "$log")
mark "click on marker $markerId"
xdotool mousemove "$markerX" "$markerY" click 1
shot 3-marker-clicked

# A press on the empty canvas, then a drag: a morph between the four nearest presets.
mark "press on the canvas and drag"
xdotool mousemove $((mapX + 300)) $((mapY + 250)) mousedown 1
for step in $(seq 1 12); do xdotool mousemove $((mapX + 300 + step * 6)) $((mapY + 250 - step * 4)); sleep 0.05; done
shot 4-map-dragging
xdotool mouseup 1
mark "released"
shot 5-map-gesture-arrow

# The same on the pad, between its two filled corners.
mark "press on the pad and drag"
xdotool mousemove $((padX + 300)) $((padY + 200)) mousedown 1
for step in $(seq 1 12); do xdotool mousemove $((padX + 300 + step * 5)) $((padY + 200 + step * 6)); sleep 0.05; done
shot 6-pad-dragging
xdotool mouseup 1
mark "released"
shot 7-pad-gesture-arrow

# Rebuild: right press on the canvas, the menu's one item, OK; the progress window; the end box.
mark "right press on the canvas"
xdotool mousemove $((mapX + 200)) $((mapY + 400)) click 3
shot 8-rebuild-menu
xdotool mousemove $((mapX + 230)) $((mapY + 410)) click 1
shot 9-rebuild-question
xdotool key Return
sleep 0.3
import -window root "$out/10-rebuild-progress.png"
# The build ends with the background, after the cache; then the end box waits for its OK.
for i in $(seq 300); do grep -q '^lock release' <(tail -n 3 "$log") && [ "$(grep -c 'getMapBackgroundPath relative' "$log")" -gt 0 ] && break; sleep 0.1; done
sleep 1
import -window root "$out/11-rebuild-complete.png"
xdotool key Return
for i in $(seq 100); do grep -q '^mapRebuilt' "$log" && break; sleep 0.1; done
shot 12-after-rebuild
kill -TERM $viewer
wait $viewer
INNER
stat -c %y "$cache" > "$out/cache-before.txt"
sleep 1
xvfb-run -a -s "-screen 0 1280x1024x24" bash "$store/session.sh" "$out" "$build" "$cache"
stat -c %y "$cache" > "$out/cache-after.txt"
echo "cache written at $(cat "$out/cache-before.txt"), then at $(cat "$out/cache-after.txt")"
grep -q '^mapRebuilt' "$out/log.txt" && echo "log: mapRebuilt"
ls "$out"
