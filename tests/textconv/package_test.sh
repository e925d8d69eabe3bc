#!/usr/bin/env bash
# package_test.sh BUILD_DIR: makes the Debian package with cpack from the
# build, checks its control data, unpacks it into a temporary root and runs
# the textconv it holds from there, and the window
# (tests/converter/installed_window_test.sh); lintian finds nothing to warn
# about.
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "package: $*"; exit 1; }
source=$(cd "$(dirname "$0")/../.." && pwd)
version=$(sed -n 's/^project([^)]*VERSION \([0-9.]*\).*/\1/p' "$source/CMakeLists.txt")
# The build is named by the commit it was made from, where there is one.
build_version=$version
if top=$(git -C "$source" rev-parse --show-toplevel 2>/dev/null) &&
   [ "$(realpath "$top")" = "$(realpath "$source")" ]; then
  build_version="$version ($(git -C "$source" rev-parse --short HEAD))"
fi
# cpack builds what is out of date first; a build of an older commit would
# be relinked under the tests that run beside this one.
grep -qF "#define BUILD_VERSION \"$build_version\"" "$build/build_version/build_version.h" ||
  fail "the build is not of $build_version (HEAD): build again first"

(cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) || {
  cat "$work/cpack.log"; exit 1; }
debs=("$work"/out/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "no single package made"; exit 1; }
deb=${debs[0]}

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = japanese-text-converter ] || fail "package name $(field Package)"
[ "$(field Version)" = "$version" ] || fail "version $(field Version), project says $version"
depends=$(field Depends)
# textconv has the C++ runtime linked in; the window takes it as a library.
if [ -x "$build/converter/japanese-text-converter" ]; then
  grep -q libqt6widgets6 <<<"$depends" || fail "no Qt Widgets runtime in Depends: $depends"
  grep -q libstdc++6 <<<"$depends" || fail "no C++ runtime in Depends: $depends"
fi

root="$work/root"
dpkg-deb -x "$deb" "$root"
for file in usr/bin/textconv usr/share/man/man1/textconv.1.gz \
            usr/share/bash-completion/completions/textconv \
            usr/share/doc/japanese-text-converter/copyright; do
  [ -e "$root/$file" ] || fail "missing $file"
done
if [ -x "$build/converter/japanese-text-converter" ]; then
  [ -x "$root/usr/bin/japanese-text-converter" ] || fail "missing the window program"
fi

textconv="$root/usr/bin/textconv"
[ "$("$textconv" --version)" = "textconv $build_version" ] ||
  fail "--version says $("$textconv" --version), expected textconv $build_version"
got=$(printf '\xe6\x97\xa5\xe6\x9c\xac\n' | "$textconv" -f utf-8 -t sjis | od -An -tx1 | tr -d ' \n')
[ "$got" = "93fa967b0a" ] || fail "utf-8 to sjis gave $got"
bash -c 'source "$1" && complete -p textconv' _ \
  "$root/usr/share/bash-completion/completions/textconv" >/dev/null ||
  fail "bash completion does not load"
zcat "$root/usr/share/man/man1/textconv.1.gz" | grep -q "^\.SH OPTIONS" || fail "man page unreadable"

# The window: its desktop entry, icon and version, and a start from the menu.
if [ -x "$build/converter/japanese-text-converter" ]; then
  "$source/tests/converter/installed_window_test.sh" "$root" "$build" "$build_version" ||
    fail "the installed window"
fi

# Lintian has no error or warning to report.
lintian_report=$(lintian --fail-on error,warning "$deb" 2>&1) ||
  fail "lintian: $lintian_report"
echo "package $(basename "$deb") installs and its textconv works"
