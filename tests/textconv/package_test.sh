#!/usr/bin/env bash
# package_test.sh BUILD_DIR: makes the Debian packages with cpack from the
# build (libtextstream1, libtextstream-dev, textconv and, with the window,
# japanese-text-converter), checks their control data, unpacks them into a
# temporary root and runs the textconv they hold from there, the window
# (tests/converter/installed_window_test.sh) and a build of examples/convert
# against them (tests/examples/convert_example_test.sh); lintian finds
# nothing to warn about; and, run as root, dpkg installs them into a root of
# its own and removes them, leaving nothing.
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
window=false
[ -x "$build/converter/japanese-text-converter" ] && window=true
packages=(libtextstream1 libtextstream-dev textconv)
$window && packages+=(japanese-text-converter)
debs=()
for package in "${packages[@]}"; do
  deb=$work/out/${package}_${version}_$(dpkg --print-architecture).deb
  [ -f "$deb" ] || fail "no package $package made: $(ls "$work/out")"
  debs+=("$deb")
done
[ "$(ls "$work"/out/*.deb | wc -l)" -eq ${#packages[@]} ] ||
  fail "other packages made: $(ls "$work/out")"

field() { dpkg-deb -f "$work/out/${1}_${version}_$(dpkg --print-architecture).deb" "$2"; }
for package in "${packages[@]}"; do
  [ "$(field "$package" Version)" = "$version" ] ||
    fail "$package is version $(field "$package" Version), project says $version"
done
same_library="libtextstream1 (= $version)"
grep -q libstdc++6 <<<"$(field libtextstream1 Depends)" ||
  fail "no C++ runtime in libtextstream1's Depends: $(field libtextstream1 Depends)"
grep -qF "$same_library" <<<"$(field libtextstream-dev Depends)" ||
  fail "libtextstream-dev does not depend on $same_library"
depends=$(field textconv Depends)
grep -qF "$same_library" <<<"$depends" || fail "textconv does not depend on $same_library: $depends"
grep -q libqt <<<"$depends" && fail "textconv depends on Qt: $depends"
[ "$(field textconv Recommends)" = bash-completion ] ||
  fail "textconv recommends $(field textconv Recommends)"
if $window; then
  depends=$(field japanese-text-converter Depends)
  grep -q libqt6widgets6 <<<"$depends" || fail "no Qt Widgets runtime in Depends: $depends"
  grep -qF "$same_library" <<<"$depends" || fail "the window does not depend on $same_library"
  grep -qF "fonts-noto-cjk | fonts-ipafont-gothic" <<<"$depends" ||
    fail "the window depends on no font with Japanese glyphs: $depends"
fi

root="$work/root"
for deb in "${debs[@]}"; do dpkg-deb -x "$deb" "$root"; done
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
for file in usr/bin/textconv usr/share/man/man1/textconv.1.gz \
            usr/share/bash-completion/completions/textconv \
            "usr/lib/$multiarch/libtextstream.so.1" \
            usr/include/textstream/memory.h \
            "usr/lib/$multiarch/cmake/textstream/textstreamConfig.cmake" \
            "usr/lib/$multiarch/pkgconfig/textstream.pc"; do
  [ -e "$root/$file" ] || fail "missing $file"
done
for package in "${packages[@]}"; do
  [ -f "$root/usr/share/doc/$package/copyright" ] || fail "$package has no copyright file"
done
if $window; then
  [ -x "$root/usr/bin/japanese-text-converter" ] || fail "missing the window program"
fi
# The programs find the library where it was unpacked, as they would find
# it installed in /usr.
export LD_LIBRARY_PATH=$root/usr/lib/$multiarch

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
if $window; then
  "$source/tests/converter/installed_window_test.sh" "$root" "$build" "$build_version" ||
    fail "the installed window"
fi

cxxflags=$(sed -n 's/^CMAKE_CXX_FLAGS:STRING=//p' "$build/CMakeCache.txt")
"$source/tests/examples/convert_example_test.sh" "$root" "$source" "$cxxflags" ||
  fail "the example built on the packages"

# Lintian has no error or warning to report.
lintian_report=$(lintian --fail-on error,warning "${debs[@]}" 2>&1) ||
  fail "lintian: $lintian_report"

# Installed by dpkg into a root of its own (dependencies outside the
# project are not there to check) and removed, nothing is left behind.
if [ "$(id -u)" -eq 0 ]; then
  admin=$work/dpkg-root
  mkdir -p "$admin/var/lib/dpkg/updates" "$admin/var/lib/dpkg/info" "$admin/var/lib/dpkg/triggers"
  touch "$admin/var/lib/dpkg/status"
  dpkg_in_root() {
    dpkg --root="$admin" --force-depends --force-script-chrootless --log=/dev/null "$@" \
      >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg $*"; }
  }
  dpkg_in_root -i "${debs[@]}"
  for package in "${packages[@]}"; do
    dpkg-query --admindir="$admin/var/lib/dpkg" -W -f='${Status}' "$package" |
      grep -q "install ok installed" || fail "$package is not installed"
  done
  [ -x "$admin/usr/bin/textconv" ] || fail "dpkg installed no textconv"
  dpkg_in_root --purge "${packages[@]}"
  left=$(find "$admin" -mindepth 1 -not -path "$admin/var" -not -path "$admin/var/lib" \
           -not -path "$admin/var/lib/dpkg*")
  [ -z "$left" ] || fail "removing the packages left $left"
else
  echo "not root: installing with dpkg skipped"
fi
echo "packages ${packages[*]} install and remove; their textconv, window and library work"
