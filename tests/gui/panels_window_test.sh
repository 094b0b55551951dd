#!/usr/bin/env bash
# The sections in a real X11 window on its own Xvfb display, each face equal to its headless picture:
# single mode, the cover open, the about window and the keyboard-range window opened by real input;
# a held key of the editor's keyboard lights, and the key is heard and released in the host's audio.
set -euo pipefail
vsthost=$1 editorshot=$2 plugin=$3 scripts=$4 checker=$5 layout=$6
# A display of its own without a window manager, whatever else starts beside it.
bare_display=("$(cd "$(dirname "$0")/../support" && pwd)/with_display.sh" --no-window-manager)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_DATA_HOME="$work/data"
mkdir -p "$HOME" "$XDG_DATA_HOME/Corvane/Obel V2"
cd "$work"

# Every run starts from the same preferences: the fans stand still, so that both pictures show the
# same frame of them, and no tuning or popup setting saved by the run before is loaded.
fresh_preferences() { printf 'fanson:0\r\n' > "$XDG_DATA_HOME/Corvane/Obel V2/Obel V2.prefs"; }

run_window() {
  fresh_preferences
  "${bare_display[@]}" "$vsthost" editor "$plugin" "$@"
}
same() { grep -q '^compare: 0 of 612864 pixels differ' "$1"; }

# Headless pictures idle long enough for the ribbon's marker of the first values to go out.
shot() { fresh_preferences; env -u DISPLAY "$editorshot" "$@" --idles 20; }

shot single.png --set 2089=1 --save-chunk single.bin
run_window --chunk single.bin --compare single.png | tee single.log
same single.log

shot cover.png --set 2088=1 --save-chunk cover.bin
run_window --chunk cover.bin --compare cover.png | tee cover.log
same cover.log

for face in about about-popups range; do
  shot "$face.png" --script "$scripts/$face.script"
  run_window --script "$scripts/$face.script" --compare "$face.png" | tee "$face.log"
  same "$face.log"
done

# A menu opened by a click and steered by keys in the real window and headless: the same channel
# chosen, and the preset shown as edited in the toolbar in both.
shot channel.png --script "$scripts/menu.script"
run_window --script "$scripts/menu.script" --compare channel.png | tee menu.log
same menu.log

# Held: the lowest key is lit, compared with the headless picture, which plays no audio and so has
# no key light; a key far up is not.
shot unlit.png --script "$scripts/hold-key.script"
run_window --script "$scripts/hold-key.script" --shot held.png
python3 "$checker" picture held.png unlit.png 298 575 938 575

run_window --script "$scripts/play-key.script" --wav key.wav | tee play.log
press=$(sed -n 's/^line [0-9]* (down) at frame \([0-9]*\)$/\1/p' play.log)
release=$(sed -n 's/^line [0-9]* (up) at frame \([0-9]*\)$/\1/p' play.log)
python3 "$checker" audio key.wav "$press" "$release" 44100
# The sections' sweep in the window (knobs as sliders, inverted knobs the other way, switches): the
# matrix under an open cover, the about window opened by its logo zone.
sweep() {
  local panel=$1 count=$2
  shift 2
  run_window --knob-mode 2 --sweep "$panel" --layout "$layout" "$@" | tee "sweep-$panel.log"
  grep -q "^sweep: $count controls, 0 failed\$" "sweep-$panel.log"
}
sweep keyboard 54
sweep multi 60
sweep modulation 10 --chunk cover.bin
sweep about 11 --script "$scripts/about.script"
echo "panels window test passed"
