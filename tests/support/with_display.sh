#!/bin/sh
# Runs a command on an X display of its own (a free number), with a window manager, so that JUCE
# windows can open. JUCE looks the window manager's atoms up once, when it connects, without
# creating them, so the command starts only when the manager has announced itself on the root
# window (at most ten seconds on a loaded machine), never after a guessed pause.
# Usage: with_display.sh COMMAND [ARGUMENTS...]
exec xvfb-run -a -s "-screen 0 1280x1024x24" sh -c '
  matchbox-window-manager -use_titlebar no >/dev/null 2>&1 &
  manager=$!
  tries=0
  until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; do
    tries=$((tries + 1))
    if [ $tries -gt 200 ]; then
      echo "with_display.sh: the window manager did not start" >&2
      kill $manager 2>/dev/null
      exit 1
    fi
    sleep 0.05
  done
  "$@"
  status=$?
  kill $manager 2>/dev/null
  exit $status' with_display "$@"
