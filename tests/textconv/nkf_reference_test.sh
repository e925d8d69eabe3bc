#!/usr/bin/env bash
# nkf_reference_test.sh TEXTCONV: textconv's kana and width options, its
# reading of MIME encoded words, and its ISO-2022-JP output of halfwidth
# katakana, held byte for byte to nkf's on
# real Japanese text (the manual pages of manpages-ja), and on the same
# text with its katakana made halfwidth by nkf -Z4.
set -uo pipefail
textconv=$1
command -v nkf >/dev/null || { echo "nkf is missing (scripts/packages.txt)"; exit 1; }
pages=(/usr/share/man/ja/man1/*.gz)
[ -e "${pages[0]}" ] || { echo "manpages-ja is missing"; exit 1; }
work=$(mktemp -d) && trap 'rm -rf "$work"' EXIT

# A few MiB of the pages that are UTF-8 throughout.
for page in "${pages[@]}"; do
  zcat "$page" >"$work/page" 2>/dev/null || continue
  "$textconv" -f utf-8 -t utf-8 "$work/page" >/dev/null 2>&1 &&
    cat "$work/page" >>"$work/real.txt"
  [ "$(stat -c %s "$work/real.txt" 2>/dev/null || echo 0)" -gt 3000000 ] && break
done
nkf -W -w -Z4 "$work/real.txt" >"$work/halfwidth.txt"

failures=0
# same "WHAT" TEXT "NKF OPTIONS" "TEXTCONV OPTIONS"
same() {
  local what=$1 text=$2 nkf_options=$3 textconv_options=$4
  # shellcheck disable=SC2086
  nkf $nkf_options "$text" >"$work/nkf.out"
  # shellcheck disable=SC2086
  "$textconv" $textconv_options "$text" >"$work/textconv.out" 2>"$work/err"
  if ! cmp -s "$work/nkf.out" "$work/textconv.out"; then
    echo "$what: textconv differs from nkf: $(cmp "$work/nkf.out" "$work/textconv.out" 2>&1)"
    failures=$((failures + 1))
  fi
}

kana=$(LC_ALL=C grep -c -e $'\xef\xbd[\xa1-\xbf]' -e $'\xef\xbe[\x80-\x9f]' \
  "$work/halfwidth.txt")
[ "$kana" -gt 1000 ] || { echo "too few lines of halfwidth katakana: $kana"; exit 1; }
same "-X" "$work/halfwidth.txt" "-W -w -X" "-f utf-8 -t utf-8 -X"
same "-Z" "$work/real.txt" "-W -w -Z1" "-f utf-8 -t utf-8 -Z"
same "--hiragana" "$work/real.txt" "-W -w --hiragana" "-f utf-8 -t utf-8 --hiragana"
same "--katakana" "$work/real.txt" "-W -w --katakana" "-f utf-8 -t utf-8 --katakana"
# Lines of the text as mail headers, nkf -M's encoded words, folded, read
# back.
head -c 200000 "$work/real.txt" | nkf -W -j -M >"$work/headers.txt"
grep -q '=?ISO-2022-JP?B?' "$work/headers.txt" || { echo "nkf -M wrote no words"; exit 1; }
same "-m" "$work/headers.txt" "-J -w -m" "-f iso-2022-jp -t utf-8 -m"
# What ISO-2022-JP lacks (a few Latin letters) nkf leaves out, as -c does.
same "-t iso-2022-jp" "$work/halfwidth.txt" "-W -j" "-f utf-8 -t iso-2022-jp -c"
exit $((failures > 0))
