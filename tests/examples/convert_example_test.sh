#!/usr/bin/env bash
# convert_example_test.sh ROOT SOURCE [CXXFLAGS]: examples/convert built
# against the packages unpacked under ROOT (libtextstream1,
# libtextstream-dev), once through find_package(textstream) and once through
# pkg-config alone, each build converting every sample into every charset
# byte for byte as the textconv under ROOT does. CXXFLAGS are those the
# library was built with (a sanitizer's, which the program must link too).
# Run by the package's test.
set -euo pipefail
root=$1 source=$2 cxxflags=${3:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "convert example: $*"; exit 1; }

libdir=$(dirname "$(find "$root/usr/lib" -name 'libtextstream.so' | head -1)")
[ -d "$libdir" ] || fail "no libtextstream.so under $root"
# The programs find the library where it was unpacked, as they would find
# it installed in /usr.
export LD_LIBRARY_PATH=$libdir

cmake -S "$source/examples/convert" -B "$work/cmake" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_PREFIX_PATH="$root/usr" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF \
  -DCMAKE_CXX_FLAGS="$cxxflags" \
  >"$work/cmake.log" 2>&1 || { cat "$work/cmake.log"; fail "configure failed"; }
cmake --build "$work/cmake" >>"$work/cmake.log" 2>&1 ||
  { cat "$work/cmake.log"; fail "the find_package build failed"; }
grep -q "$libdir/libtextstream.so" "$work/cmake/CMakeFiles/convert.dir/link.txt" ||
  fail "the find_package build did not link the unpacked library"

flags=$(PKG_CONFIG_PATH=$libdir/pkgconfig PKG_CONFIG_LIBDIR=/nonexistent \
        pkg-config --cflags --libs textstream) || fail "pkg-config finds no textstream"
# shellcheck disable=SC2086
c++ -O2 $cxxflags "$source/examples/convert/convert.cpp" $flags -o "$work/convert-pc" ||
  fail "the pkg-config build failed"

# The library's names and textconv's for the same charsets, pair by pair.
names=(euc-jp:euc-jp iso-2022-jp:iso-2022-jp shift_jis:shift_jis
       unicodeFFFE:utf-16be unicode:utf-16le utf-8:utf-8)
samples=(EUC.txt:euc-jp JIS.txt:iso-2022-jp S-JIS.txt:shift_jis
         UNI-BE.txt:unicodeFFFE UNI-LE.txt:unicode UTF-8.txt:utf-8)
textconv_name() {
  local pair
  for pair in "${names[@]}"; do
    [ "${pair%%:*}" = "$1" ] && { echo "${pair#*:}"; return; }
  done
}
for program in "$work/cmake/convert" "$work/convert-pc"; do
  for sample in "${samples[@]}"; do
    file=$source/BeforeFile/${sample%%:*} from=${sample#*:}
    for pair in "${names[@]}"; do
      to=${pair%%:*}
      "$program" "$from" "$to" <"$file" >"$work/got" ||
        fail "$program $from $to failed on $file"
      "$root/usr/bin/textconv" -f "$(textconv_name "$from")" \
        -t "$(textconv_name "$to")" "$file" >"$work/expected"
      cmp -s "$work/got" "$work/expected" ||
        fail "$(basename "$program") $from $to differs from textconv on $file"
    done
  done
done
# A failure says where, from the failure's data.
if printf 'ab\xff' | "$work/convert-pc" shift_jis utf-8 >/dev/null 2>"$work/error"; then
  fail "malformed input converted"
fi
grep -q "malformed input at byte 2" "$work/error" || fail "no place given: $(cat "$work/error")"
echo "the convert example builds against the packages both ways and agrees with textconv"
