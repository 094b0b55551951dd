#!/bin/sh
# Rebuilds the embedded Sound MAP pictures: builds smapart and writes soundmap/MapImagesData.cpp.
# Usage: tools/smapart/regenerate.sh [BUILD_FOLDER] [PNG_FOLDER_TO_LOOK_AT]
set -e
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
cmake --build "$build" --target smapart -j3
"$build/smapart" "$root/soundmap/MapImagesData.cpp" ${2:+"$2"}
