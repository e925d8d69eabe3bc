#include "help_text.h"

#include "build_version.h"

namespace textconv {

std::string HelpText() {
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
      --unmappable=fail|skip|replace|html
                        a character the output charset cannot hold fails
                        (the default), is left out, is replaced (see
                        --replacement), or is written as &#NNNNN;
      --malformed=fail|skip|replace
                        bytes the input charset does not accept fail (the
                        default), are left out, or are replaced
  -c                    leave out both, as iconv -c does
      --replacement=CHAR
                        what replaces: one character, or U+HHHH; by default
                        U+FFFD where the output charset holds it, else "?"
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

Exit status: 0 done, 1 a file failed or was undecided (the others are
still done), 2 the command line was wrong.
)help";
}

std::string VersionText() { return "textconv " BUILD_VERSION "\n"; }

}  // namespace textconv
