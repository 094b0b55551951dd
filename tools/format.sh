#!/usr/bin/env bash
# Formats our C++ sources with .clang-format; with --check it changes nothing and fails when a file
# would change. Ours: every tracked .cpp and .h (no build folder, no third-party code is tracked),
# except the generated tables, which their generators write and check.
# Needs clang-format 14 (Debian 12's): other versions break lines differently.
# Usage: tools/format.sh [--check]
set -euo pipefail
cd "$(dirname "$0")/.."
formatter=${CLANG_FORMAT:-clang-format}
version=$("$formatter" --version | sed -n 's/.*version \([0-9]*\)\..*/\1/p')
if [ "$version" != 14 ]; then
  echo "format.sh: $formatter is version ${version:-unknown}; clang-format 14 is needed" >&2
  exit 2
fi
generated=(engine/StepTables.cpp engine/EngineTables.cpp)
ours() {
  git ls-files -z -- '*.cpp' '*.h' | grep -zvxF "${generated[@]/#/-e}"
}
case "${1:-}" in
  --check) ours | xargs -0 "$formatter" --dry-run --Werror ;;
  "") ours | xargs -0 "$formatter" -i ;;
  *) echo "usage: tools/format.sh [--check]" >&2; exit 2 ;;
esac
