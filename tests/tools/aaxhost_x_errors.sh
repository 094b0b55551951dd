#!/bin/bash
# aaxhost gui on a display without a window manager: X errors (atoms a window manager would have
# made) are reported and the host goes on to open the editor, as vsthost does.
# Usage: aaxhost_x_errors.sh AAXHOST SHIM.so PLUGIN.so
set -u
host=$1 shim=$2 plugin=$3
# A display of its own without a window manager, whatever else starts beside it.
bare_display=("$(cd "$(dirname "$0")/../support" && pwd)/with_display.sh" --no-window-manager)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/.vst" && cp "$plugin" "$work/.vst/Obel V2.so"
export HOME=$work XDG_DATA_HOME=$work/data XDG_DATA_DIRS=$work/pd
"${bare_display[@]}" "$host" gui "$shim" --seconds 1 > "$work/log" 2>&1
code=$?
fail() { echo "FAIL: $1"; cat "$work/log"; exit 1; }
[ "$code" = 0 ] || fail "exit code $code"
grep -q '^child window 0x[0-9a-f]* 1008x608$' "$work/log" || fail "no editor window"
grep -q '^X errors: [0-9]*$' "$work/log" || fail "no X error count"
echo "ok   $(grep '^X errors' "$work/log"), editor opened"
