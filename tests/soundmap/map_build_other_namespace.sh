#!/bin/bash
# A map build of a host in a sandbox or a container (another pid namespace, the same data folder),
# stopped while it writes the map's files and between its two replacements, while a build starts and
# the map opens in this namespace: they leave its files alone, and once let go it ends well and its
# pair is the map, with nothing beside it.
# Usage: map_build_other_namespace.sh PATH_TO_SMAPTOOL PATH_TO_SMAPVIEW (on an X display of its own)
set -u
tool=$1
viewer=$2
work=$(mktemp -d)
runner=''
# A build still stopped in its namespace ends with it (unshare --kill-child), so that none outlives the
# test.
trap '[ -z "$runner" ] || { kill -KILL "$runner" 2> /dev/null; wait "$runner" 2> /dev/null; }; rm -rf "$work"' EXIT
export XDG_DATA_HOME=$work/xdg HOME=$work
save="$XDG_DATA_HOME/Corvane/Obel V2/save"
failures=0
check() { # what, expected, got
  if [ "$2" != "$3" ]; then echo "FAIL $1: expected [$2], got [$3]"; failures=$((failures + 1)); else echo "ok   $1"; fi
}

# Another pid namespace, as root or, for anyone else, inside a user namespace of its own.
namespace=()
for try in "unshare --pid --fork --mount-proc --kill-child" \
  "unshare --user --map-root-user --pid --fork --mount-proc --kill-child"; do
  # shellcheck disable=SC2016,SC2086
  if [ "$($try sh -c 'echo $$' 2> /dev/null)" = 1 ]; then
    read -r -a namespace <<< "$try"
    break
  fi
done
if [ ${#namespace[@]} = 0 ]; then
  echo "SKIP: this machine cannot make a pid namespace (unshare --pid --fork --mount-proc fails, as root and in a user namespace)"
  exit 77
fi

# shellcheck source=tests/soundmap/map_checks.sh
source "$(dirname "$0")/map_checks.sh"

"$tool" make-store > /dev/null || { echo "FAIL make-store"; exit 1; }
# The previous map; each case below leaves a whole one for the next.
"$tool" build > /dev/null || { echo "FAIL the previous map cannot be built"; exit 1; }

# The pid in this namespace of the one child of process $1, once it has one.
child_of() {
  local child
  for _ in $(seq 300); do
    child=$(ps -o pid= --ppid "$1" | tr -d ' ')
    [ -n "$child" ] && { echo "$child"; return 0; }
    sleep 0.1
  done
  return 1
}

# Runs smaptool in another pid namespace until it freezes (see its usage) and is stopped; sets `runner`
# (unshare, whose status is the tool's) and `inner` (the tool's pid here). The namespace's first
# process is a shell: the first process of a namespace does not stop for a signal it sends itself.
start_inner() {
  "${namespace[@]}" sh -c '"$@"; exit $?' sh "$tool" "$@" > "$work/inner.txt" 2>&1 &
  runner=$!
  local shell
  inner=''
  shell=$(child_of "$runner") && inner=$(child_of "$shell") || return 1
  await_line "$work/inner.txt" '^frozen' "$inner" || return 1
  # It says so just before it stops.
  for _ in $(seq 100); do
    [ "$(ps -o stat= -p "$inner" | cut -c1)" = T ] && return 0
    sleep 0.1
  done
  return 1
}

# The pids a process has in its own namespace and in the ones above it, innermost last.
namespace_pids() { sed -n 's/^NSpid:\s*//p' "/proc/$1/status" | wc -w; }

# The Sound MAP window opened in this namespace, as the editor's toolbar opens it, and closed once it
# shows its markers; prints its status and how many markers it showed.
open_map() {
  "$viewer" > "$work/viewer.txt" 2>&1 &
  local pid=$!
  await_line "$work/viewer.txt" '^ready' "$pid"
  kill -TERM "$pid" 2> /dev/null
  wait "$pid"
  echo "$? $(grep -c '^marker ' "$work/viewer.txt")"
}

inode() { stat -c %i "$1" 2> /dev/null; }

# The files beside the pair, sorted; and those of them that were there when the build stopped.
beside() { cd "$save" && ls -A | grep -E '^(presetCache\.dat|mapBackground\.png)\.' | sort; }
left() { beside | grep -xF "$frozen"; }

# The command in the other namespace and the moment it stops | what the build of this namespace does
# meanwhile: "whole" builds a map of its own, "start" only starts a build (two builds that replace the
# pair at the same moment are not the case here).
cases=(
  "build --freeze-writing mapBackground.png|whole"
  "build --freeze-writing presetCache.dat.new|whole"
  "build --freeze-writing presetCache.dat.previous|whole"
  "build --freeze-replacing presetCache.dat|whole"
  "build --freeze-replacing mapBackground.png|start"
  "background --freeze-writing mapBackground.png|whole"
)
for c in "${cases[@]}"; do
  IFS='|' read -r command meanwhile <<< "$c"
  # shellcheck disable=SC2086
  if ! start_inner $command; then
    echo "FAIL $command: never reached the moment to stop at"
    failures=$((failures + 1))
    continue
  fi
  check "$command: runs in another pid namespace" 2 "$(namespace_pids "$inner")"
  # Its files as it stopped, and those that will be the pair: the picture always; the cache when it
  # has written it, or has already put it in place (its previous cache kept aside, no new one left).
  frozen=$(beside)
  picture_from=$(inode "$(ls -d "$save"/mapBackground.png.new-* | head -n 1)")
  cache_from=''
  if ls "$save"/presetCache.dat.new-* > /dev/null 2>&1; then
    cache_from=$(inode "$(ls -d "$save"/presetCache.dat.new-* | head -n 1)")
  elif ls "$save"/presetCache.dat.previous-* > /dev/null 2>&1; then
    cache_from=$(inode "$save/presetCache.dat")
  fi

  if [ "$meanwhile" = whole ]; then
    check "$command: a whole build meanwhile" 0 "$("$tool" build > /dev/null 2>&1; echo $?)"
  else
    check "$command: a build started meanwhile" 0 "$("$tool" build --stop-before 1 > /dev/null 2>&1; echo $?)"
  fi
  check "$command: its files stay after that build" "$frozen" "$(left)"
  check "$command: the map opened meanwhile" "0 13" "$(open_map)"
  check "$command: its files stay after that map open" "$frozen" "$(left)"

  kill -CONT "$inner"
  wait "$runner"
  status=$?
  runner=''
  check "$command: let go, it ends well" 0 "$status"
  [ $status = 0 ] || sed 's/^/     /' "$work/inner.txt"
  check "$command: its picture is the map's" "$picture_from" "$(inode "$save/mapBackground.png")"
  [ -z "$cache_from" ] || check "$command: its cache is the map's" "$cache_from" "$(inode "$save/presetCache.dat")"
  check "$command: a whole pair, nothing beside it" "cache new, picture new" "$(state)"
done

[ $failures = 0 ] || { echo "$failures failed"; exit 1; }
