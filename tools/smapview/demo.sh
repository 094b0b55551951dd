#!/bin/bash
# Builds a fixture store and its map, opens the Sound MAP window in smapview on a display of its own
# with a window manager, drives it with real X input (xdotool) and leaves screenshots and logs in the
# output folder: first a session of clicks (markers, history, list sorting and rows, category filter,
# snapshots, morpher, zoom), then one with a preset selected from another thread, the "MDS" tool
# command and the map's own rebuild, each ending in a new window.
# Usage: tools/smapview/demo.sh [BUILD_FOLDER] [OUTPUT_FOLDER]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
out=$(mkdir -p "${2:-$root/build/smapview-demo}" && cd "${2:-$root/build/smapview-demo}" && pwd)
rm -f "$out"/*.png "$out"/*.txt
store=$(mktemp -d)
trap 'rm -rf "$store"' EXIT
export XDG_DATA_HOME=$store/xdg HOME=$store
"$build/smaptool" make-store --count 300 > "$out/make-store.txt"
"$build/smaptool" build > "$out/build.txt"
cache="$XDG_DATA_HOME/Corvane/Obel V2/save/presetCache.dat"

# Helpers shared by both sessions; $log is the session's log.
cat > "$store/common.sh" <<'INNER'
set -u
start_viewer() {
  : > "$log"
  "$build/smapview" "$@" >> "$log" 2>&1 &
  viewer=$!
  wait_for '^ready'
}
# Waits until the log has a line matching the pattern, counting only lines after the last mark.
wait_for() { for i in $(seq 150); do since_mark | grep -q "$1" && return 0; sleep 0.1; done; echo "timed out waiting for $1" >&2; return 1; }
since_mark() { awk '/^-----/ {n=NR} {line[NR]=$0} END {for (i=n+1; i<=NR; i++) print line[i]}' "$log"; }
part() { awk -v p="$1" '$1=="part" && $2==p {x=$3; y=$4; w=$5; h=$6} END {print x, y, w, h}' "$log"; }
centre() { read -r x y w h < <(part "$1"); echo $((x + w / 2)) $((y + h / 2)); }
mark() { echo "----- $1" >> "$log"; }
# X input, then a one-pixel move and back: JUCE's loop reads X events when its connection wakes it, and an
# event that another X call has already queued waits for the next one.
act() { xdotool "$@"; sleep 0.15; xdotool mousemove_relative 1 0; sleep 0.05; xdotool mousemove_relative -- -1 0; }
click_part() { read -r cx cy < <(centre "$1"); act mousemove "$cx" "$cy" click 1; }
# A menu opened at (x, y) takes a click on the item it has highlighted: the mouse glides down to item n
# (22 pixels each, from 4 below the opening point) so that the menu follows it.
menu_pick() {
  local x=$1 y=$2 target=$(( $2 + 4 + 22 * $3 + 11 ))
  xdotool mousemove $((x + 40)) $((y + 6))
  while [ "$y" -lt "$target" ]; do y=$((y + 5)); [ "$y" -gt "$target" ] && y=$target; xdotool mousemove $((x + 40)) "$y"; sleep 0.05; done
  # The menu follows the mouse by looking at it 20 times a second: the press lasts long enough to be seen.
  sleep 0.5; xdotool mousedown 1; sleep 0.3; act mouseup 1
}
# Waits until a window with the title exists and prints its id.
wait_window() {
  local id
  for i in $(seq 100); do id=$(xdotool search --name "^$1\$" 2>/dev/null | head -n 1); [ -n "$id" ] && { echo "$id"; return 0; }; sleep 0.1; done
  echo "no window \"$1\" appeared" >&2; return 1
}
# Waits until the whole log (marks or not) has a line matching the pattern: for what another thread does
# at its own time.
wait_in_log() { for i in $(seq 150); do grep -q "$1" "$log" && return 0; sleep 0.1; done; echo "timed out waiting for $1" >&2; return 1; }
wait_for_state() { for i in $(seq 150); do last_state | grep -q "$1" && return 0; sleep 0.1; done; echo "timed out waiting for state $1" >&2; return 1; }
# A message box takes Return as its OK button; waits until the box (by its title) is gone.
box_ok() {
  act key Return
  for i in $(seq 20); do xdotool search --name "^$1\$" >/dev/null 2>&1 || return 0; act mousemove_relative 0 1; sleep 0.2; done
  echo "the box \"$1\" stays open" >&2
}
# The browser alone, or the whole screen when a box or menu lies outside it.
shot() { sleep 0.6; read -r bx by bw bh < <(part browser); import -window root -crop "${bw}x${bh}+${bx}+${by}" +repage "$out/$1.png"; }
screen() { sleep 0.6; import -window root "$out/$1.png"; }
# Markers inside the visible map that no later (upper) marker covers, with the map at its first view.
free_markers() {
  read -r mx my mw mh < <(part map)
  awk -v x0="$mx" -v y0="$my" -v w="$mw" -v h="$mh" '
    $1=="ready" { exit }
    $1=="marker" { n++; id[n]=$2; x[n]=$3; y[n]=$4 }
    END {
      for (i = 1; i <= n; i++) {
        if (x[i] <= x0+12 || x[i] >= x0+w-30 || y[i] <= y0+12 || y[i] >= y0+h-30) continue
        alone = 1
        for (j = i + 1; j <= n; j++) if ((x[j]-x[i])^2 < 324 && (y[j]-y[i])^2 < 324) alone = 0
        if (alone) print id[i], x[i], y[i]
      }
    }' "$log"
}
click_marker() { local line; line=$(free_markers | awk -v id="$1" '$1==id'); act mousemove "$(echo "$line" | cut -d' ' -f2)" "$(echo "$line" | cut -d' ' -f3)" click 1; }
last_state() { grep '^state' "$log" | tail -n 1; }
stop_viewer() { kill -TERM "$viewer"; wait "$viewer"; }
INNER

# Session 1: clicks.
cat > "$store/clicks.sh" <<'INNER'
out=$1; build=$2; log=$out/log-clicks.txt
source "$(dirname "$0")/common.sh"
matchbox-window-manager -use_titlebar no >/dev/null 2>&1 &
sleep 0.7
start_viewer
sleep 0.5
shot 01-browser-map-zoom1
mapfile -t free < <(free_markers)
read -r p1 _ < <(echo "${free[0]}"); read -r p2 _ < <(echo "${free[4]}"); read -r p3 _ < <(echo "${free[8]}")

mark "click on marker $p1"; click_marker "$p1"; wait_for "^state current $p1"
mark "click on marker $p2"; click_marker "$p2"; wait_for "^state current $p2"
shot 02-marker-clicked
mark "back"; click_part back; wait_for "^state current $p1"
shot 03-back
mark "click on the current marker $p1 again"; click_marker "$p1"; sleep 0.5
mark "forward"; click_part forward; wait_for "^state current $p2"
mark "click on marker $p3 (clears forward)"; click_marker "$p3"; wait_for "^state current $p3"

mark "show the list"; click_part show-list; wait_for "showing list"
shot 04-list-cache-order
read -r lx ly lw lh < <(part list)
read -r header rowHeight < <(awk '$1=="list" && $2=="header" {print $3, $5}' "$log" | tail -n 1)
mark "click on the Name column title"; act mousemove $((lx + 100)) $((ly + header / 2)) click 1; wait_for "first-row 2005001"
shot 05-list-by-name
mark "click on the Name column title again"; act mousemove $((lx + 100)) $((ly + header / 2)) click 1; wait_for "first-row 3003002"
shot 06-list-by-name-descending
mark "click on the fourth row"; act mousemove $((lx + 150)) $((ly + header + rowHeight * 3 + rowHeight / 2)) click 1; wait_for "^state current"
shot 07-list-row-clicked
mark "click on the same row again"; act mousemove $((lx + 150)) $((ly + header + rowHeight * 3 + rowHeight / 2)) click 1; sleep 0.5

mark "shift-click on Pad"; read -r cx cy < <(centre category-1)
act mousemove $((cx - 40)) "$cy" keydown shift click 1 keyup shift; wait_for "mask 2 "
shot 08-list-only-pad
mark "show the map"; click_part show-map; wait_for "showing map"
shot 09-map-only-pad
mark "all/none place: none"; click_part all-none; wait_for "mask 0 "
shot 10-map-no-category
mark "all/none place: all"; click_part all-none; wait_for "mask 4095 "

mark "store snapshot 1"; click_part snap-1; wait_for "snapshots N,E,S,W -,-,-,[0-9]"
mark "COMPASS with one snapshot"; click_part show-morpher; sleep 0.3
screen 11-not-enough-snapshots
box_ok "Not Enough Snapshots"; sleep 0.3
mark "click on marker $p1, store snapshot 2"; click_marker "$p1"; wait_for "^state current $p1"
click_part snap-2; wait_for "snapshots N,E,S,W [0-9]"
mark "COMPASS with two snapshots"; click_part show-morpher; wait_for "showing morpher"
shot 12-morpher-two-snapshots

mark "show the map, drag the navigator frame"; click_part show-map; wait_for "showing map"
read -r nx ny nw nh < <(part navigator)
xdotool mousemove $((nx + 20)) $((ny + 20)) mousedown 1
for step in 1 2 3 4 5; do xdotool mousemove $((nx + 20 + step * 6)) $((ny + 20 + step * 4)); sleep 0.05; done
act mouseup 1; wait_for "view [1-9]"; sleep 0.3
shot 13-map-scrolled-zoom1
mark "zoom in"; click_part zoom-in; wait_for "zoom 2.00"
shot 14-zoom2
mark "fit"; click_part zoom-fit; wait_for "zoom 0.50"
shot 15-zoom-fit
stop_viewer
INNER

# Session 2: a preset selected in the instance from another thread, "MDS", then the map's own rebuild.
cat > "$store/rebuild.sh" <<'INNER'
out=$1; build=$2; selected=$3; log=$out/log-rebuild.txt
source "$(dirname "$0")/common.sh"
matchbox-window-manager -use_titlebar no >/dev/null 2>&1 &
sleep 0.7
start_viewer --select-after 6000 "$selected" --action-after 14000 T --reopen
mapfile -t free < <(free_markers)
read -r p1 _ < <(echo "${free[2]}")
mark "click on marker $p1"; click_marker "$p1"; wait_for "^state current $p1"
# The other thread selects at its own time, which may come before this mark.
mark "waiting for the other thread"; wait_in_log "^another thread selected $selected"; wait_for_state "^state current $selected"
shot 16-selected-from-another-thread
mark "show the list"; click_part show-list; wait_for "showing list"
shot 17-list-after-other-thread
mark "show the map"; click_part show-map; wait_for "showing map"
# The menu opens at the mouse: items of 22 pixels from 4 below it.
read -r mx my mw mh < <(part map)
xdotool mousemove $((mx + 250)) $((my + 200))
mark "tool menu (action T)"; wait_in_log "^action-after T"
screen 18-tool-menu
mark "choose MDS"
menu_pick $((mx + 250)) $((my + 200)) 4
sleep 1
screen 19-generation-settings
dialog=$(wait_window "Generation settings") || { stop_viewer; exit 1; }
eval "$(xdotool getwindowgeometry --shell "$dialog")"
# The window manager gives the dialog the whole screen; its content lies under a 26-pixel title bar.
# "Par" lower (the track's left part), then OK.
act mousemove $((X + 200)) $((Y + 26 + 68)) click 1; sleep 0.3
screen 20-generation-settings-par-lowered
act mousemove $((X + 284)) $((Y + 26 + 156)) click 1
wait_for "^window deleted"; wait_for "^ready"
sleep 0.5
shot 21-reopened-after-mds

mark "right press on the canvas"
read -r mx my mw mh < <(part map)
act mousemove $((mx + 200)) $((my + 420)) click 3
screen 22-rebuild-menu
menu_pick $((mx + 200)) $((my + 420)) 0; sleep 0.5
screen 23-rebuild-question
act key Return
sleep 0.3
screen 24-rebuild-progress
for i in $(seq 300); do xdotool search --name '^Rebuild complete$' >/dev/null 2>&1 && break; sleep 0.1; done
sleep 1
screen 25-rebuild-complete
box_ok "Rebuild complete"
wait_for "^window deleted"; wait_for "^ready"
sleep 0.5
shot 26-reopened-after-rebuild
stop_viewer
INNER

run() { xvfb-run -a -s "-screen 0 1280x1024x24" bash "$@"; }
run "$store/clicks.sh" "$out" "$build"
cp "$cache" "$out/cache-before.txt"
# The other thread selects the last preset of the cache.
selected=$(tail -n 1 "$cache" | cut -d, -f1)
run "$store/rebuild.sh" "$out" "$build" "$selected"
cp "$cache" "$out/cache-after.txt"
cmp -s "$out/cache-before.txt" "$out/cache-after.txt" && echo "cache unchanged" || echo "cache rewritten"
ls "$out"
