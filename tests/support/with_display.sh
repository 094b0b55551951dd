#!/usr/bin/env bash
# Runs a command on an X display of its own (1280x1024, 24 bits), with a window manager so that JUCE
# windows can open, or with --no-window-manager on a bare server. Its number is one no other display
# started here can take: the first from 200 whose lock (/tmp/obel-display-N.lock, flock) this script
# takes, held by it and its server until both have ended; a server of someone else's on that number
# makes ours fail, and the next number is tried. (xvfb-run -a picks a number that another display
# starting beside it may take too. Numbers stay far from :0, which JUCE connects to when DISPLAY is
# unset.) JUCE looks the window manager's atoms up once, when it connects, without creating them, so
# the command starts only when the manager has announced itself on the root window, never after a
# guessed pause. A server or manager that does not come up within 30 s is started again, three times
# at most; the command itself runs once. Ends with the command's status, or 1 when no display came up.
# Usage: with_display.sh [--no-window-manager] COMMAND [ARGUMENTS...]
set -u
with_manager=yes
# A server resets when its last client leaves, and refuses clients meanwhile: the window manager
# would meet that reset when it connects just as a look for it on the root window ends. The manager
# stays connected, so the command never sees a reset either way; a bare server keeps the reset.
reset=(-noreset)
if [ "${1:-}" = --no-window-manager ]; then
  with_manager=no
  reset=()
  shift
fi
[ $# -gt 0 ] || { echo "usage: with_display.sh [--no-window-manager] COMMAND [ARGUMENTS...]" >&2; exit 2; }
work=$(mktemp -d "${TMPDIR:-/tmp}/with_display.XXXXXX") || exit 1
server='' manager='' display='' lock=''
# stop PID: ends that process and waits for it, so that its socket is gone before the script ends.
stop() { [ -z "$1" ] || { kill "$1" 2> /dev/null; wait "$1" 2> /dev/null; }; }
trap 'stop "$manager"; stop "$server"; rm -rf "$work"' EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
say() { echo "with_display.sh: $*" >&2; }
# Waits at most this long for the server and for the window manager, in seconds.
readonly limit=30

# Starts Xvfb on the first number whose lock is free and waits until the server writes the number
# back, which it does once it accepts connections; a server that ends first gives the number up.
start_server() {
  local number announced
  for ((number = 200; number < 1000; ++number)); do
    { exec {lock}> "/tmp/obel-display-$number.lock"; } 2> /dev/null || continue
    if ! flock -n $lock; then
      exec {lock}>&-
      continue
    fi
    rm -f "$work/number"
    mkfifo "$work/number"
    Xvfb ":$number" -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp "${reset[@]}" 3> "$work/number" \
      2> "$work/server.log" &
    server=$!
    announced=''
    read -r -t $limit announced < "$work/number"
    if [ "$announced" = "$number" ]; then
      display=:$number
      return 0
    fi
    stop "$server"
    server=''
    exec {lock}>&-
    # A server that is not ours holds the number: the next one. Anything else ends this start.
    grep -q 'already active\|server already running' "$work/server.log" || break
  done
  say "the X server did not start: $(tail -n 3 "$work/server.log" 2> /dev/null | tr '\n' ' ')"
  return 1
}

# Starts the window manager and waits until it has announced itself (polled every 0.1 s).
start_manager() {
  DISPLAY=$display matchbox-window-manager -use_titlebar no > "$work/manager.log" 2>&1 &
  manager=$!
  local poll
  for ((poll = 0; poll < limit * 10; ++poll)); do
    [[ $(DISPLAY=$display xprop -root _NET_SUPPORTING_WM_CHECK 2> /dev/null) == *"window id"* ]] && return 0
    kill -0 "$manager" 2> /dev/null || break
    sleep 0.1
  done
  say "the window manager did not start on $display: $(tail -n 3 "$work/manager.log" | tr '\n' ' ')"
  stop "$manager"
  manager=''
  return 1
}

for attempt in 1 2 3; do
  if start_server; then
    [ $with_manager = no ] && break
    start_manager && break
    stop "$server"
    server=''
    exec {lock}>&-
  fi
  [ $attempt = 3 ] && { say "no display came up"; exit 1; }
done

DISPLAY=$display "$@"
