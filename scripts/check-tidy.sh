#!/usr/bin/env bash
# clang-tidy's checks (.clang-tidy) over the component, textconv and the
# window, with the compile commands of the strict clang build (run
# scripts/build-strict.sh first, or this configures and builds it).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh scripts/packages.txt scripts/checks-packages.txt
build=build-strict/clang
if [ ! -f "$build/compile_commands.json" ]; then
  cmake --preset strict-clang >/dev/null
fi
# The generated sources (tables) and Qt's moc output must exist to be read.
cmake --build "$build" -j "$(nproc)" >/dev/null
run-clang-tidy -quiet -p "$build" -j "$(nproc)" \
  "$PWD/(textstream/src|tools|converter)/.*\.cpp$" >"$build/tidy.log" 2>&1 || {
  grep -E "(error|warning):" "$build/tidy.log" | sort -u | head -50
  echo "clang-tidy found the above"; exit 1; }
echo "clang-tidy finds nothing in the component, textconv or the window"
