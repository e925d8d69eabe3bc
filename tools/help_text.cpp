#include "help_text.h"

#include "build_version.h"

namespace textconv {

std::string HelpText() {
  return R"help(Usage: textconv -f FROM -t TO [-o OUTPUT] [--bom | --no-bom] [INPUT]
  or:  textconv FROM INPUT TO OUTPUT
  or:  textconv --detect FILE...
  or:  textconv -l | --help | --version
Converts Japanese text between EUC-JP, ISO-2022-JP, Shift_JIS, UTF-16BE,
UTF-16LE and UTF-8, strictly: bytes the input charset does not accept, or a
character the output charset cannot hold, fail the conversion. An OUTPUT
file is then left as it was; output that had already gone to a pipe, a
terminal or a file opened with >> stays there, and the message says how much.

  -f, --from-code=NAME  the input's charset, or "auto" to find it from the
                        first 4 MiB of the bytes (see --detect)
  -t, --to-code=NAME    the output's charset
  -o, --output=FILE     write to FILE (replaced whole, or not at all) rather
                        than to standard output
      --bom             begin UTF-8 and UTF-16 output with a byte-order mark
                        (the default)
      --no-bom          write UTF-8 and UTF-16 output without one
      --detect, --guess
                        print "FILE: CHARSET" for each FILE, or
                        "FILE: undecided (candidates: ...)" when its first
                        4 MiB leave more than one charset open
  -l, --list            list each charset with every name it goes by
  -h, --help            show this help and exit
      --version         show the version and exit

An INPUT or OUTPUT of "-", or none, is standard input or output. Names are
the Encoding Standard's labels and the names iconv, uconv and nkf use
(cp932, SJIS, EUC-JP, UTF-16LE, ...), in any case; --list shows them all.
--bom and --no-bom change nothing in EUC-JP, ISO-2022-JP or Shift_JIS.

Exit status: 0 done, 1 the conversion failed (or a file was undecided),
2 the command line was wrong.
)help";
}

std::string VersionText() { return "textconv " BUILD_VERSION "\n"; }

}  // namespace textconv
