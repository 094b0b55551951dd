#!/usr/bin/env bash
# Names at the menus' limit in a real X11 window on its own Xvfb display, driven by real input: a preset
# named "x" x 29 + "éé" (31 characters, 33 bytes) shows whole in its menu, and one named "-" is listed
# as an entry and picked like any other.
# Usage: menu_names_window_test.sh VSTHOST PLUGIN SCRIPTS
set -euo pipefail
vsthost=$1 plugin=$2 scripts=$3/menunames
# A display of its own without a window manager, whatever else starts beside it.
bare_display=("$(cd "$(dirname "$0")/../support" && pwd)/with_display.sh" --no-window-manager)
work=$(mktemp -d)
[ -n "${KEEP_WORK:-}" ] || trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_DATA_HOME="$work/data"
mkdir -p "$HOME"
cd "$work"
fail() { echo "menu names window test: $*" >&2; exit 1; }

xs=xxxxxxxxxxxxxxxxxxxxxxxxxxxxx  # 29
e=$'\xc3\xa9'
data="$XDG_DATA_HOME/Corvane/Obel V2"
put() { mkdir -p "$(dirname "$data/$1")"; printf '%s' "$2" > "$data/$1"; }
put save/P0/NomPreset 'Strings FACTORY'
put save/P0/B0/NomBanque Pads
put save/P0/B0/I0/NomInstrument Warm
put save/P0/B0/I0/Parametres ''
put save/P1/NomPreset Mine
put save/P1/B0/NomBanque Pads
put save/P1/B0/I0/NomInstrument -
put save/P1/B0/I0/Parametres ''
put save/P1/B0/I1/NomInstrument "$xs$e"
put save/P1/B0/I1/Parametres ''
put save/P1/B0/I2/NomInstrument "$xs$e$e"
put save/P1/B0/I2/Parametres ''
# The multi panel's fans stand still.
printf 'fanson:0\r\n' > "$data/Obel V2.prefs"

"${bare_display[@]}" "$vsthost" editor "$plugin" --script "$scripts/names.script" > names.log
grep -q '^X errors: 0$' names.log || fail "the editor made X errors"
grep -aq 'Mine/Pads/-' dash.bin || fail "\"-\", picked in the preset menu, was not loaded"
grep -aq "Mine/Pads/$xs$e$e" long.bin || fail "the longest name, picked in the preset menu, was not loaded"
cmp -s dash.png long.png && fail "the fields do not show the picked preset"

# The rows of "x" x 29 + "é" and of "x" x 29 + "éé" in the pictured menu, 22 pixels high each below
# the row of "-" (where the pointer rests), from the menu's left edge at 392: the second shows all of
# the first, pixel for pixel, and more to its right (its last "é"), where a cut name would show an
# ellipsis in the place of its 30th character.
convert menu.png -crop 280x22+392+76 +repage one.png
convert menu.png -crop 280x22+392+98 +repage two.png
# ink_end FILE: the column after the last one that differs from the row's background.
ink_end() { convert "$1" -trim -format '%[fx:page.x+w]' info:; }
one_end=$(ink_end one.png) two_end=$(ink_end two.png)
[ "$two_end" -gt $((one_end + 2)) ] || fail "the longer name ends where the shorter does ($two_end, $one_end)"
convert one.png -crop "${one_end}x22+0+0" +repage one-text.png
convert two.png -crop "${one_end}x22+0+0" +repage two-text.png
[ "$(compare -metric AE one-text.png two-text.png null: 2>&1)" = 0 ] ||
  fail "the 31-character name does not show its first 30 characters whole"

echo "menu names window test passed"
