#!/bin/bash
# smaptool from the outside: a built map's files, the cache as dumped, the scaling of a right triangle,
# the background of known caches, and the tool killed during its writes as a crash or a power cut ends
# a build or the background command (a picture is always there, the previous one or the new one whole,
# and the next build leaves the map's pair from one build and nothing beside it).
# Usage: smaptool_cli.sh PATH_TO_SMAPTOOL
set -u
tool=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_DATA_HOME=$work/xdg HOME=$work
unset DISPLAY
save="$XDG_DATA_HOME/Corvane/Obel V2/save"
failures=0
check() { # what, expected, got
  if [ "$2" != "$3" ]; then echo "FAIL $1: expected [$2], got [$3]"; failures=$((failures + 1)); else echo "ok   $1"; fi
}
pixel() { convert "$save/mapBackground.png" -format "%[fx:int(255*p{$1}.r+0.5)],%[fx:int(255*p{$1}.g+0.5)],%[fx:int(255*p{$1}.b+0.5)]" info:; }
near() { # what, expected r,g,b, got r,g,b (each within 1)
  local IFS=,; read -r er eg eb <<< "$2"; read -r gr gg gb <<< "$3"
  local ok=1
  for d in $((er - gr)) $((eg - gg)) $((eb - gb)); do [ "${d#-}" -le 1 ] || ok=0; done
  if [ $ok = 1 ]; then echo "ok   $1"; else echo "FAIL $1: expected [$2], got [$3]"; failures=$((failures + 1)); fi
}

"$tool" make-store > /dev/null || { echo "FAIL make-store"; exit 1; }
check "a second make-store leaves the library alone" "1 13" \
  "$("$tool" make-store > /dev/null 2>&1; echo $?) $(find "$save" -name Parametres | wc -l)"
exit_code() { "$tool" "$@" > /dev/null 2>&1; echo $?; }
check "words it cannot read are refused" "2 2 2 2 2 2" \
  "$(exit_code make-store --count many) $(exit_code build --stop-before soon) $(exit_code build --count 5) \
$(exit_code dump extra) $(exit_code mds) $(exit_code make-store --count)"
check "vectors that cannot be written fail the build" "1" "$(exit_code build --vectors "$work/no/such/folder/v.txt")"
out=$("$tool" build)
check "status texts and progress" \
  "0.00 Analysing all presets (1-2 min.)...|0.25 Placing presets on map (~10 min.)...|0.50 Computing map background (~5 min.)...|0.75 Completed !" \
  "$(echo "$out" | awk '$1=="step" && $3=="progress" {$1=$2=$3=""; sub(/^ +/, ""); printf "%s%s", sep, $0; sep="|"}')"
check "vector length" "vector length 914" "$(echo "$out" | grep '^vector length')"
check "lock after the walk" "process lock 0" "$(echo "$out" | grep '^process lock')"
entries=$(echo "$out" | awk '$1=="entries" {print $2}')
check "the names said whole and exact, then one cache line per walked preset" \
  "#names:whole #names:exact $((entries + 2))" \
  "$(head -n 2 "$save/presetCache.dat" | tr '\n' ' ')$(wc -l < "$save/presetCache.dat")"
check "every line in the cache format" "$entries" \
  "$(grep -cE '^[0-9]+,([0-9]|1[01]),[0-9]\.[0-9]{6}e[+-][0-9]{2},[0-9]\.[0-9]{6}e[+-][0-9]{2},[01],[01],[!-z]*,[!-z]*$' "$save/presetCache.dat")"
check "x spans 0 to 1023" "0.000000e+00 1.023000e+03" "$(cut -s -d, -f3 "$save/presetCache.dat" | sort -g | sed -n '1p;$p' | xargs)"
check "y spans 0 to 1023" "0.000000e+00 1.023000e+03" "$(cut -s -d, -f4 "$save/presetCache.dat" | sort -g | sed -n '1p;$p' | xargs)"
check "background 1024x1024 RGB" "1024x1024 8 srgb" "$(identify -format '%wx%h %z %[channels]' "$save/mapBackground.png")"
check "background bytes within 40..255" "40 255" "$(convert "$save/mapBackground.png" -format '%[fx:int(255*minima+0.5)] %[fx:int(255*maxima+0.5)]' info:)"

printf '0 0\n3 0\n0 4\n' > "$work/triangle.txt"
"$tool" mds "$work/triangle.txt" > "$work/points.txt"
check "triangle placed up to mirroring" "ok" "$(python3 - "$work/points.txt" <<'PY'
import sys
pts = [tuple(map(float, l.split())) for l in open(sys.argv[1]) if l.strip()]
want = [(715.0, 0.0), (1023.0, 1023.0), (0.0, 783.4)]
def fits(axis, mirrored):
    return all(abs((1023 - w[axis] if mirrored else w[axis]) - p[axis]) <= 0.1 for p, w in zip(pts, want))
print("ok" if len(pts) == 3 and any(fits(0, m) for m in (0, 1)) and any(fits(1, m) for m in (0, 1)) else pts)
PY
)"

: > "$save/presetCache.dat"
"$tool" background > /dev/null
check "empty cache: one colour" "1" "$(convert "$save/mapBackground.png" -unique-colors -format '%w' info:)"
near "empty cache: (40, 255, 40)" "40,255,40" "$(pixel 300,700)"
echo "1001001,1,5.120000e+02,5.120000e+02,0,0,A,B" > "$save/presetCache.dat"
"$tool" background > /dev/null
near "one pad: centre" "61,255,61" "$(pixel 512,512)"
near "one pad: corner" "40,41,40" "$(pixel 0,0)"
near "one pad: 200 to the right" "43,78,43" "$(pixel 712,512)"

printf '%s\n' "1001001,0,1.000000e+01,2.000000e+01,0,1,Pad,User" "1001002,3,1e1,2e1,5,0,Flag,User" \
  "1001003,1,1e1,2e1,0,0,Soft Pad,User" "1001004,12,1e1,2e1,0,0,Lone" "1001001,2,3e0,4e0,0,0,Second,B" > "$save/presetCache.dat"
check "dump" "1001001 0 10 20 0 1 Pad User|1001002 3 10 20 1 0 Flag User|1001003 1 10 20 0 0 Soft Pad User|1001004 0 10 20 0 0 Lone |1001001 2 3 4 0 0 Second B" \
  "$("$tool" dump | paste -sd'|')"
rm "$save/presetCache.dat"
check "dump of a missing cache" "" "$("$tool" dump)"

# ---- Killed during its writes ----

# The previous pair: a cache of two presets and the picture drawn from it.
write_old_pair() {
  rm -f "$save"/presetCache.dat* "$save"/mapBackground.png*
  printf '%s\n' "1001001,1,1.000000e+02,1.000000e+02,0,0,A,B" "1001002,3,9.000000e+02,9.000000e+02,0,0,C,B" \
    > "$save/presetCache.dat"
  "$tool" background > /dev/null || echo "FAIL the previous picture cannot be drawn"
  cp "$save/presetCache.dat" "$work/old.dat"
  cp "$save/mapBackground.png" "$work/old.png"
}

# shellcheck source=tests/soundmap/map_checks.sh
source "$(dirname "$0")/map_checks.sh"

# Runs smaptool until it freezes (see its usage), then kills it; false when it never froze.
run_killed() {
  "$tool" "$@" > "$work/frozen.txt" 2>&1 &
  local pid=$! froze=0
  await_line "$work/frozen.txt" '^frozen' "$pid" && froze=1
  kill -KILL "$pid" 2> /dev/null
  wait "$pid" 2> /dev/null
  [ $froze = 1 ]
}

# command and the moment it is killed | the state right after | the state after the next build
cases=(
  "background --freeze-writing mapBackground.png|cache other, picture old|cache other, picture old"
  "build --freeze-writing mapBackground.png|cache old, picture old|cache old, picture old"
  "build --freeze-writing presetCache.dat.new|cache old, picture old|cache old, picture old"
  "build --freeze-writing presetCache.dat.previous|cache old, picture old|cache old, picture old"
  "build --freeze-replacing presetCache.dat|cache old, picture old|cache old, picture old"
  "build --freeze-replacing mapBackground.png|cache new, picture old|cache new, picture new"
)
for c in "${cases[@]}"; do
  IFS='|' read -r command after next <<< "$c"
  write_old_pair
  # The background command draws the cache as it is: another one than the picture's.
  [ "${command%% *}" = background ] && echo "1001003,5,5.000000e+02,5.000000e+02,0,0,D,B" >> "$save/presetCache.dat"
  # shellcheck disable=SC2086
  if ! run_killed $command; then
    echo "FAIL $command: never reached the moment to be killed"
    failures=$((failures + 1))
    continue
  fi
  got=$(state)
  check "$command: killed, a picture is there" "$after" "${got%%, beside:*}"
  check "$command: killed in the middle, its files beside the pair" "yes" "$([ "$got" != "${got%%, beside:*}" ] && echo yes)"
  "$tool" build --stop-before 1 > /dev/null
  check "$command: the next build leaves one build's pair and nothing beside it" "$next" "$(state)"
done

[ $failures = 0 ] || { echo "$failures failed"; exit 1; }
