#!/usr/bin/env bash
# The window tests' display started many times at once, as a parallel test run starts it: four
# rounds of sixteen with a window manager, then sixteen bare. Every start must come up, on a number
# no other start of its round holds, and run its command on a server of its own (a root window
# property it set is still its own 0.5 s later); the bare ones have no window manager.
# Usage: with_display_test.sh WITH_DISPLAY
set -u
with_display=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "display start test: $*" >&2; exit 1; }

# Run on each display: its number, the token it set 0.5 s before, and whether a window manager runs.
# The token is set once every start of the round has its display, so that all sixteen servers run at
# once. A server resets when its last client leaves: a client watching the root window stays meanwhile.
cat > "$work/check.sh" << 'END'
token=$1 watch=$2 ready=$3
xprop -root -spy _XKB_RULES_NAMES > "$watch" 2>&1 &
watcher=$!
until [ -s "$watch" ]; do sleep 0.05; done
touch "$ready/$token"
polls=0
until [ "$(ls "$ready" | wc -l)" -ge 16 ] || [ $polls -ge 1200 ]; do
  sleep 0.05
  polls=$((polls + 1))
done
xprop -root -f OBEL_DISPLAY_TOKEN 8s -set OBEL_DISPLAY_TOKEN "$token" || exit 1
sleep 0.5
echo "$DISPLAY $(xprop -root OBEL_DISPLAY_TOKEN)"
if xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'; then echo "manager yes"; else echo "manager no"; fi
kill $watcher
END

started=$(date +%s)
for round in 1 2 3 4 bare; do
  option=()
  manager=yes
  if [ $round = bare ]; then
    option=(--no-window-manager)
    manager=no
  fi
  mkdir "$work/ready-$round"
  for start in $(seq 16); do
    token="start-$round-$start"
    "$with_display" "${option[@]}" sh "$work/check.sh" "$token" "$work/$token.watch" "$work/ready-$round" > "$work/$token.out" 2> "$work/$token.err" &
  done
  failed=0
  for job in $(jobs -p); do wait "$job" || failed=$((failed + 1)); done
  for start in $(seq 16); do
    token="start-$round-$start"
    out=$(cat "$work/$token.out" "$work/$token.err")
    grep -q "^:[0-9]* OBEL_DISPLAY_TOKEN(STRING) = \"$token\"\$" <<< "$out" || fail "$token: $out"
    grep -qx "manager $manager" <<< "$out" || fail "$token: the window manager is not as asked: $out"
  done
  [ $failed = 0 ] || fail "round $round: $failed starts failed"
  shared=$(for start in $(seq 16); do head -n 1 "$work/start-$round-$start.out" | cut -d' ' -f1; done | sort | uniq -d)
  [ -z "$shared" ] || fail "round $round: displays shared: $shared"
done
# A server or manager started again is no failure; what made it so is worth seeing.
cat "$work"/*.err
echo "display start test: 80 starts, 16 at once, each on a display of its own, in $(($(date +%s) - started)) s"
