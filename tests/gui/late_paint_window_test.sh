#!/usr/bin/env bash
# The test host's pictures are of a painted editor: a plug-in whose editor draws its first picture
# 1.5 s after the open (its window shows the host's black background until then, as still as any
# settled picture) is seen in its own colour, in the host's final picture and in a script's shot
# taken at once, on a bare display and under a window manager.
set -euo pipefail
vsthost=$1 plugin=$2 check=$3
display_script="$(cd "$(dirname "$0")/../support" && pwd)/with_display.sh"
work=$(mktemp -d)
[ -n "${KEEP_WORK:-}" ] || trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_DATA_HOME="$work/data"
mkdir -p "$HOME"
cd "$work"
fail() { echo "late paint window test: $*" >&2; exit 1; }
colour=2e8b57

printf 'shot scripted.png\n' > shot.script
for manager in --no-window-manager ''; do
  # shellcheck disable=SC2086 # no option at all under a window manager
  "$display_script" $manager "$vsthost" editor "$plugin" --script shot.script --shot final.png | tee host.log
  grep -q '^child window 320 x 200$' host.log || fail "no editor window ${manager:-under a window manager}"
  for picture in scripted.png final.png; do
    python3 "$check" "$picture" $colour || fail "$picture is not the editor's painted picture ${manager:-under a window manager}"
  done
done
echo "late paint window test passed"
