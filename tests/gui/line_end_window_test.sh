#!/usr/bin/env bash
# A name holding a line end in a real X11 window under real input: the preset field shows it on one line,
# the line end as a pilcrow (as its twin that holds one shows); an edit after its end keeps the line end
# it did not touch (refused: a name typed may hold none), and one that erased it and typed "Z" writes
# exactly that change. The pictures stay in the work folder with KEEP_WORK set.
# Usage: line_end_window_test.sh VSTHOST PLUGIN SCRIPTS
set -euo pipefail
vsthost=$1 plugin=$2 scripts=$3
# A display of its own without a window manager, whatever else starts beside it.
bare_display=("$(cd "$(dirname "$0")/../support" && pwd)/with_display.sh" --no-window-manager)
work=$(mktemp -d)
[ -n "${KEEP_WORK:-}" ] || trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_DATA_HOME="$work/data"
mkdir -p "$HOME"
cd "$work"
fail() { echo "line end window test: $*" >&2; exit 1; }
broken='AddressSanitizer\|runtime error\|Lock order broken'

# shellcheck source=/dev/null
. "$scripts/toolbar/library.sh"
put save/P1/B1/NomBanque Ends
put save/P1/B1/I0/NomInstrument $'Line1\nLine2'
put save/P1/B1/I0/Parametres ''
put save/P1/B2/NomBanque Signs
put save/P1/B2/I0/NomInstrument $'Line1\xc2\xb6Line2'
put save/P1/B2/I0/Parametres ''

status=0
"${bare_display[@]}" "$vsthost" editor "$plugin" --script "$scripts/lineends/edit.script" > edit.log 2> edit.err ||
  status=$?
[ "$status" = 0 ] || { cat edit.err >&2; fail "the host ended with status $status"; }
if grep -q "$broken" edit.err edit.log; then
  cat edit.err >&2
  fail "$(grep -h "$broken" edit.err edit.log | head -1)"
fi
grep -aq $'Mine/Ends/Line1\nLine2' chosen.bin || fail "the name with a line end, picked in the preset menu, was not loaded"
cmp -s raw-line.png signed-line.png || fail "the line end does not show as its twin's pilcrow"
# The preset's name file, wherever the library's sort put it, up to its first NUL (a rename writes one
# after the name).
names=$(python3 -c '
import pathlib, sys
for name in sorted(pathlib.Path(sys.argv[1]).rglob("NomInstrument")):
    print(repr(name.read_bytes().split(b"\0")[0]))' "$data/save")
grep -qx "b'Line1Z'" <<< "$names" || fail "the rename did not write Line1Z: $names"
grep -qF "b'Line1\\nLine2'" <<< "$names" && fail "the name with a line end is still there"
grep -aq 'Mine/Ends/Line1Z' renamed.bin || fail "the renamed preset is not current"

echo "line end window test passed"
