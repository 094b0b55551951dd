#!/bin/sh
# Redraws the Sound MAP pictures: builds smapart and writes soundmap/pictures (PNG files and pictures.txt).
# Usage: tools/smapart/regenerate.sh [BUILD_FOLDER]
set -e
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
cmake --build "$build" --target smapart -j3
"$build/smapart" "$root/soundmap/pictures"
