#!/usr/bin/env bash
# The toolbar in a real X11 window on its own Xvfb display, driven by real input: the start-up names
# equal the headless picture, previous and next, a preset chosen in the bank menu, the current one
# chosen again, names typed into the preset field (a refused one told, one typed after a changed
# sound's name), the page buttons, MIDI learn through the learn button and window, the Sound MAP
# window behind its switch, a right click on the map whose release comes late, and a map rebuild
# that leaves the program as it was.
set -euo pipefail
vsthost=$1 editorshot=$2 plugin=$3 scripts=$4/toolbar
# A display of its own without a window manager, whatever else starts beside it.
bare_display=("$(cd "$(dirname "$0")/../support" && pwd)/with_display.sh" --no-window-manager)
work=$(mktemp -d)
[ -n "${KEEP_WORK:-}" ] || trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_DATA_HOME="$work/data"
mkdir -p "$HOME"
cd "$work"
# shellcheck source=/dev/null
. "$scripts/library.sh"
fail() { echo "toolbar window test: $*" >&2; exit 1; }
run_window() {
  "${bare_display[@]}" "$vsthost" editor "$plugin" "$@"
}
has_path() { grep -aq "$2" "$1" || fail "$1 does not hold the path $2"; }

env -u DISPLAY "$editorshot" full.png > /dev/null
run_window --compare full.png | tee start.log
grep -q '^compare: 0 of 612864 pixels differ' start.log || fail "start-up picture differs"
# No window manager runs on these displays: the editor still makes no X error.
grep -q '^X errors: 0$' start.log || fail "the editor made X errors"

run_window --script "$scripts/neighbours.script" > neighbours.log
has_path next.bin 'All/Pads/Glass'
has_path previous.bin 'All/Pads/Warm'

run_window --script "$scripts/bankmenu.script" > bankmenu.log
has_path chosen.bin 'Mine/Pads/Bright'
cmp -s chosen.png modified.png && fail "a change of sound does not show"
cmp -s modified.png again.png || fail "choosing the current preset loaded it again"

run_window --script "$scripts/names.script" > names.log
grep -q '^window "Name refused": at [0-9]* [0-9]* size [0-9]* x [0-9]* shown yes$' names.log ||
  fail "the refused name is not told"
cmp -s before.png refused.png || fail "a refused name changed the picture"
cmp -s before.png refused-dots.png || fail "the name .. changed the picture"
has_path refused-dots.bin 'Mine/Pads/Bright'
cmp -s before.png renamed.png && fail "the accepted name does not show"
[ "$(tr -d '\0' < "$data/save/P1/B0/I0/NomInstrument")" = My_Pad ] || fail "My_Pad is not on disk"
[ -s "$data/save/P1/B0/I0/Parametres" ] || fail "My_Pad holds no sound"
[ "$(tr -d '\0' < "$data/save/P1/B0/I1/NomInstrument")" = Soft ] || fail "Soft moved"
[ ! -s "$data/save/P1/B0/I1/Parametres" ] || fail "Soft was written over"
has_path renamed.bin 'Mine/Pads/My_Pad'

run_window --script "$scripts/mark.script" > mark.log
cmp -s unmarked.png marked.png && fail "the change of sound does not show its mark"
[ "$(tr -d '\0' < "$data/save/P1/B0/I0/NomInstrument")" = My_Pad2 ] ||
  fail "\"2\" typed after a changed sound's name did not name it My_Pad2"
has_path appended.bin 'Mine/Pads/My_Pad2'

run_window --script "$scripts/pages.script" | tee pages.log
grep -q '^size request 1008 x 329 \[host idle thread\]$' pages.log || fail "no compact page"
grep -q '^size request 1008 x 608 \[host idle thread\]$' <(sed -n '/1008 x 329/,$p' pages.log) || fail "no full page after it"
run_window --script "$scripts/learn.script" > learn.log
cmp -s unassigned.png learning.png && fail "the learn window does not show the learned controller"
cmp -s fader-before.png fader-after.png && fail "the learned controller does not move the fader"
grep -q '<control type="cc" id="20">' "$data/control/Studio.xml" || fail "the configuration does not hold CC 20"
grep -q '<entry param="6"' "$data/control/Studio.xml" || fail "CC 20 does not drive LowPass1 CutOff"

run_window --script "$scripts/soundmap.script" | tee soundmap.log
[ "$(grep -c '^window "Sound MAP": at 20 50 size [0-9]* x [0-9]* shown yes$' soundmap.log)" = 2 ] || fail "no Sound MAP window at (20, 50)"
grep -q '^X errors: 0$' soundmap.log || fail "the Sound MAP window made X errors"
grep -q '^window "Sound MAP": at 20 50 .* shown no$' soundmap.log || fail "the close button does not hide the Sound MAP"
cmp -s switch-off.png switch-on.png && fail "the Sound MAP switch does not light"
cmp -s switch-off.png switch-closed.png || fail "closing the Sound MAP does not turn its switch off"
cmp -s switch-on.png switch-again.png || fail "the switch does not show the Sound MAP again"

# The release of the right click that opened the map's menu, read late, chooses nothing.
run_window --script "$scripts/rebuild-late-release.script" > late-release.log ||
  fail "the menu did not wait for the keys after a late release"
grep -q '^window "busy...": none$' late-release.log || fail "a late release started a map rebuild"

# A map rebuild reads the library without loading a preset: the host hears of no edit, at most one
# display update, and the program stays as it was.
[ ! -e "$data/save/presetCache.dat" ] || fail "a map exists before the rebuild"
run_window --trace --script "$scripts/rebuild.script" > rebuild.log
grep -q '^window "Sound MAP": at 20 50 .* shown yes$' rebuild.log || fail "no Sound MAP window to rebuild"
[ -s "$data/save/presetCache.dat" ] || fail "the rebuild wrote no map"
grep -q '^host call Automate' rebuild.log && fail "a map rebuild reports automation"
updates=$(sed -n '/^window "Sound MAP"/,$p' rebuild.log | grep -c '^host call UpdateDisplay' || true)
[ "$updates" -le 1 ] || fail "a map rebuild asks the host $updates times to update its display"
cmp -s rebuild-before.bin rebuild-after.bin || fail "a map rebuild changed the program"

echo "toolbar window test passed"
