#!/usr/bin/env bash
# Builds the program and every test with AddressSanitizer and
# UndefinedBehaviorSanitizer in build-sanitize/ and runs the tests there (the
# "sanitize" preset). Any sanitizer report (a bad read or write, a leak,
# undefined behaviour) ends the process it happened in, so the test fails.
# Leaks inside the system's graphics libraries are theirs, not the program's:
# the preset's test environment suppresses them (scripts/sanitizer-leaks.supp).
#
#   scripts/test-sanitized.sh [CTEST_ARGS...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

"$root/scripts/install-deps.sh"

cd "$root"
cmake --preset sanitize >/dev/null
cmake --build --preset sanitize -j "$(nproc)"
ctest --preset sanitize -j "$(nproc)" "$@"
