#!/usr/bin/env bash
# What the plug-in tells its host goes on the thread it belongs to, whatever other threads the host
# calls in on meanwhile: its idle thread idles the editor without pause (vsthost --idle-ms 1) and its
# audio thread asks for the tail size and gives an idle after every process call (--audio-calls).
# The host's own restore and program choice are told on its UI thread before the call returns; the
# presets a player loads from the preset menu are told from the plug-in's message thread, never at
# the end of the idle or audio thread's calls. Real X11 window and input, both builds.
# Usage: host_threads_window_test.sh VSTHOST SMAPTOOL SCRIPTS PLUGIN...
set -euo pipefail
vsthost=$1 smaptool=$2 scripts=$3/hostthreads
shift 3
with_display=$(cd "$(dirname "$0")/../support" && pwd)/with_display.sh
work=$(mktemp -d)
[ -n "${KEEP_WORK:-}" ] || trap 'rm -rf "$work"' EXIT
fail() { echo "host threads test: $*" >&2; exit 1; }

for plugin in "$@"; do
  name=$(basename "$plugin" .so)
  mkdir -p "$work/$name"
  cd "$work/$name"
  export HOME="$PWD" XDG_DATA_HOME="$PWD/data"
  env -u DISPLAY "$smaptool" make-store > /dev/null
  printf 'fanson:0\r\n' > "$XDG_DATA_HOME/Corvane/Obel V2/Obel V2.prefs"
  status=0
  "$with_display" "$vsthost" editor "$plugin" --trace --idle-ms 1 --audio-calls \
    --script "$scripts/loads.script" > host.log 2> host.err || status=$?
  [ "$status" = 0 ] || { tail -20 host.log; cat host.err >&2; fail "$name: the host ended with status $status"; }
  if grep -q 'Lock order broken' host.err; then
    cat host.err >&2
    fail "$name: $(grep -h 'Lock order broken' host.err | head -1)"
  fi
  grep -aq 'All/Bass/Round' round.bin || fail "$name: Round, picked in the preset menu, was not loaded"
  grep -aq 'All/Bass/Deep' deep.bin || fail "$name: Deep, picked in the preset menu, was not loaded"

  notices='^host call (UpdateDisplay|Automate) '
  elsewhere=$(grep -Ec "$notices.*\[host (idle|audio) thread\]" host.log || true)
  [ "$elsewhere" = 0 ] || fail "$name: $elsewhere notices reached the host on its idle or audio thread"
  # The two loads report every host parameter, from the plug-in's own (message) thread.
  from_plugin=$(grep -Ec '^host call Automate .*\[plug-in thread\]' host.log || true)
  [ "$from_plugin" -ge $((2 * 549)) ] || fail "$name: $from_plugin Automate calls from the message thread, not two loads' worth"
  # Each restore and the program choice: an UpdateDisplay on the host's UI thread before its answer is
  # printed (after its call returned).
  awk '
    /^host call UpdateDisplay .*\[host UI thread\]/ { told = 1 }
    /^restore .*: answer/ || /^program [0-9]+$/ {
      if (!told) { print "no UpdateDisplay on the host UI thread before: " $0; bad = 1 }
      told = 0; steps++
    }
    END { if (steps != 3) { print "expected 3 host steps, saw " steps; bad = 1 } exit bad }
  ' host.log || fail "$name: a host step was not told on its own thread"
  echo "$name: $from_plugin Automate from the message thread, none on the idle or audio thread"
done
echo "host threads test: passed"
