#!/usr/bin/env bash
# A host that ends through exit() while the plug-in's editor paints ends with its own status: here an X
# error of the host's own, which Xlib's default handler reports before it calls exit(1), while another
# thread keeps moving every parameter; a handler the host registered with atexit() before the editor
# opened lets the editor paint on during the exit, after what was made since is destroyed. Nothing the
# painting uses may be freed under it meanwhile (a freed bitmap ended the host with a segfault).
# Usage: editor_exit_test.sh EDITOR_HOST SUPPORT_DIR PLUGIN...
set -euo pipefail
host=$1
support=$2
shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_DATA_HOME="$work/data"
mkdir -p "$HOME" "$XDG_DATA_HOME"
failed=0
for plugin in "$@"; do
  for pause in 0 150 400; do
    status=0
    "$support/with_display.sh" "$host" exit-painting "$plugin" "$pause" > "$work/out" 2>&1 || status=$?
    if [ "$status" != 1 ] || ! grep -q "X Error of failed request" "$work/out"; then
      echo "$(basename "$plugin"), exit after $pause ms of idles: status $status, expected 1 from Xlib's handler" >&2
      cat "$work/out" >&2
      failed=1
    fi
  done
done
exit $failed
