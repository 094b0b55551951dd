#!/bin/bash
# WAV files the tools write read in sox without a warning: the stereo and the ten-output builds
# rendered by vsthost. Usage: wav_sox.sh VSTHOST PLUGIN.so...
set -u
tool=$1; shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_DATA_HOME=$work/xdg HOME=$work
failures=0
for plugin in "$@"; do
  name=$(basename "$plugin" .so)
  "$tool" render "$plugin" "$work/$name.wav" --tail 0.2 > /dev/null || { echo "FAIL $name: render"; failures=$((failures + 1)); continue; }
  sox --i "$work/$name.wav" > "$work/$name.info" 2> "$work/$name.err"
  if [ $? -ne 0 ] || [ -s "$work/$name.err" ] || ! grep -q "32-bit Floating Point PCM" "$work/$name.info"; then
    echo "FAIL $name: sox says"; cat "$work/$name.err" "$work/$name.info"; failures=$((failures + 1))
  else
    echo "ok   $name: $(grep '^Channels' "$work/$name.info"), no warning"
  fi
done
exit $((failures > 0))
