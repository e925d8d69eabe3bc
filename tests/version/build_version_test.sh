#!/usr/bin/env bash
# build_version_test.sh SCRIPT GIT: the header that names the build, written
# by SCRIPT (cmake/write_build_version.cmake) for source folders of each
# kind: a git checkout names its short HEAD, and a new commit is named at the
# next run; a release tarball with no git, or one unpacked inside another
# repository, says the plain version; a run with nothing new leaves the
# header untouched, so nothing is recompiled.
set -euo pipefail
script=$1
git=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The BUILD_VERSION the script writes for source folder $1.
written() {
  cmake -D VERSION=1.1 -D "SOURCE_DIR=$1" -D "GIT=$git" \
        -D "OUTPUT=$work/out/build_version.h" -P "$script"
  sed -n 's/^#define BUILD_VERSION "\(.*\)"$/\1/p' "$work/out/build_version.h"
}
commit() {
  "$git" -C "$1" -c user.name=test -c user.email=test@example.invalid \
    commit -q --allow-empty -m "$2"
}

repository=$work/repository
mkdir -p "$repository"
"$git" init -q "$repository"
commit "$repository" first
first=$("$git" -C "$repository" rev-parse --short HEAD)
[ "$(written "$repository")" = "1.1 ($first)" ] ||
  fail "a checkout: $(written "$repository"), HEAD is $first"

touch -d '2000-01-01' "$work/out/build_version.h"
written "$repository" >/dev/null
[ "$(stat -c %Y "$work/out/build_version.h")" = "$(date -d 2000-01-01 +%s)" ] ||
  fail "the header was rewritten with the same commit"

commit "$repository" second
second=$("$git" -C "$repository" rev-parse --short HEAD)
[ "$first" != "$second" ] || fail "two commits with one name"
[ "$(written "$repository")" = "1.1 ($second)" ] ||
  fail "after a commit: $(written "$repository"), HEAD is $second"

tarball=$work/tarball
mkdir -p "$tarball"
[ "$(written "$tarball")" = "1.1" ] || fail "no git: $(written "$tarball")"

inside=$repository/unpacked
mkdir -p "$inside"
[ "$(written "$inside")" = "1.1" ] ||
  fail "a tarball inside another repository: $(written "$inside")"

# No git program at all.
cmake -D VERSION=1.1 -D "SOURCE_DIR=$repository" -D GIT= \
      -D "OUTPUT=$work/out/build_version.h" -P "$script"
grep -q '^#define BUILD_VERSION "1.1"$' "$work/out/build_version.h" ||
  fail "without git: $(cat "$work/out/build_version.h")"

[ "$failures" -eq 0 ] || exit 1
echo "the build is named by its commit, or by the version alone without one"
