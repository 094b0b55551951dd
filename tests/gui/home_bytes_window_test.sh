#!/usr/bin/env bash
# A home, or a data folder, whose name is not UTF-8 (made under a Latin-1 locale: "jos" and the byte
# E9; "x", E9, "t", E9, then "data") holds the instrument as any other does: both plug-in files are
# made there, and in a real X11 window under real input a preset is renamed and saved, a preference
# is changed, the bank is exported over a file of the home through the chooser (which starts in the
# home) and imported again, and the Sound MAP is rebuilt; every file lands in that folder under its
# own bytes and is read back from there (the map by smaptool too). Nothing is made beside it under a
# name read as text. The choosers' pictures (export-chooser.png, import-chooser.png) show the home's
# folder of that locale with U+FFFD for its byte.
# Usage: home_bytes_window_test.sh VSTHOST SMAPTOOL SCRIPTS PLUGIN...
set -euo pipefail
vsthost=$1 smaptool=$2 scripts=$3
shift 3
# A display of its own without a window manager, whatever else starts beside it.
bare_display=("$(cd "$(dirname "$0")/../support" && pwd)/with_display.sh" --no-window-manager)
work=$(mktemp -d)
[ -n "${KEEP_WORK:-}" ] || trap 'rm -rf "$work"' EXIT
fail() { echo "home bytes window test: $*" >&2; exit 1; }
broken='Lock order broken\|pure virtual\|AddressSanitizer\|runtime error'
e9=$'\xe9'

for plugin in "$@"; do
  for kind in home data-home; do
    case_folder="$work/$(basename "$plugin" .so)-$kind"
    mkdir -p "$case_folder"
    cd "$case_folder"
    if [ "$kind" = home ]; then
      export HOME="$case_folder/jos$e9"
      unset XDG_DATA_HOME
      data_home="$HOME/.local/share"
    else
      export HOME="$case_folder/home" XDG_DATA_HOME="$case_folder/x${e9}t${e9}/data"
      data_home=$XDG_DATA_HOME
    fi
    mkdir -p "$HOME" "$data_home"
    cd "$HOME"
    name="$(basename "$plugin" .so) with its $kind's name not UTF-8"
    echo "== $name"

    status=0
    "$vsthost" info "$plugin" > info.log 2>&1 || status=$?
    [ "$status" = 0 ] || { cat info.log >&2; fail "$name: vsthost info ended with status $status"; }

    XDG_DATA_HOME=$data_home
    # shellcheck source=/dev/null
    . "$scripts/toolbar/library.sh"
    [ "$kind" = home ] && unset XDG_DATA_HOME
    printf 'keep' > x.kvt2
    # A folder of the home named under that locale too: the chooser shows its E9 as U+FFFD.
    mkdir "d${e9}mos"
    status=0
    "${bare_display[@]}" "$vsthost" editor "$plugin" --script "$scripts/homebytes/library.script" > host.log 2> host.err ||
      status=$?
    [ "$status" = 0 ] || { cat host.err >&2; fail "$name: the host ended with status $status"; }
    if grep -q "$broken" host.err host.log; then
      cat host.err >&2
      fail "$name: $(grep -h "$broken" host.err host.log | head -1)"
    fi

    [ "$(tr -d '\0' < "$data/save/P1/B0/I0/NomInstrument")" = My_Pad ] || fail "$name: My_Pad is not on disk"
    [ -s "$data/save/P1/B0/I0/Parametres" ] || fail "$name: My_Pad holds no sound"
    grep -aq 'Mine/Pads/My_Pad' renamed.bin || fail "$name: the renamed preset is not the current one"
    grep -q '^fanson:1' "$data/Obel V2.prefs" || fail "$name: the preferences were not read and written there"
    [ "$(head -c 4 x.kvt2)" != keep ] || fail "$name: the export did not replace x.kvt2 in the home"
    tr -d '\0' < "$data/save/P2/NomPreset" | grep -q '^Mine' || fail "$name: the exported bank was not imported"
    for file in presetCache.dat presetCache.version mapBackground.png; do
      [ -s "$data/save/$file" ] || fail "$name: the Sound MAP's $file is not in the data folder"
    done
    XDG_DATA_HOME=$data_home "$smaptool" dump > dump.log 2>&1 || { cat dump.log >&2; fail "$name: smaptool dump failed"; }
    grep -q 'My_Pad' dump.log || fail "$name: the map read back does not hold My_Pad"
    # Every file went where its path's bytes lead: no folder named by a reading of them as text.
    [ "$(find "$case_folder" -mindepth 1 -maxdepth 1 | wc -l)" = "$([ "$kind" = home ] && echo 1 || echo 2)" ] ||
      fail "$name: something was made beside the case's folders: $(ls "$case_folder" | cat -v)"
  done
done

echo "home bytes window test passed"
