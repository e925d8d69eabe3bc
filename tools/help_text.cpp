/*
 * Builds the fixed texts for --help and --version as strings and leaves printing them to the
 * caller. Neither function looks at the option parser or the charset tables, so the wording is
 * kept by hand: a changed default, option or printed word has to be changed here too. Several
 * phrases mirror code elsewhere, such as LineEndsName's CRLF, CR and mixed, UndecidedReason's
 * candidates, and the prefix bound InputPrefix::kBytes, which the text gives as 4 MiB in two
 * places.
 */
#include "help_text.h"

#include "build_version.h"

namespace textconv {

// The layout is made of spaces inside the text. Short options start at the third column, long ones
// without a short form at the seventh, and descriptions at the twenty-fifth. An option that leaves
// no room puts its description on the next line: --eol=lf|crlf|keep is 18 characters after 6
// spaces, which fills all 24 columns before the description.
std::string HelpText() {
  // The delimiter "help" is needed because the text itself holds a parenthesis followed by a
  // quote, in "FILE: undecided (candidates: ...)", which would end a plain raw literal there.
  // Inside the literal a backslash is printed as it stands and macros are not expanded, so an
  // escape or BUILD_VERSION written here would show up as those very characters. The text starts
  // right after the opening parenthesis, so no blank line comes first, and the line break before
  // the closing one ends the output with a line feed.
  return R"help(Usage: textconv -f FROM -t TO [OPTION...] [FILE...]
  or:  textconv -f FROM -t TO --in-place|--overwrite [OPTION...] FILE...
  or:  textconv FROM INPUT TO OUTPUT
  or:  textconv --detect [FILE...]
  or:  textconv -l | --help | --version
Converts Japanese text between EUC-JP (and eucJP-ms), ISO-2022-JP,
Shift_JIS, UTF-16BE, UTF-16LE and UTF-8: each FILE in turn to standard output, as iconv does, or
each into itself. Strict unless told otherwise: bytes the input charset
does not accept, or a character the output charset cannot hold, fail that
file. A file is then left as it was; output that had already gone to a
pipe, a terminal or a file opened with >> stays there, and the message says
how much. Line ends are kept.

  -f, --from-code=NAME  the input's charset, or "auto" to find it from the
                        first 4 MiB of the bytes (see --detect); "utf-16" is
                        read in the order its byte-order mark says,
                        little-endian without one
  -t, --to-code=NAME    the output's charset
  -o, --output=FILE     write to FILE (replaced whole, or not at all) rather
                        than to standard output; several inputs are joined
                        in it, and if one fails FILE is left as it was
      --in-place        convert each FILE into itself, replaced whole or not
                        at all; a file already so is left untouched
      --overwrite       the same, and the file keeps its modification time
      --bom             begin UTF-8 and UTF-16 output with a byte-order mark
      --no-bom          write none; the default but for -t utf-16
      --eol=lf|crlf|keep
                        line ends: LF, CR LF, or as they are (the default);
                        a lone CR counts as a line end
  -Lu, -Lw              the same as --eol=lf and --eol=crlf, as in nkf
      --unmappable=fail|skip|replace|html|translit
                        a character the output charset cannot hold fails
                        (the default), is left out, is replaced (see
                        --replacement), is written as &#NNNNN;, or becomes
                        its look-alike in ASCII (é e, ß ss, Æ AE, – -, ① 1),
                        else is replaced; -t NAME//TRANSLIT and
                        -t NAME//IGNORE say translit and skip, as in iconv
      --malformed=fail|skip|replace
                        bytes the input charset does not accept fail (the
                        default), are left out, or are replaced
  -c                    leave out both, as iconv -c does
      --replacement=CHAR
                        what replaces: one character, or U+HHHH; by default
                        U+FFFD where the output charset holds it, else "?"
  -m, --mime-decode     read MIME encoded words (=?ISO-2022-JP?B?...?=, B and
                        Q, in the charsets textconv reads) as their text,
                        words with only white space between them joined, as
                        nkf -m; a malformed word stays as it stands, and
                        is counted on standard error
  -M, --mime-encode     write each line's non-ASCII text as encoded words of
                        the output charset (=?ISO-2022-JP?B?...?=, each back
                        in ASCII at its end), words at most 75 characters,
                        lines folded to at most 76 at white space, as nkf -M
      --numeric-refs    read &#N; and &#xH; as the characters they name, as
                        nkf --numchar-input does; other & text stays
      --nfc             compose the text (Unicode's NFC): か and U+3099
                        become が, e and U+0301 become é; -f utf-8-mac reads
                        UTF-8 and composes it, as macOS's file names need
      --nfkc            the same, compatibility forms folded too (NFKC):
                        ｶﾞ becomes ガ, ① 1, ﬁ fi
  -X, --fullwidth-kana  halfwidth katakana and their punctuation to
                        fullwidth, ﾞ and ﾟ composed with the kana before
                        them (ｶﾞ becomes ガ), as nkf -X
  -Z, --halfwidth-ascii fullwidth ASCII letters, digits and symbols, and
                        U+3000, to ASCII, as nkf -Z1 (＂, ＇ and ～ stay)
      --hiragana, --katakana
                        katakana to hiragana, or hiragana to katakana (ヴ
                        and ゔ too), as nkf
      --detect, --guess
                        print "FILE: CHARSET (LF)" for each FILE (CRLF, CR,
                        mixed, or nothing for a text without line ends), or
                        "FILE: undecided (candidates: ...)" when the bytes
                        leave more than one charset open; decided, as for
                        -f auto, from the first 4 MiB; CHARSET is a name
                        iconv, uconv and Python read alike (cp932, utf-16le)
  -l, --list            list each charset with every name it goes by
  -h, --help            show this help and exit
      --version         show the version and exit

A FILE or OUTPUT of "-", or none, is standard input or output. Names are
the Encoding Standard's labels and the names iconv, uconv and nkf use
(cp932, SJIS, EUC-JP, UTF-16LE, ...), in any case; --list shows them all,
and the variants refused (CP51932, CP50221, ...). The original
form FROM INPUT TO OUTPUT writes UTF-8 and UTF-16 with a byte-order mark,
as the converter window does. When characters were left out or replaced,
one line on standard error says how many and where the first was.

The text is changed in one order: encoded words and references read, then
composed, then width and kana, then what the output charset lacks, then
-M's words.
ISO-2022-JP holds no halfwidth katakana: they are written fullwidth, ﾞ and
ﾟ composed (ｶﾞ as ガ), as nkf writes them. Places in messages are those of
the input.

Exit status: 0 done, 1 a file failed or was undecided (the others are
still done), 2 the command line was wrong.
)help";
}

// The three pieces are joined at compile time as adjacent literals, so BUILD_VERSION must expand
// to a quoted string; a bare number or a variable would not compile. The space between the first
// literal and the macro matters too: without it, C++ reads the name as a literal suffix and does
// not expand it.
std::string VersionText() { return "textconv " BUILD_VERSION "\n"; }

}  // namespace textconv
