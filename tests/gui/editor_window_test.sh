#!/usr/bin/env bash
# The editor in a real X11 window on its own Xvfb display: the picture after real input equals the
# headless picture after the same script, the first idle sends one window size from the host's idle
# thread, a host that never idles the editor sees the same picture, and repeated rounds and a
# plug-in closed with its editor open pass.
set -euo pipefail
vsthost=$1 editorshot=$2 plugin=$3 scripts=$4 layout=$5
# A display of its own without a window manager, whatever else starts beside it.
bare_display=("$(cd "$(dirname "$0")/../support" && pwd)/with_display.sh" --no-window-manager)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_DATA_HOME="$work/data"
mkdir -p "$HOME" "$XDG_DATA_HOME/Corvane/Obel V2"
# The fans stand still, so that both pictures show the same frame of them.
printf 'fanson:0\r\n' > "$XDG_DATA_HOME/Corvane/Obel V2/Obel V2.prefs"
cd "$work"

env -u DISPLAY "$editorshot" headless.png --script "$scripts/input.script"

run_window() {
  "${bare_display[@]}" "$vsthost" editor "$plugin" "$@"
}

run_window --script "$scripts/input.script" --shot window.png --compare headless.png | tee first.log
grep -q '^child window 1008 x 608$' first.log
grep -q '^size requests: 1, all from the host idle thread: yes$' first.log
grep -q '^compare: 0 of 612864 pixels differ' first.log

# A program with the cover open and the single-patch face, given as the host's chunk.
env -u DISPLAY "$editorshot" cover.png --set 2088=1 --set 2089=1 --save-chunk cover.bin
run_window --chunk cover.bin --compare cover.png | tee cover.log
grep -q '^compare: 0 of 612864 pixels differ' cover.log

# The value popup after a rest and during a drag, as real input shows it.
env -u DISPLAY "$editorshot" popup.png --script "$scripts/popup-drag.script"
run_window --script "$scripts/popup-drag.script" --compare popup.png | tee popup.log
grep -q '^compare: 0 of 612864 pixels differ' popup.log

# Every control of the voice panel under real input, the host in linear knob mode.
run_window --knob-mode 2 --sweep voice --layout "$layout" | tee sweep.log
grep -q '^sweep: 68 controls, 0 failed$' sweep.log

# The wheel changes nothing: the picture stays the default program's.
env -u DISPLAY "$editorshot" default.png
run_window --script "$scripts/wheel.script" --compare default.png | tee wheel.log
grep -q '^compare: 0 of 612864 pixels differ' wheel.log

# A host that never idles the editor: it paints on its own, the picture is the headless one.
run_window --idle-ms 0 --compare default.png | tee no-idle.log
grep -q '^compare: 0 of 612864 pixels differ' no-idle.log

run_window --rounds 5 --leave-open --compare headless.png --tolerance 612864 | tee rounds.log
grep -q 'all from the host idle thread: yes$' rounds.log
echo "editor window test passed"
