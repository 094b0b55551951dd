#!/usr/bin/env bash
# The preset menu and the Sound MAP window in a real X11 window on its own Xvfb display, driven by
# real input, over the fixture library with a built map: a state saved by a fresh install (no preset
# current) restored, the preset menu opened, its first entry picked; then an edited sound and the
# Sound MAP window opened on it.
# Usage: preset_menu_window_test.sh VSTHOST PLUGIN SMAPTOOL SCRIPTS
set -euo pipefail
vsthost=$1 plugin=$2 smaptool=$3 scripts=$4/presetmenu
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

xvfb-run -a -s "-screen 0 1280x1024x24" "$vsthost" editor "$plugin" --chunk fresh.bin \
  --script "$scripts/restored.script" > restored.log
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

echo "preset menu window test passed"
