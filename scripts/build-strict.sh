#!/usr/bin/env bash
# Every target built with gcc and with clang, warnings as errors, each in a
# folder of its own (build-strict/gcc, build-strict/clang). The clang build's
# compile commands are what scripts/check-tidy.sh reads.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh scripts/packages.txt scripts/checks-packages.txt
for compiler in gcc clang; do
  cmake --preset "strict-$compiler" >/dev/null
  cmake --build --preset "strict-$compiler" -j "$(nproc)"
done
