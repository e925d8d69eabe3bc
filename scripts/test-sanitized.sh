#!/usr/bin/env bash
# Builds the program and every test with AddressSanitizer and
# UndefinedBehaviorSanitizer in build-sanitize/ and runs the tests there. Any
# sanitizer report (a bad read or write, a leak, undefined behaviour) ends the
# process it happened in, so the test fails.
#
#   scripts/test-sanitized.sh [CTEST_ARGS...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-sanitize"

"$root/scripts/install-deps.sh"

sanitizers="-fsanitize=address,undefined -fno-sanitize-recover=all"
cmake -S "$root" -B "$build" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS="$sanitizers -fno-omit-frame-pointer" \
  -DCONVERTER_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)"

export ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# Leaks inside the system's graphics libraries are theirs, not the program's.
export LSAN_OPTIONS=suppressions="$root/scripts/sanitizer-leaks.supp":print_suppressions=0
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" "$@"
