#!/usr/bin/env bash
# The preset menu and the Sound MAP window in a real X11 window on its own Xvfb display, driven by
# real input, over the fixture library with a built map: a state saved by a fresh install (no preset
# current) restored, the Sound MAP shown on it and hidden, the preset menu opened, its first entry
# picked; then an edited sound and the Sound MAP window shown on it, and another preset clicked there.
# Usage: preset_menu_window_test.sh VSTHOST PLUGIN SMAPTOOL SCRIPTS
set -euo pipefail
vsthost=$1 plugin=$2 smaptool=$3 scripts=$4/presetmenu
# A display of its own without a window manager, whatever else starts beside it.
bare_display=("$(cd "$(dirname "$0")/../support" && pwd)/with_display.sh" --no-window-manager)
work=$(mktemp -d)
[ -n "${KEEP_WORK:-}" ] || trap 'rm -rf "$work"' EXIT
export HOME="$work/home"
mkdir -p "$HOME"
cd "$work"
fail() { echo "preset menu window test: $*" >&2; exit 1; }

# The chunk of a fresh install: an empty data folder, the instrument's own default program.
XDG_DATA_HOME="$work/fresh" "$vsthost" get-chunk "$plugin" fresh.bin > /dev/null
export XDG_DATA_HOME="$work/data"
data="$XDG_DATA_HOME/Corvane/Obel V2"
env -u DISPLAY "$smaptool" make-store > /dev/null
env -u DISPLAY "$smaptool" build > /dev/null
[ -s "$data/save/presetCache.dat" ] || fail "no map was built"
# The multi panel's fans stand still, so that pictures taken at different times are equal.
printf 'fanson:0\r\n' > "$data/Obel V2.prefs"

# Where the map, zoomed to fit (half size), shows a preset's marker (8 pixels square) on the screen:
# the window's content at (20, 50), the map 30 pixels below its top. The map may come out mirrored
# on another machine (an eigenvector's sign), so the markers are found from the built map.
env -u DISPLAY "$smaptool" dump > map.txt
# marker_centre NAME: "X Y", the centre of the preset's marker.
marker_centre() {
  awk -v name="$1" '$7 == name { printf "%d %d\n", 20 + $3 / 2 + 4, 80 + $4 / 2 + 4 }' map.txt
}
read -r deep_x deep_y <<< "$(marker_centre Deep)"
read -r round_x round_y <<< "$(marker_centre Round)"
[ -n "$deep_x" ] && [ -n "$round_x" ] || fail "Deep and Round are not on the map"
sed "s/ROUND_X ROUND_Y/$round_x $round_y/" "$scripts/restored.script" > restored.script

"${bare_display[@]}" "$vsthost" editor "$plugin" --chunk fresh.bin \
  --script restored.script > restored.log
grep -q '^X errors: 0$' restored.log || fail "the editor made X errors"

# A part (WxH+X+Y) of a screen picture, and whether two parts are equal pixel for pixel.
part() { convert "$1" -crop "$2" +repage "$3"; }
same() { [ "$(compare -metric AE "$1" "$2" null: 2>&1)" = 0 ]; }
tick_row0=16x16+365+24 tick_row1=16x16+365+46  # left of "Deep" and of "Round"
delete_line=140x22+385+108                     # where "Delete preset ..." lies under "New preset ..."
for shot in closed restored-menu picked-menu; do
  part $shot.png $tick_row0 $shot-deep.png
  part $shot.png $tick_row1 $shot-round.png
  part $shot.png $delete_line $shot-delete.png
done

grep -aq 'Factory/Bass' restored.bin && fail "the restored state names a preset"
# Deep and Round look alike left of their names: neither is checked.
same restored-menu-deep.png restored-menu-round.png || fail "the preset menu checks a preset after a restore that named none"
same closed-delete.png restored-menu-delete.png || fail "the preset menu offers to delete a preset that is not current"

grep -aq 'Factory/Bass/Deep' picked.bin || fail "Deep, picked in the preset menu, was not loaded"
cmp -s restored.png picked.png && fail "the fields do not show the picked preset"
# Now Deep is current: it is checked and offered for deletion (the parts above do show both).
same picked-menu-deep.png picked-menu-round.png && fail "the current preset is not checked"
same closed-delete.png picked-menu-delete.png && fail "the current preset is not offered for deletion"

grep -q '^window "Sound MAP": at 20 50 .* shown yes$' restored.log || fail "no Sound MAP window"
cmp -s picked.png modified.png && fail "the edited sound shows no mark"
cmp -s modified.png mapped.png || fail "opening the Sound MAP changed the preset field (the modified mark)"

# The Sound MAP (top-left corner at 20 50, zoomed to fit) after the restore, with Deep current, and
# with Round current after its click: its preset field, its navigator, the markers of Deep and Round.
map_field=137x19+107+57 navigator=128x128+532+80
deep_mark=20x20+$((deep_x - 10))+$((deep_y - 10)) round_mark=20x20+$((round_x - 10))+$((round_y - 10))
# Alike within 3% a pixel: a marker repainted after its mark went blends the map's background along
# its edge a step (1 in 255) differently; a mark is a red outline over grey, far beyond that.
near() { [ "$(compare -metric AE -fuzz 3% "$1" "$2" null: 2>&1)" = 0 ]; }
for shot in restored-map mapped-map round-map; do
  part $shot.png $map_field $shot-field.png
  part $shot.png $navigator $shot-navigator.png
  part $shot.png $deep_mark $shot-deep.png
  part $shot.png $round_mark $shot-round.png
done
grep -aq 'Factory/Bass/Round' round.bin || fail "Round, clicked on the map, was not loaded"
near mapped-map-round.png restored-map-round.png || fail "the map pictures differ where nothing changed"
near mapped-map-deep.png round-map-deep.png && fail "the map does not mark the current preset"
near restored-map-deep.png round-map-deep.png || fail "after the restore the map marks Deep, which is not loaded"
near restored-map-round.png round-map-round.png && fail "the map does not mark Round, clicked"
near restored-map-navigator.png mapped-map-navigator.png && fail "after the restore the navigator shows a current preset"
near restored-map-field.png mapped-map-field.png && fail "after the restore the map's preset field names Deep"

echo "preset menu window test passed"
