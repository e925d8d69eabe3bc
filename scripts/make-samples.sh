#!/usr/bin/env bash
# Regenerates the six files in BeforeFile/ from scripts/samples/sample-text.txt
# (UTF-8, no byte-order mark, CRLF line ends) through the built textconv, so
# each is exactly what the text stream component writes in its charset.
# Usage: scripts/make-samples.sh [BUILD_DIR]   (default: build/)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
textconv=$build/tools/textconv
source_text=$root/scripts/samples/sample-text.txt

if [ ! -x "$textconv" ]; then
  echo "make-samples: $textconv not found; build first (scripts/build.sh)" >&2
  exit 1
fi

# sample file name  charset the component writes it in
samples=(
  "EUC.txt euc-jp"
  "JIS.txt iso-2022-jp"
  "S-JIS.txt shift_jis"
  "UNI-BE.txt unicodeFFFE"
  "UNI-LE.txt unicode"
  "UTF-8.txt utf-8"
)
for sample in "${samples[@]}"; do
  read -r name charset <<<"$sample"
  "$textconv" utf-8 "$source_text" "$charset" "$root/BeforeFile/$name"
  echo "BeforeFile/$name ($charset)"
done
