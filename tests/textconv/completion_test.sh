#!/usr/bin/env bash
# completion_test.sh COMPLETION TEXTCONV: sources the bash completion as bash
# does, then asks it, as bash would while a user types, for the words that
# complete each command line.
set -uo pipefail
completion=$1 textconv=$2
source "$completion" || { echo "cannot source $completion"; exit 1; }
[ "$(complete -p textconv)" = "complete -o default -F _textconv textconv" ] ||
  { echo "not registered for textconv: $(complete -p textconv 2>&1)"; exit 1; }

failures=0
# Bash's own completion of file names, as the completion leaves it on or
# turns it off (compopt works only inside a real completion).
default_names=on
compopt() { [ "$*" = "+o default" ] && default_names=off; }

# expect "WORDS BEING TYPED" "WORDS OFFERED": the last word is the one being
# completed (empty after a trailing space); offered words in any order.
expect() {
  local line=$1 wanted=$2
  read -r -a COMP_WORDS <<<"$line"
  [[ $line == *" " ]] && COMP_WORDS+=("")
  COMP_WORDS[0]=$textconv
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  default_names=on
  _textconv "$textconv" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  local got
  got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ')
  wanted=$(printf '%s\n' $wanted | sort | tr '\n' ' ')
  if [ "$got" != "$wanted" ]; then
    echo "'$line': offered [$got], wanted [$wanted]"
    failures=$((failures + 1))
  fi
}

expect "textconv --ov" "--overwrite"
expect "textconv --in" "--in-place"
expect "textconv -L" "-Lu -Lw"
expect "textconv --no" "--no-bom"
expect "textconv -f sh" "shift_jis shift-jis shiftjis"
expect "textconv -f Sh" "Shift_JIS"
expect "textconv -f au" "auto"
expect "textconv -t au" ""
expect "textconv -f cp" "cp932 cp1200 cp65001"
expect "textconv --from-code eucjp" "eucjp eucjp-ms eucjpms"
expect "textconv -t utf-16" "utf-16 utf-16be utf-16le"
expect "textconv --nf" "--nfc --nfkc"
expect "textconv --mi" "--mime-decode --mime-encode"
expect "textconv --h" "--halfwidth-ascii --help --hiragana"
expect "textconv -f utf8" "utf8 utf8-mac"
expect "textconv -t utf8" "utf8"
expect "textconv --to-code = utf-16b" "utf-16be"
expect "textconv --eol = " "lf crlf keep"
expect "textconv --eol = c" "crlf"
expect "textconv --unmappable " "fail skip replace html translit"
expect "textconv --malformed r" "replace"
expect "textconv --replacement " ""
# In any case, and never a file name where a value is asked for.
expect "textconv -f SJ" "sjis sjis-win"
expect "textconv -t eUc-J" "euc-jp EUC-JP euc-jp-ms"
expect "textconv -f EUC" "EUC-JP"
file_names_offered() {
  expect "$1" "$2"
  [ "$default_names" = "$3" ] ||
    { echo "'$1': file names offered: $default_names"; failures=$((failures + 1)); }
}
file_names_offered "textconv -t " "$(_textconv_charsets "$textconv")" off
file_names_offered "textconv -t nosuch" "" off
file_names_offered "textconv --eol = " "lf crlf keep" off
file_names_offered "textconv -o /nonexistent/" "" on
file_names_offered "textconv x" "" on

# Every name offered for -t is one textconv converts to.
read -r -a COMP_WORDS <<<"textconv -t"
COMP_WORDS+=("")
COMP_CWORD=2
_textconv "$textconv" "" "-t"
[ ${#COMPREPLY[@]} -ge 40 ] || { echo "only ${#COMPREPLY[@]} names for -t"; failures=$((failures + 1)); }
for name in "${COMPREPLY[@]}"; do
  printf 'a' | "$textconv" -f utf-8 -t "$name" >/dev/null 2>&1 ||
    { echo "-t $name offered but refused"; failures=$((failures + 1)); }
done

[ "$failures" -eq 0 ] || exit 1
echo "completion offers what textconv accepts"
