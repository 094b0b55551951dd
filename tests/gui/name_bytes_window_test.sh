#!/usr/bin/env bash
# Names that are not UTF-8 in a real X11 window on its own Xvfb display, driven by real input: a
# hand-made Latin-1 name ("Caf" and the byte E9) and one cut inside its last character ("Lead" and
# C3) show in the preset field as their twins holding U+FFFD there do; an edit of such a name ended
# as it began, or dropped, changes nothing and tells nothing, and the name keeps its bytes. Run under
# the sanitizers too: the in-place editor must not read past its text.
# Usage: name_bytes_window_test.sh VSTHOST PLUGIN SCRIPTS
set -euo pipefail
vsthost=$1 plugin=$2 scripts=$3
# A display of its own without a window manager, whatever else starts beside it.
bare_display=("$(cd "$(dirname "$0")/../support" && pwd)/with_display.sh" --no-window-manager)
work=$(mktemp -d)
[ -n "${KEEP_WORK:-}" ] || trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_DATA_HOME="$work/data"
mkdir -p "$HOME"
cd "$work"
fail() { echo "name bytes window test: $*" >&2; exit 1; }
broken='AddressSanitizer\|runtime error\|Lock order broken'

# shellcheck source=/dev/null
. "$scripts/toolbar/library.sh"
replacement=$'\xef\xbf\xbd'
put save/P1/B1/NomBanque Raw
put save/P1/B1/I0/NomInstrument $'Caf\xe9'
put save/P1/B1/I0/Parametres ''
put save/P1/B1/I1/NomInstrument $'Lead\xc3'
put save/P1/B1/I1/Parametres ''
put save/P1/B2/NomBanque Shown
put save/P1/B2/I0/NomInstrument "Caf$replacement"
put save/P1/B2/I0/Parametres ''
put save/P1/B2/I1/NomInstrument "Lead$replacement"
put save/P1/B2/I1/Parametres ''
names_before=$(find "$data/save" -name 'Nom*' -exec sha256sum {} + | sort)

status=0
"${bare_display[@]}" "$vsthost" editor "$plugin" --script "$scripts/namebytes/fields.script" > fields.log 2> fields.err ||
  status=$?
[ "$status" = 0 ] || { cat fields.err >&2; fail "the host ended with status $status"; }
if grep -q "$broken" fields.err fields.log; then
  cat fields.err >&2
  fail "$(grep -h "$broken" fields.err fields.log | head -1)"
fi
grep -q '^X errors: 0$' fields.log || fail "the editor made X errors"
grep -aq $'Mine/Raw/Caf\xe9' chosen.bin || fail "Caf and E9, picked in the preset menu, was not loaded"
cmp -s raw-cafe.png shown-cafe.png || fail "the Latin-1 name does not show as its twin with U+FFFD"
cmp -s raw-lead.png shown-lead.png || fail "the cut name does not show as its twin with U+FFFD"
cmp -s raw-cafe.png after-edits.png || fail "the field does not show the name again after the edits"
grep -q '^window "Name refused": none$' fields.log || fail "an edit ended as it began was told as refused"
grep -aq $'Mine/Raw/Caf\xe9' after-edits.bin || fail "the edits changed the current preset"
[ "$(find "$data/save" -name 'Nom*' -exec sha256sum {} + | sort)" = "$names_before" ] ||
  fail "the edits changed a name of the library"

echo "name bytes window test passed"
