#!/usr/bin/env bash
# Installs the dependencies, builds everything in Release and renders a short demo through the test host.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build --parallel "$(nproc)"
build/vsthost render build/ObelV2_vst2.so build/demo.wav
