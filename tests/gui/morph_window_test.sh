#!/usr/bin/env bash
# A morph on the Sound MAP in a real X11 window on its own Xvfb display, driven by real input, over
# the fixture library with a built map: a click on an empty spot of the map, the state the host
# saves then restored into the instance, and Save. The toolbar, the state and the Save name one
# preset, and the mark of the changed sound comes back with the state.
# Usage: morph_window_test.sh VSTHOST PLUGIN SMAPTOOL SCRIPTS
set -euo pipefail
vsthost=$1 plugin=$2 smaptool=$3 scripts=$4/morph
# A display of its own without a window manager, whatever else starts beside it.
bare_display=("$(cd "$(dirname "$0")/../support" && pwd)/with_display.sh" --no-window-manager)
work=$(mktemp -d)
[ -n "${KEEP_WORK:-}" ] || trap 'rm -rf "$work"' EXIT
export HOME="$work/home"
mkdir -p "$HOME"
cd "$work"
fail() { echo "morph window test: $*" >&2; exit 1; }

export XDG_DATA_HOME="$work/data"
save="$XDG_DATA_HOME/Corvane/Obel V2/save"
env -u DISPLAY "$smaptool" make-store > /dev/null
env -u DISPLAY "$smaptool" build > /dev/null
[ -s "$save/presetCache.dat" ] || fail "no map was built"
# The multi panel's fans stand still, so that pictures taken at different times are equal.
printf 'fanson:0\r\n' > "$XDG_DATA_HOME/Corvane/Obel V2/Obel V2.prefs"

# The empty spot: of the midpoints between two markers, the one farthest from every marker, where
# the map, zoomed to fit (half size), shows it on the screen (the window's content at (20, 50), the
# map 30 pixels below its top, a marker 8 pixels square). The map may come out mirrored on another
# machine (an eigenvector's sign), so the spot is found from the built map.
env -u DISPLAY "$smaptool" dump > map.txt
read -r morph_x morph_y <<< "$(awk '{ x[NR] = $3; y[NR] = $4 }
  END {
    best = -1
    for (i = 1; i <= NR; i++)
      for (j = i + 1; j <= NR; j++) {
        mx = (x[i] + x[j]) / 2; my = (y[i] + y[j]) / 2; nearest = -1
        for (k = 1; k <= NR; k++) {
          d = (x[k] - mx) ^ 2 + (y[k] - my) ^ 2
          if (nearest < 0 || d < nearest) nearest = d
        }
        if (nearest > best) { best = nearest; bx = mx; by = my }
      }
    printf "%d %d\n", 20 + bx / 2 + 4, 80 + by / 2 + 4
  }' map.txt)"
sed "s/MORPH_X MORPH_Y/$morph_x $morph_y/" "$scripts/morph.script" > morph.script

# The presets' files, by preset folder.
sounds() { (cd "$save" && find . -path './*/*/*/*' -type f \( -name Parametres -o -name 'Patch*' \) -exec md5sum {} + | sort -k 2); }
sounds > before.md5
"${bare_display[@]}" "$vsthost" editor "$plugin" --script morph.script > morph.log
grep -q '^X errors: 0$' morph.log || fail "the editor made X errors"
sounds > after.md5

# The program path of a state: the text at byte 5192 of the program record.
path_of() { dd if="$1" bs=1 skip=5192 count=98 status=none | tr -d '\0'; }
named=$(path_of morphed.bin)
[ -n "$named" ] || fail "the state after the morph names no preset"
[ "$(path_of restored.bin)" = "$named" ] || fail "the restored state names $(path_of restored.bin), not $named"
[ "$(path_of saved.bin)" = "$named" ] || fail "after Save the state names $(path_of saved.bin), not $named"

# The fields (with their mark) as the morph left them, as the restore shows them, and after Save.
cmp -s morphed.png restored.png || fail "the restore does not show the preset and mark the morph showed"
cmp -s restored.png saved.png && fail "the mark stays after Save"

# Save wrote the files of one preset: the one the state names.
written=$({ diff before.md5 after.md5 || true; } | awk '/^[<>]/ { print $3 }' | xargs -r -n 1 dirname | sort -u)
[ "$(echo "$written" | grep -c .)" = 1 ] || fail "Save wrote into these presets: $written"
folder="$save/$written"
# A name file holds the name, and a NUL byte after it where a rename or a save wrote it.
name_in() { tr -d '\0' < "$1"; }
where="$(name_in "$folder/../../NomPreset")/$(name_in "$folder/../NomBanque")/$(name_in "$folder/NomInstrument")"
[ "$where" = "$named" ] || fail "Save wrote $where, the state names $named"

echo "morph window test passed ($named)"
