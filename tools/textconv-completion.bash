# Bash completion for textconv: its options, the values they take, and the
# charset names where a charset is asked for. The names come from the
# program's own `textconv --list`, so they are always those it accepts.

# The accepted names, one a line: each charset's title and its names.
_textconv_charsets() {
  local program=$1 title names
  command -v "$program" >/dev/null 2>&1 || program=textconv
  "$program" --list 2>/dev/null | while read -r title names; do
    [ -n "$title" ] || break  # the names refused follow a blank line
    printf '%s\n' "$title" $names
  done
}

# The words after `current` that it begins: in the case typed where any are,
# else in any case, so that "SJ" finds sjis.
_textconv_matching() {
  local current=$1 lower=${1,,} word
  shift
  local exact=() folded=()
  for word in "$@"; do
    [[ $word == "$current"* ]] && exact+=("$word")
    [[ ${word,,} == "$lower"* ]] && folded+=("$word")
  done
  if [ ${#exact[@]} -gt 0 ]; then
    COMPREPLY=("${exact[@]}")
  else
    COMPREPLY=("${folded[@]}")
  fi
}

# Completes the value of `option` from `current`. A value is never a file
# name, so bash's own completion of names is off for it.
_textconv_value() {
  local program=$1 option=$2 current=$3 words
  case $option in
    -f | --from-code)
      words="auto utf-8-mac utf8-mac $(_textconv_charsets "$program")"
      ;;
    -t | --to-code) words=$(_textconv_charsets "$program") ;;
    --eol) words="lf crlf keep" ;;
    --unmappable) words="fail skip replace html translit" ;;
    --malformed) words="fail skip replace" ;;
    -o | --output)
      COMPREPLY=($(compgen -f -- "$current"))
      return 0
      ;;
    --replacement)
      compopt +o default 2>/dev/null
      COMPREPLY=()
      return 0
      ;;
    *) return 1 ;;
  esac
  compopt +o default 2>/dev/null
  _textconv_matching "$current" $words
  return 0
}

_textconv() {
  local program=$1 current=${COMP_WORDS[COMP_CWORD]}
  local previous=${COMP_WORDS[COMP_CWORD - 1]}
  COMPREPLY=()
  # Bash splits "--eol=lf" at the "=" into three words.
  if [ "$current" = "=" ]; then
    _textconv_value "$program" "$previous" "" && return 0
  elif [ "$previous" = "=" ] && [ "$COMP_CWORD" -ge 2 ]; then
    _textconv_value "$program" "${COMP_WORDS[COMP_CWORD - 2]}" "$current" &&
      return 0
  fi
  _textconv_value "$program" "$previous" "$current" && return 0
  case $current in
    -*)
      COMPREPLY=($(compgen -W "-f --from-code= -t --to-code= -o --output=
        --in-place --overwrite --bom --no-bom --eol= -Lu -Lw --unmappable=
        --malformed= -c --replacement= -m --mime-decode -M --mime-encode --numeric-refs --nfc
        --nfkc -X --fullwidth-kana -Z --halfwidth-ascii --hiragana --katakana
        --detect --guess -l --list -h --help --version" -- "$current"))
      ;;
  esac
  # Anything else is a file: bash's own completion of names (-o default).
  return 0
}

complete -o default -F _textconv textconv
