#!/usr/bin/env bash
# man_page_test.sh MAN PAGE: the page renders, with its sections, and man
# and groff have nothing to warn about.
set -euo pipefail
man=$1 page=$2
warnings=$("$man" --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
if [ -n "$warnings" ]; then
  echo "man warns about $page:"; echo "$warnings"; exit 1
fi
text=$("$man" -E UTF-8 -l "$page" 2>/dev/null)
for section in NAME SYNOPSIS DESCRIPTION OPTIONS CHARSETS "EXIT STATUS"; do
  grep -q "^$section" <<<"$text" || { echo "no section $section"; exit 1; }
done
echo "man page renders cleanly"
