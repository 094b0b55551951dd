#!/bin/sh
# Runs a command on an X display of its own (a free number), with a window manager, so that JUCE
# windows can open. Usage: with_display.sh COMMAND [ARGUMENTS...]
exec xvfb-run -a -s "-screen 0 1280x1024x24" sh -c '
  matchbox-window-manager -use_titlebar no >/dev/null 2>&1 &
  manager=$!
  sleep 0.5
  "$@"
  status=$?
  kill $manager 2>/dev/null
  exit $status' with_display "$@"
