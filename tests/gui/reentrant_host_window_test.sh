#!/usr/bin/env bash
# A host that answers each of the plug-in's calls by calling it straight back on the same thread
# (vsthost --reentrant: UpdateDisplay closes and reopens the editor and reads the chunk, the program
# name and every parameter; Automate reads and sets the parameter; BeginEdit and EndEdit read the
# parameter and the chunk), through chunk restores, a host program change, presets loaded from the
# preset menu and a fader drag, in a real X11 window, both builds. The host runs with the lock
# order's checks on (a broken rule ends it), and every answer must leave the plug-in whole: the
# loads and the drag land, the restores bring the first state back, and the host ends normally.
# Usage: reentrant_host_window_test.sh VSTHOST SMAPTOOL SCRIPTS PLUGIN...
set -euo pipefail
vsthost=$1 smaptool=$2 scripts=$3/reentrant
# A display of its own without a window manager, whatever else starts beside it.
bare_display=("$(cd "$(dirname "$0")/../support" && pwd)/with_display.sh" --no-window-manager)
shift 3
work=$(mktemp -d)
[ -n "${KEEP_WORK:-}" ] || trap 'rm -rf "$work"' EXIT
fail() { echo "re-entrant host test: $*" >&2; exit 1; }

for plugin in "$@"; do
  name=$(basename "$plugin" .so)
  mkdir -p "$work/$name"
  cd "$work/$name"
  export HOME="$PWD" XDG_DATA_HOME="$PWD/data"
  env -u DISPLAY "$smaptool" make-store > /dev/null
  # The multi panel's fans stand still, so that the window's pictures settle.
  printf 'fanson:0\r\n' > "$XDG_DATA_HOME/Corvane/Obel V2/Obel V2.prefs"
  status=0
  "${bare_display[@]}" "$vsthost" editor "$plugin" --reentrant \
    --script "$scripts/reentrant.script" > host.log 2> host.err || status=$?
  cat host.log
  [ "$status" = 0 ] || { cat host.err >&2; fail "$name: the host ended with status $status"; }
  if grep -q 'Lock order broken\|pure virtual\|AddressSanitizer\|runtime error' host.err host.log; then
    cat host.err >&2
    fail "$name: $(grep -h 'Lock order broken\|pure virtual\|AddressSanitizer\|runtime error' host.err host.log | head -1)"
  fi
  grep -q '^X errors: 0$' host.log || fail "$name: the editor made X errors"

  # Every kind of call the steps make was answered by calling back.
  answers=$(grep '^answered by calling back:' host.log) || fail "$name: the host reported no answers"
  for call in UpdateDisplay Automate BeginEdit EndEdit; do
    count=$(sed -n "s/.* $call \([0-9]*\).*/\1/p" <<< "$answers")
    [ "${count:-0}" -gt 0 ] || fail "$name: no $call was answered ($answers)"
  done

  grep -aq 'All/Bass/Round' round.bin || fail "$name: Round, picked in the preset menu, was not loaded"
  grep -aq 'All/Bass/Deep' deep.bin || fail "$name: Deep, picked in the preset menu, was not loaded"
  cmp -s deep.bin dragged.bin && fail "$name: the fader's drag changed nothing"
  cmp -s start.bin restored.bin || fail "$name: the restore did not bring the first state back"
  [ -s restored.png ] || fail "$name: no picture of the editor after the last restore"
done
echo "re-entrant host test: passed"
