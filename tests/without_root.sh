#!/usr/bin/env bash
# Runs a GoogleTest program as a user without root's rights, for what only
# such a user can see (root reads every file, whatever its mode): as "nobody"
# when called as root, as the caller otherwise. Every test the arguments
# select must run and pass; one that skips itself fails the run, and so does
# selecting none.
#
#   tests/without_root.sh PROGRAM [GTEST_ARGS...]
#
# As root, the program runs from a copy in a fresh folder under /tmp, with
# that folder as its working and temporary folder, so nothing it needs is in
# the build folder or the clone, which "nobody" may be unable to enter.
set -euo pipefail
program=$1
shift

log=$(mktemp)
stage=
trap 'rm -rf "$log" ${stage:+"$stage"}' EXIT

if [ "$(id -u)" -eq 0 ]; then
  # /tmp itself, not $TMPDIR: it is the one folder every user may enter.
  stage=$(mktemp -d /tmp/textstream-without-root.XXXXXX)
  chmod 0755 "$stage"
  install -m 0755 "$program" "$stage/"
  install -d -m 0700 -o nobody -g nogroup "$stage/tmp"
  cd "$stage"
  # The leak suppressions a sanitizer build names are for the graphics
  # libraries of the window's tests, in a file "nobody" may not read.
  status=0
  env -u LSAN_OPTIONS HOME="$stage/tmp" TMPDIR="$stage/tmp" \
    setpriv --reuid=nobody --regid=nogroup --clear-groups \
    "$stage/$(basename "$program")" "$@" >"$log" 2>&1 || status=$?
else
  status=0
  "$program" "$@" >"$log" 2>&1 || status=$?
fi

cat "$log"
[ "$status" -eq 0 ] || exit "$status"
if grep -q '^\[  SKIPPED \]' "$log"; then
  echo "without_root.sh: a test skipped itself, so what it checks went unchecked" >&2
  exit 1
fi
if ! grep -Eq '^\[  PASSED  \] [1-9][0-9]* tests?\.' "$log"; then
  echo "without_root.sh: no test ran" >&2
  exit 1
fi
