# What the map-file checks of the Sound MAP's tools share (bash, sourced, with $save the save folder
# and $work a scratch folder set).
# shellcheck shell=bash disable=SC2154

# Waits until a line of a file matches an extended pattern, for 60 s at most and only while a process
# runs: file, pattern, pid. False when no line matched.
await_line() {
  for _ in $(seq 600); do
    grep -qE "$2" "$1" && return 0
    kill -0 "$3" 2> /dev/null || break
    sleep 0.1
  done
  grep -qE "$2" "$1"
}

# "old", "new" or what else each of the map's pair is ("new": a whole 1024 x 1024 picture, a cache
# whose names are said whole and exact, of the library's thirteen presets; "old": the same as $work/old.dat and $work/old.png), and the files
# beside the pair.
state() {
  local cache picture
  if cmp -s "$save/presetCache.dat" "$work/old.dat"; then cache=old
  elif [ "$(head -n 2 "$save/presetCache.dat" 2> /dev/null | tr '\n' ' ')" = "#names:whole #names:exact " ] &&
    [ "$(wc -l < "$save/presetCache.dat")" = 15 ]; then cache=new
  else cache=other; fi
  if cmp -s "$save/mapBackground.png" "$work/old.png"; then picture=old
  elif [ "$(identify -format '%wx%h' "$save/mapBackground.png" 2> /dev/null)" = 1024x1024 ]; then picture=new
  else picture=missing; fi
  local beside
  beside=$(cd "$save" && ls -A | grep -E '^(presetCache\.dat|mapBackground\.png)\.' | tr '\n' ' ')
  echo "cache $cache, picture $picture${beside:+, beside: $beside}"
}
