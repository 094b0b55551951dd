#!/usr/bin/env bash
# Runs a command in a home of its own: HOME, the XDG data, config, cache and state folders and the
# runtime folder all point into a fresh temporary folder, so that neither the command nor a library
# it loads (a third-party plug-in's banks, dconf's files under the runtime or cache folder) reads or
# writes the running user's home. There is no session bus either: a settings service reached through
# it would write into the user's home on the command's behalf. Every registered test runs through
# this script (tests/CMakeLists.txt).
# Temporary files go into that folder too (TMPDIR): what a command cannot remove itself, such as the
# data folder of a death test's child, which ends without its test's clean-up, goes with the rest.
# Nor is the user's DISPLAY passed on: a test runs as on a build machine, where there is none, and a
# window test gets a display of its own (with_display.sh).
# The folder is removed once the command, and whatever it started that is still running, has ended:
# the remover reads a pipe whose write end only they hold, and sees its end when the last of them is
# gone. It runs in a session of its own and is no child of theirs, so that it outlives them also when
# ctest kills a test and everything it started at its timeout.
# Usage: with_home.sh COMMAND [ARGUMENTS...]
set -eu
root=$(mktemp -d "${TMPDIR:-/tmp}/obel-home.XXXXXX")
exec {remover}> >(exec setsid --fork sh -c 'cat > /dev/null; rm -rf "$0"' "$root" > /dev/null 2>&1)
# setsid leaves the remover at once and ends: waited for here, it is no child left to the command, and
# the remover is no longer below it (a command that inspects its children sees only its own, also once
# it has made itself a child subreaper).
wait $!
mkdir -p "$root/home" "$root/data" "$root/config" "$root/cache" "$root/state" "$root/runtime" "$root/tmp"
chmod 700 "$root/runtime"
export HOME="$root/home" XDG_DATA_HOME="$root/data" XDG_CONFIG_HOME="$root/config" XDG_CACHE_HOME="$root/cache" \
  XDG_STATE_HOME="$root/state" XDG_RUNTIME_DIR="$root/runtime" TMPDIR="$root/tmp" \
  DBUS_SESSION_BUS_ADDRESS="unix:path=$root/runtime/no-bus"
unset DISPLAY
exec "$@"
