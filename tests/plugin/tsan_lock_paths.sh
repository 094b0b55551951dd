#!/usr/bin/env bash
# Every lock path of the plug-in under ThreadSanitizer, from a build made with OBEL_TSAN=ON (folder
# given): editor operations (a fader's edit, a Sound MAP morph, PRESET VOICES, a voice paste)
# against chunk restores; chunk restores and the toolbar's menus beside another instance's saves,
# renames, deletes and imports, a sync with another process, and instances made and destroyed; the
# import's file dialog and "Import failed" box beside a chunk request and the instance's close; the
# import's own thread beside restores and program choices of two instances and the editor's close,
# and in a real window beside restores and the host's closes; the race detector's report of two
# locks taken against the order; the editor open in a real window
# with a fader dragged by real pointer input while a host thread restores chunks and sets the
# program, the host suspended and then processing; the editor stress
# (audio, automation, chunks, reopened editor); the map's walk beside preset saves, renames and
# deletes, and beside the library read again for another process; a map rebuild through the Sound
# MAP window; a host that calls the plug-in straight back from each of its calls; a host whose idle
# and audio threads call in without pause while a player loads presets. Both plug-in files.
# Fails on the first report, and on the first broken rule of a lock holder (a wait for the message
# thread, a call to the host, a modal loop: the test hosts end on one, platform/LockOrder.h).
set -euo pipefail
build=$(cd "$1" && pwd)
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
support="$source_dir/tests/support"
export TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1 detect_deadlocks=1 suppressions=$support/tsan.supp"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_DATA_HOME="$work/data"
mkdir -p "$HOME" "$XDG_DATA_HOME"
started=$(date +%s)

"$build/tests/plugin/locks/lock_order_tests" --gtest_brief=1
# The map's walk on its worker while another instance, and then the walked one, save, rename and
# delete presets of the library they share, and while the library is read again for a change made
# by another process.
"$build/tests/soundmap/soundmap_tests" --gtest_brief=1 --gtest_filter='WalkBesideAnotherInstance.*'

for plugin in "$build/ObelV2_vst2.so" "$build/ObelV2_10voices.so"; do
  "$support/with_display.sh" "$build/tests/plugin/editor_host" restores "$plugin" 100
  "$support/with_display.sh" "$build/tests/plugin/editor_host" stress "$plugin" 15
done

# A map rebuild over a small library, as a player makes it: the toolbar window test's script, on a
# display without a window manager as there. The script right-clicks the Sound MAP as soon as it is
# shown; a manager that sizes the window its own way answers JUCE's first paint (which sends the
# window's own bounds again) with a ConfigureNotify, and JUCE takes any ConfigureNotify of a window
# with a title bar for the player moving it and closes the menu opened meanwhile. Under
# ThreadSanitizer the first paint comes hundreds of milliseconds late, after the script's right click.
(
  cd "$work"
  # shellcheck source=/dev/null
  . "$source_dir/tests/gui/scripts/toolbar/library.sh"
  "$support/with_display.sh" --no-window-manager "$build/vsthost" editor "$build/ObelV2_vst2.so" \
    --script "$source_dir/tests/gui/scripts/toolbar/rebuild.script" > rebuild.log
  [ -s "$XDG_DATA_HOME/Corvane/Obel V2/save/presetCache.dat" ] || { echo "the rebuild wrote no map" >&2; exit 1; }
)
# Every host call answered by a call back into the plug-in, on the thread it came on: chunk restores,
# a program choice, presets loaded from the menu and a fader dragged.
bash "$source_dir/tests/gui/reentrant_host_window_test.sh" "$build/vsthost" "$build/smaptool" \
  "$source_dir/tests/gui/scripts" "$build/ObelV2_vst2.so" "$build/ObelV2_10voices.so"
# The toolbar's import of a large bank on its own thread beside the host's restores of two instances,
# then the host's close of the editor, and of the instance, halfway through it.
IMPORT_CLOSE_LIMIT_MS=3000 bash "$source_dir/tests/gui/import_close_window_test.sh" "$build/vsthost" \
  "$source_dir/tests/gui/scripts" "$build/ObelV2_vst2.so"
# The host's idle and audio threads calling in all the time while notices wait for their senders.
bash "$source_dir/tests/gui/host_threads_window_test.sh" "$build/vsthost" "$build/smaptool" \
  "$source_dir/tests/gui/scripts" "$build/ObelV2_vst2.so"
echo "lock paths under ThreadSanitizer: no report ($(( $(date +%s) - started )) s)"
