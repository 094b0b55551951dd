#!/usr/bin/env bash
# Message boxes lay their text out once, in a real X11 window under real input: a name of 39 characters
# typed ("Name refused"), and a session of an earlier version on "Lead Two" ("Zeta/Keys/Lead") restored
# beside "Lead A" and "Lead B" and saved ("Saved as new"), show no line of their text that ends where
# the next line's first word would still have fitted, as a line the box broke again ends; a save on a
# full disk in a data folder of about 2,300 characters ("Save failed") shows a box whole on the screen,
# no line of it running past its right edge.
# The pictures stay in the work folder with KEEP_WORK set.
# Usage: box_lines_window_test.sh VSTHOST SCRIPTS FULL_DISK_PRELOAD PLUGIN...
set -euo pipefail
vsthost=$1 scripts=$2 preload=$3
shift 3
here=$(cd "$(dirname "$0")" && pwd)
# A display of its own without a window manager, whatever else starts beside it.
bare_display=("$here/../support/with_display.sh" --no-window-manager)
work=$(mktemp -d)
[ -n "${KEEP_WORK:-}" ] || trap 'rm -rf "$work"' EXIT
fail() { echo "box lines window test: $*" >&2; exit 1; }
broken='Lock order broken\|pure virtual\|AddressSanitizer\|runtime error'

# run PLUGIN SCRIPT [ENV...]: the script in the current folder, its home and data folder.
run() {
  local plugin=$1 script=$2
  shift 2
  local status=0
  "${bare_display[@]}" env "$@" "$vsthost" editor "$plugin" --script "$scripts/boxlines/$script.script" \
    > "$script.log" 2> "$script.err" || status=$?
  [ "$status" = 0 ] || { cat "$script.err" >&2; fail "$script: the host ended with status $status"; }
  if grep -q "$broken" "$script.err" "$script.log"; then
    cat "$script.err" >&2
    fail "$script: $(grep -h "$broken" "$script.err" "$script.log" | head -1)"
  fi
}

# box SCRIPT TITLE: the box's place and size on the screen, as the script's log gives them.
box() {
  local place
  [ -f "$1.log" ] || fail "$1: no log"
  place=$(sed -n "s/^window \"$2\": at \([0-9]*\) \([0-9]*\) size \([0-9]*\) x \([0-9]*\) shown yes$/\1 \2 \3 \4/p" "$1.log")
  [ -n "$place" ] || fail "$1: no \"$2\" box"
  echo "$place"
}

# lines SCRIPT PICTURE TITLE: the box's lines read from its picture; none broken again.
lines() {
  local place
  place=$(box "$1" "$3")
  # shellcheck disable=SC2086
  python3 "$here/check_box_lines.py" "$2" $place || fail "$1: \"$3\" broke a line of its text again"
}

for plugin in "$@"; do
  folder="$work/$(basename "$plugin" .so)"
  echo "== $(basename "$plugin" .so)"

  mkdir -p "$folder/refused" && cd "$folder/refused"
  export HOME="$PWD" XDG_DATA_HOME="$PWD/data"
  # shellcheck source=/dev/null
  . "$scripts/toolbar/library.sh"
  run "$plugin" refused
  lines refused refused.png "Name refused"

  mkdir -p "$folder/earlier" && cd "$folder/earlier"
  export HOME="$PWD" XDG_DATA_HOME="$PWD/data"
  # shellcheck source=/dev/null
  . "$scripts/toolbar/library.sh"
  put save/P2/NomPreset Zeta
  put save/P2/B0/NomBanque Keys
  put save/P2/B0/I0/NomInstrument 'Lead A'
  put save/P2/B0/I0/Parametres ''
  put save/P2/B0/I1/NomInstrument 'Lead B'
  put save/P2/B0/I1/Parametres ''
  run "$plugin" earlier-pick
  # The state as an earlier version saved it: the path of first words, none of the words that name the
  # preset exactly (the ten at byte 5124, the two at 5180 and the one at 5188 of the record).
  python3 - lead-a.bin earlier.bin << 'PYTHON'
import sys
record = bytearray(open(sys.argv[1], "rb").read())
record[5124:5164] = bytes(40)
record[5180:5192] = bytes(12)
record[5192:5290] = b"Zeta/Keys/Lead".ljust(98, b"\0")
open(sys.argv[2], "wb").write(record)
PYTHON
  run "$plugin" earlier-save
  lines earlier-save saved-as-new.png "Saved as new"
  grep -aq 'Zeta/Keys/Lead' after-save.bin || fail "earlier-save: the new preset is not current"

  # About 2,300 characters, in folders of 30.
  deep=deep$(printf '/a_rather_long_folder_name_%03d' $(seq 1 76))
  mkdir -p "$folder/$deep" && cd "$folder/$deep"
  export HOME="$PWD" XDG_DATA_HOME="$PWD/data"
  # shellcheck source=/dev/null
  . "$scripts/toolbar/library.sh"
  run "$plugin" deep-folder "LD_PRELOAD=$preload" "OBEL_FULL_DISK_UNDER=$PWD/data/Corvane/Obel V2/save/"
  place=$(box deep-folder "Save failed")
  read -r x y width height <<< "$place"
  [ $((y + height)) -le 1024 ] || fail "deep-folder: the box runs past the screen's bottom"
  # Six columns inside the box's right edge, from below its title to above its button: the box's
  # background alone (grey 42), where a line cut by the edge would leave its letters (grey 222).
  convert deep-folder.png -crop "6x$((height - 90))+$((x + width - 9))+$((y + 30))" +repage edge.png
  ink=$(convert edge.png -colorspace Gray -format '%[fx:round(255*maxima)]' info:)
  [ "$ink" -lt 80 ] || fail "deep-folder: a line of the box runs past its right edge (grey $ink there)"
done

echo "box lines window test passed"
