#!/usr/bin/env bash
# Every registered test runs through with_home.sh, which gives the command a fresh home (HOME, the
# XDG folders, a private runtime folder and the temporary folder, all inside one new folder, none the
# home it was started from), passes the command's status on, and removes the folder once the command
# has ended: also when the command's whole process group was killed, as ctest kills a test at its
# timeout.
# Usage: with_home_test.sh WITH_HOME CTEST BUILD_FOLDER
set -u
with_home=$1 ctest=$2 build=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "home test: $*" >&2; exit 1; }
export HOME="$work/outer" XDG_DATA_HOME="$work/outer/data"

# The registered tests' commands, as ctest runs them.
"$ctest" --test-dir "$build" --show-only=json-v1 > "$work/tests.json" || fail "ctest could not list the tests"
python3 - "$work/tests.json" "$with_home" << 'END' || fail "some tests do not run through with_home.sh"
import json, os, sys
tests = json.load(open(sys.argv[1]))["tests"]
wrapper = os.path.realpath(sys.argv[2])
outside = [t["name"] for t in tests if not t.get("command") or os.path.realpath(t["command"][0]) != wrapper]
for name in outside:
    print("not in a home of its own:", name)
sys.exit(1 if outside or not tests else 0)
END

# gone FOLDER: waits up to 5 s for the folder to be removed (its remover ends after the command).
gone() {
  local poll
  for ((poll = 0; poll < 100; ++poll)); do
    [ -e "$1" ] || return 0
    sleep 0.05
  done
  return 1
}

status=0
"$with_home" bash -c '
  for name in HOME XDG_DATA_HOME XDG_CONFIG_HOME XDG_CACHE_HOME XDG_STATE_HOME XDG_RUNTIME_DIR TMPDIR; do
    echo "$name ${!name}"
    [ -d "${!name}" ] && [ -z "$(ls -A "${!name}")" ] && touch "${!name}/written" || echo "$name is not a fresh folder"
  done
  stat -c "runtime %a" "$XDG_RUNTIME_DIR"
  exit 7' > "$work/fresh.txt" 2>&1 || status=$?
[ $status = 7 ] || fail "the command's status 7 came back as $status"
grep -q 'not a fresh folder' "$work/fresh.txt" && fail "$(cat "$work/fresh.txt")"
grep -qx 'runtime 700' "$work/fresh.txt" || fail "the runtime folder is not private: $(cat "$work/fresh.txt")"
root=$(sed -n 's|^HOME \(.*\)/[^/]*$|\1|p' "$work/fresh.txt")
[ -n "$root" ] || fail "no home: $(cat "$work/fresh.txt")"
while read -r name folder; do
  case "$folder" in
    "$root"/*) ;;
    *) fail "$name is $folder, outside the command's own folder $root" ;;
  esac
  case "$folder" in "$HOME" | "$HOME"/*) fail "$name is $folder, in the home the test started from" ;; esac
done < <(grep -v '^runtime ' "$work/fresh.txt")
gone "$root" || fail "$root is still there after the command ended"

# A command killed with its process group: its folder goes too.
setsid "$with_home" bash -c 'echo "$HOME" > "$0"; sleep 60' "$work/killed.txt" &
group=$!
for ((poll = 0; poll < 100; ++poll)); do
  [ -s "$work/killed.txt" ] && break
  sleep 0.05
done
killed=$(dirname "$(cat "$work/killed.txt")")
[ -d "$killed" ] || fail "the command that was to be killed had no home"
kill -KILL -- -$group
wait $group 2> /dev/null
gone "$killed" || fail "$killed is still there after the command's process group was killed"
echo "home test: passed"
