#!/usr/bin/env bash
# Runs the window through one full use, and through the faults a user can
# meet, under Valgrind's memcheck on Qt's offscreen platform: every sample
# read, every conversion, every error box, the window closed. Fails on any
# invalid read or write, use of uninitialised memory, or memory the
# program's own code leaks (definitely or indirectly lost). Reports from
# inside Qt and the graphics libraries are suppressed by
# scripts/valgrind-qt.supp.
#
#   scripts/valgrind-window.sh
# Builds in build-sanitize/valgrind (the "valgrind" preset: RelWithDebInfo,
# no sanitizers); the full report is in
# build-sanitize/valgrind/valgrind-window.log.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-sanitize/valgrind"

"$root/scripts/install-deps.sh" "$root/scripts/packages.txt" "$root/scripts/valgrind-packages.txt"
(cd "$root" && cmake --preset valgrind >/dev/null &&
  cmake --build --preset valgrind -j "$(nproc)")

log="$build/valgrind-window.log"
status=0
valgrind --tool=memcheck --leak-check=full \
  --show-leak-kinds=definite,indirect --errors-for-leak-kinds=definite,indirect \
  --track-origins=yes --num-callers=40 --error-exitcode=99 \
  --suppressions="$root/scripts/valgrind-qt.supp" \
  "$build/tests/converter/converter_fault_tests" \
  oneFullUse outputPathTakenByAFolder diskFullPartWay \
  outputFileThatMayNotBeWritten inputThatIsAFolder emptyInput \
  inputVanishesAfterTheDialog >"$log" 2>&1 || status=$?
grep -E '^(PASS|FAIL|SKIP|Totals)|ERROR SUMMARY|definitely lost|indirectly lost|possibly lost|still reachable' "$log" || true
if [ "$status" -ne 0 ]; then
  echo "valgrind-window: failed (status $status); see $log" >&2
fi
exit "$status"
