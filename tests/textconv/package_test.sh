#!/usr/bin/env bash
# package_test.sh BUILD_DIR: makes the Debian package with cpack from the
# build, checks its control data, unpacks it into a temporary root and runs
# the textconv it holds from there.
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

(cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) || {
  cat "$work/cpack.log"; exit 1; }
debs=("$work"/out/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "no single package made"; exit 1; }
deb=${debs[0]}

fail() { echo "package: $*"; exit 1; }
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = japanese-text-converter ] || fail "package name $(field Package)"
version=$(sed -n 's/^project([^)]*VERSION \([0-9.]*\).*/\1/p' "$(dirname "$0")/../../CMakeLists.txt")
[ "$(field Version)" = "$version" ] || fail "version $(field Version), project says $version"
depends=$(field Depends)
if [ -x "$build/converter/converter" ]; then
  grep -q libqt6widgets6 <<<"$depends" || fail "no Qt Widgets runtime in Depends: $depends"
fi
grep -q libstdc++6 <<<"$depends" || fail "no C++ runtime in Depends: $depends"

root="$work/root"
dpkg-deb -x "$deb" "$root"
for file in usr/bin/textconv usr/share/man/man1/textconv.1.gz \
            usr/share/bash-completion/completions/textconv \
            usr/share/doc/japanese-text-converter/copyright; do
  [ -e "$root/$file" ] || fail "missing $file"
done
if [ -x "$build/converter/converter" ]; then
  [ -x "$root/usr/bin/japanese-text-converter" ] || fail "missing the window program"
fi

textconv="$root/usr/bin/textconv"
[ "$("$textconv" --version)" = "textconv $version" ] || fail "--version says $("$textconv" --version)"
got=$(printf '\xe6\x97\xa5\xe6\x9c\xac\n' | "$textconv" -f utf-8 -t sjis | od -An -tx1 | tr -d ' \n')
[ "$got" = "93fa967b0a" ] || fail "utf-8 to sjis gave $got"
bash -c 'source "$1" && complete -p textconv' _ \
  "$root/usr/share/bash-completion/completions/textconv" >/dev/null ||
  fail "bash completion does not load"
zcat "$root/usr/share/man/man1/textconv.1.gz" | grep -q "^\.SH OPTIONS" || fail "man page unreadable"
echo "package $(basename "$deb") installs and its textconv works"
