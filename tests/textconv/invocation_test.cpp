// textconv as its users call it: each row is a command line, what goes in,
// and the exact bytes, messages and exit status that must come out.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "build_version.h"
#include "run_textconv.h"

namespace {

using textconv_test::BytesOrMissing;
using textconv_test::Feed;
using textconv_test::RunTextconv;
using textconv_test::TempDir;
using textconv_test::WriteFileBytes;

// "日本語のテキスト\n" in each charset, without a byte-order mark.
const std::string kUtf8 =
    "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE3\x83\x86\xE3\x82\xAD"
    "\xE3\x82\xB9\xE3\x83\x88\n";
// The same text in Shift_JIS: eight characters of two bytes and the line feed, 17 bytes in all. A
// second byte may have an ASCII value, as 65 in 83 65, so the text cannot be understood by looking
// at single bytes.
const std::string kShiftJis =
    "\x93\xFA\x96\x7B\x8C\xEA\x82\xCC\x83\x65\x83\x4C\x83\x58\x83\x67\n";
// Again 17 bytes. Both bytes of a pair have the high bit set, and clearing it gives the pair that
// ISO-2022-JP uses: C6 FC here is 46 7C in the next constant.
const std::string kEucJp =
    "\xC6\xFC\xCB\xDC\xB8\xEC\xA4\xCE\xA5\xC6\xA5\xAD\xA5\xB9\xA5\xC8\n";
// 1B 24 42 selects the two-byte set and 1B 28 42 goes back to ASCII before the line feed, so the
// length is 3 + 16 + 3 + 1 = 23 bytes.
const std::string kIso2022Jp =
    "\x1B\x24\x42\x46\x7C\x4B\x5C\x38\x6C\x24\x4E\x25\x46\x25\x2D\x25\x39\x25"
    "\x48\x1B\x28\x42\n";
// The length is given because the bytes hold a NUL. Built from the literal alone the string would
// stop at it and lose the second byte of the line feed, leaving 17 bytes instead of 18.
const std::string kUtf16Le(
    "\xE5\x65\x2C\x67\x9E\x8A\x6E\x30\xC6\x30\xAD\x30\xB9\x30\xC8\x30\x0A\x00",
    18);
// Here the NUL comes before the 0A, so without the length the whole line feed would be lost and 16
// bytes would remain.
const std::string kUtf16Be(
    "\x65\xE5\x67\x2C\x8A\x9E\x30\x6E\x30\xC6\x30\xAD\x30\xB9\x30\xC8\x00\x0A",
    18);
// The byte-order marks are kept apart from the texts, so that a row says by kUtf8Bom + kUtf8 or by
// plain kUtf8 whether one is expected. All three are the character U+FEFF in their encoding.
const std::string kUtf8Bom = "\xEF\xBB\xBF";
const std::string kUtf16LeBom = "\xFF\xFE";
const std::string kUtf16BeBom = "\xFE\xFF";
// Not UTF-8: the name of a file written on a Latin-1 system.
const std::string kLatin1Name = "caf\xE9.txt";

// Closes the message of each row that expects status 2. Rows for conversions that fail, with
// status 1, do not have it, which keeps bad usage and bad input apart.
const std::string kTryHelp = "Try 'textconv --help' for more information.\n";

std::string Repeated(const std::string& text, std::size_t times) {
  std::string repeated;
  for (std::size_t i = 0; i < times; ++i) repeated += text;
  return repeated;
}

// The files every case finds in its folder.
void LaySamples(const TempDir& dir) {
  // Bytes given as a plain literal end at the first NUL, so a sample that contains one needs a
  // std::string with its length, as le-crlf.txt has with 6. In split-crlf.txt the 65535 letters
  // put the CR at offset 65535, the last byte of the first 64 KiB, and its LF at 65536. In the
  // hw-euc samples 8E is the EUC-JP lead byte of a halfwidth katakana, while Shift_JIS reads the
  // same pair as one kanji. Rows expect exact offsets, columns and bytes from these files, so a
  // changed sample changes their expectations too.
  const std::pair<const char*, std::string> samples[] = {
      {"utf8.txt", kUtf8},
      {"sjis.txt", kShiftJis},
      {"euc.txt", kEucJp},
      {"jis.txt", kIso2022Jp},
      {"le.txt", kUtf16Le},
      {"be.txt", kUtf16Be},
      {"le-bom.txt", kUtf16LeBom + kUtf16Le},
      {"empty.txt", ""},
      {"-dash.txt", kUtf8},
      {"ascii.txt", "plain text\n"},
      {"noise.bin", "\xFF\xFF\xFF"},
      // Two level-2 kanji in both Shift_JIS and EUC-JP.
      {"ambiguous.txt", "\xE0\xA1\xE0\xA1"},
      {"latin.txt", "caf\xC3\xA9\n"},
      {"accent.txt", "x\ny\xC3\xA9\n"},  // é at line 2, column 2
      {"be-bom.txt", kUtf16BeBom + kUtf16Be},
      {"all-ends.txt", "a\r\nb\rc\nd"},
      {"accents.txt", "caf\xC3\xA9 \xC3\xA9t\xC3\xA9\n"},
      {"crlf.txt", "a\r\nb\r\n"},
      {"cr.txt", "a\rb\r"},
      {"mixed.txt", "a\nb\r\n"},
      {"no-eol.txt", "abc"},
      {"le-crlf.txt", std::string("a\0\r\0\n\0", 6)},
      // A CR and its LF fall in two pieces of detection's reading.
      {"split-crlf.txt", std::string(65535, 'a') + "\r\nb\r\n"},
      {"hw-euc.txt",
       "\x8E\xC3\x8E\xBD\x8E\xC4 \x8E\xC3\x8E\xDE\x8E\xB0"
       "\x8E\xC0\n"},                          // ﾃｽﾄ ﾃﾞｰﾀ
      {"hw-sjis.txt", "\xB1\xB2\n"},           // ｱｲ, in EUC-JP a kanji
      {"euc-kana.txt", "\xA4\xC7\xA4\xB9\n"},  // です, all of it A1-DF
      {"ms.txt", "\x8F\xF4\xFB\x8F\xF4\xBD\xA4\xB5\xA4\xF3\n"},  // 髙﨑さん
      // 髙 after more text than detection reads before it decides on EUC-JP
      // (64 KiB) and only checks the rest.
      {"ms-late.txt", Repeated(kEucJp, 4000) + "\x8F\xF4\xFB\n"},
      {"ms-late-bad.txt", Repeated(kEucJp, 4000) + "\x8F\xF4\xFB\xFF\n"},
      {"hw-euc-and-kana.txt",
       "\x8E\xC3\x8E\xBD\x8E\xC4\xA4\xC7\xA4\xB9\n"},  // ﾃｽﾄです
  };
  // Written anew for each test in its own folder, so a case may overwrite a sample without another
  // case seeing it.
  for (const auto& [name, bytes] : samples)
    WriteFileBytes(dir.path() / name, bytes);
  // The byte E9 goes into the name as it is, since a POSIX file name is a string of bytes. The
  // folder for temporaries must therefore be on a file system that takes names which are not
  // UTF-8.
  WriteFileBytes(dir.path() / kLatin1Name, kUtf8);
  // The output for rows whose conversion fails. They name it with -o and expect these bytes
  // afterwards, which shows that an existing file survives a failure instead of being cut short or
  // replaced.
  WriteFileBytes(dir.path() / "kept.txt", "earlier\n");
}

// An aggregate that the rows fill by position. Changing the order of the fields would shift values
// between them, often without an error because most are strings, and a new field belongs at the
// end with a default so that the existing rows still compile with the same meaning.
struct Case {
  // Becomes the last part of the test's name in GoogleTest, which accepts letters, digits and
  // underscores there and requires names to be unique within the suite.
  const char* name;
  // The command line after the program's name, one element for each argument, with no shell in
  // between: " Shift_JIS\t" arrives with its white space. File names are relative to the case's
  // folder.
  std::vector<std::string> arguments;
  std::string input;  // standard input
  // In these rows 0 stands for success, also when characters were replaced or left out with a
  // message; 1 for an input or output that failed or a charset left undecided; 2 for bad usage.
  // One failing file among several is enough for 1, even if the others were converted.
  int status;
  // Standard output, byte for byte, except that "<help>" asks just for the start of the help text.
  // With several inputs it is their results in order: five inputs of which two fail, in
  // AFailingInputAmongOthers, leave three texts.
  std::string out;
  // Standard error, compared whole, so an empty string demands that nothing was reported. Counts
  // in it follow from the input: in UnmappableTransliterated é, ß, Æ, the dash and the fi ligature
  // have a spelling in other characters, five transliterated, while the Hangul syllable becomes a
  // question mark, one replaced. The first of them is é, the fourth character of the line, hence
  // column 4.
  std::string err;
  // A file the case writes (or must leave as it was), and its bytes.
  std::string file = {};
  // Looked at only if the row names a file. "<missing>" is what BytesOrMissing gives for a file
  // that does not exist, so a row can also demand that no output was created, as
  // UnknownCharsetInPositionalForm does.
  std::string file_bytes = {};
  // The way the input reaches standard input, a pipe unless the row says otherwise. A row that
  // sets it has to fill the two fields before it, with empty strings if no file is to be checked.
  // The same bytes are given both ways in StandardInputToStandardOutput and
  // StandardInputFromAFile, and both expect the same result.
  Feed feed = Feed::kPipe;
};

// Makes a failed comparison readable where the bytes are no valid text in a terminal. Every byte
// takes exactly three characters, so two strings have the same dump just when they are equal, and
// "\xE9\n" gives "E9 0A " with a space at the end.
std::string Hex(const std::string& bytes) {
  std::string shown;
  // Two digits, the space and the terminating NUL.
  char cell[4];
  // Through unsigned char because plain char may be signed: E9 would then be widened to FFFFFFE9
  // and cut to "FFF" by the size of the cell.
  for (const unsigned char c : bytes) {
    std::snprintf(cell, sizeof cell, "%02X ", c);
    shown += cell;
  }
  return shown;
}

// Every row runs by itself in a fresh folder, so their order does not matter. The place of the
// table does: its strings are built at start-up from the constants above, in order of definition,
// and a constant moved below it would be used before it is constructed. The rows hold two
// conventions for byte-order marks. The positional form writes one for utf-8 and unicode, while
// the form with -f and -t writes one for utf-16 without a byte order in its name, or for a Unicode
// output when --bom asks for it.
const Case kCases[] = {
    // The original form, as scripts and the benchmark use it.
    {"PositionalForm",
     {"utf-8", "utf8.txt", "shift_jis", "out.txt"},
     "",
     0,
     "",
     "",
     "out.txt",
     kShiftJis},
    {"PositionalFormKeepsTheBom",
     {"shift_jis", "sjis.txt", "utf-8", "out.txt"},
     "",
     0,
     "",
     "",
     "out.txt",
     kUtf8Bom + kUtf8},
    {"PositionalFormReadsUtf16Be",
     {"unicodeFFFE", "be.txt", "unicode", "out.txt"},
     "",
     0,
     "",
     "",
     "out.txt",
     kUtf16LeBom + kUtf16Le},
    {"PositionalFormWithDashes",
     {"euc-jp", "-", "iso-2022-jp", "-"},
     kEucJp,
     0,
     kIso2022Jp,
     ""},
    // The iconv-like form.
    {"FileToStandardOutput",
     {"-f", "utf8", "-t", "SJIS", "utf8.txt"},
     "",
     0,
     kShiftJis,
     ""},
    // eucJP-ms by each of its names, its IBM extensions detected.
    {"EucJpMsReadsIbmExtensions",
     {"-f", "eucJP-ms", "-t", "utf-8", "ms.txt"},
     "",
     0,
     "\xE9\xAB\x99\xEF\xA8\x91\xE3\x81\x95\xE3\x82\x93\n",
     ""},
    {"EucJpMsWritesIbmExtensions",
     {"-f", "utf-8", "-t", "euc-jp-ms"},
     "\xE9\xAB\x99\xEF\xA8\x91\xE3\x81\x95\xE3\x82\x93\n",
     0,
     "\x8F\xF4\xFB\x8F\xF4\xBD\xA4\xB5\xA4\xF3\n",
     ""},
    {"DetectEucJpMs",
     {"--detect", "ms.txt", "ms-late.txt", "euc.txt"},
     "",
     0,
     "ms.txt: eucjp-ms (LF)\nms-late.txt: eucjp-ms (LF)\n"
     "euc.txt: euc-jp (LF)\n",
     ""},
    // And refused where even eucJP-ms does not read what follows.
    {"DetectEucJpMsFailingLater",
     {"--detect", "ms-late-bad.txt"},
     "",
     1,
     "ms-late-bad.txt: undecided (no charset reads it)\n",
     ""},
    {"StandardInputToStandardOutput",
     {"-f", "EUC-JP", "-t", "utf-8"},
     kEucJp,
     0,
     kUtf8,
     ""},
    {"StandardInputFromAFile",
     {"-f", "EUC-JP", "-t", "utf-8"},
     kEucJp,
     0,
     kUtf8,
     "",
     "",
     "",
     Feed::kFile},
    {"DashesForBoth",
     {"-f", "jis", "-t", "cp932", "-o", "-", "-"},
     kIso2022Jp,
     0,
     kShiftJis,
     ""},
    {"OutputFile",
     {"-f", "cp932", "-t", "UTF-16LE", "-o", "out.txt", "sjis.txt"},
     "",
     0,
     "",
     "",
     "out.txt",
     kUtf16Le},
    {"LongOptionsWithValues",
     {"--from-code=Windows-31J", "--to-code=utf-16be", "--output=out.txt",
      "sjis.txt"},
     "",
     0,
     "",
     "",
     "out.txt",
     kUtf16Be},
    {"ValueJoinedToShortOption",
     {"-fsjis", "-teuc-jp", "sjis.txt"},
     "",
     0,
     kEucJp,
     ""},
    {"NameCaseAndWhiteSpaceIgnored",
     {"-f", " Shift_JIS\t", "-t", "UTF8", "--no-bom", "sjis.txt"},
     "",
     0,
     kUtf8,
     ""},
    {"EncodingStandardLabel",
     {"-f", "csunicode", "-t", "x-euc-jp", "le.txt"},
     "",
     0,
     kEucJp,
     ""},
    {"Utf16IsLittleEndian",
     {"-f", "utf-8", "-t", "utf-16", "utf8.txt"},
     "",
     0,
     kUtf16LeBom + kUtf16Le,
     ""},
    // Byte-order marks.
    {"NoBomUtf8",
     {"-f", "sjis", "-t", "utf-8", "--no-bom", "sjis.txt"},
     "",
     0,
     kUtf8,
     ""},
    {"NoBomUtf16Le",
     {"--no-bom", "-f", "sjis", "-t", "utf-16le", "sjis.txt"},
     "",
     0,
     kUtf16Le,
     ""},
    {"NoBomUtf16BeToAFile",
     {"--no-bom", "-f", "sjis", "-t", "utf-16be", "-o", "out.txt", "sjis.txt"},
     "",
     0,
     "",
     "",
     "out.txt",
     kUtf16Be},
    // As iconv and uconv write them: a byte-order mark only for the name
    // that says no byte order, or when asked.
    {"BomWhenAsked",
     {"-f", "sjis", "-t", "utf-8", "--bom", "sjis.txt"},
     "",
     0,
     kUtf8Bom + kUtf8,
     ""},
    {"NoBomForUcs2",
     {"-f", "sjis", "-t", "ucs-2", "sjis.txt"},
     "",
     0,
     kUtf16Le,
     ""},
    {"NoBomForUnicodeFffe",
     {"-f", "sjis", "-t", "unicodeFFFE", "sjis.txt"},
     "",
     0,
     kUtf16Be,
     ""},
    {"BomForUtf16WithoutDash",
     {"-f", "sjis", "-t", "UTF16", "sjis.txt"},
     "",
     0,
     kUtf16LeBom + kUtf16Le,
     ""},
    {"NoBomAskedForUtf16",
     {"-f", "sjis", "-t", "utf-16", "--no-bom", "sjis.txt"},
     "",
     0,
     kUtf16Le,
     ""},
    {"Utf16InputBigEndianByItsBom",
     {"-f", "utf-16", "-t", "sjis", "be-bom.txt"},
     "",
     0,
     kShiftJis,
     ""},
    {"Utf16InputLittleEndianByItsBom",
     {"-f", "UTF-16", "-t", "sjis", "le-bom.txt"},
     "",
     0,
     kShiftJis,
     ""},
    {"Utf16InputLittleEndianWithoutBom",
     {"-f", "utf16", "-t", "sjis", "le.txt"},
     "",
     0,
     kShiftJis,
     ""},
    {"Utf16InputBomFromAPipe",
     {"-f", "utf-16", "-t", "sjis"},
     kUtf16BeBom + kUtf16Be,
     0,
     kShiftJis,
     ""},
    // A name with a byte order keeps it, whatever the first bytes say.
    {"Utf16LeInputKeepsItsOrder",
     {"-f", "utf-16le", "-t", "utf-16le", "be-bom.txt"},
     "",
     0,
     kUtf16BeBom + kUtf16Be,
     ""},
    {"LastBomOptionWins",
     {"--bom", "--no-bom", "-f", "sjis", "-t", "utf8", "sjis.txt"},
     "",
     0,
     kUtf8,
     ""},
    {"NoBomChangesNothingInShiftJis",
     {"--no-bom", "-f", "utf-8", "-t", "sjis", "utf8.txt"},
     "",
     0,
     kShiftJis,
     ""},
    {"EmptyInputGivesEmptyOutput",
     {"-f", "sjis", "-t", "utf-8", "empty.txt"},
     "",
     0,
     "",
     ""},
    {"EmptyInputWithBomGetsOnlyTheBom",
     {"-f", "sjis", "-t", "utf-8", "--bom", "empty.txt"},
     "",
     0,
     kUtf8Bom,
     ""},
    {"EmptyInputWithoutBomIsEmpty",
     {"-f", "sjis", "-t", "utf-8", "--no-bom", "-o", "out.txt", "empty.txt"},
     "",
     0,
     "",
     "",
     "out.txt",
     ""},
    {"InputBomIsSkipped",
     {"-f", "utf-16le", "-t", "sjis", "le-bom.txt"},
     "",
     0,
     kShiftJis,
     ""},
    // Detection.
    {"AutoFromShiftJis",
     {"-f", "auto", "-t", "utf-8", "--no-bom"},
     kShiftJis,
     0,
     kUtf8,
     ""},
    {"AutoFromEucJp",
     {"-f", "auto", "-t", "utf-8", "--no-bom"},
     kEucJp,
     0,
     kUtf8,
     ""},
    {"AutoFromIso2022Jp",
     {"-f", "AUTO", "-t", "utf-8", "--no-bom"},
     kIso2022Jp,
     0,
     kUtf8,
     ""},
    {"AutoFromUtf16LeWithoutBom",
     {"-f", "auto", "-t", "sjis"},
     kUtf16Le,
     0,
     kShiftJis,
     ""},
    {"AutoFromUtf16BeWithoutBom",
     {"-f", "auto", "-t", "sjis"},
     kUtf16Be,
     0,
     kShiftJis,
     ""},
    {"AutoFromUtf8",
     {"-f", "auto", "-t", "euc-jp", "utf8.txt"},
     "",
     0,
     kEucJp,
     ""},
    {"AutoFromAFileOnStandardInput",
     {"-f", "auto", "-t", "euc-jp"},
     kShiftJis,
     0,
     kEucJp,
     "",
     "",
     "",
     Feed::kFile},
    {"AutoUndecidedWritesNothing",
     {"-f", "auto", "-t", "utf-8", "-o", "kept.txt", "ambiguous.txt"},
     "",
     1,
     "",
     "textconv: ambiguous.txt: cannot tell the charset (candidates: "
     "cp932, euc-jp); name it with -f\n",
     "kept.txt",
     "earlier\n"},
    {"DetectEachSample",
     {"--detect", "sjis.txt", "euc.txt", "jis.txt", "utf8.txt", "le.txt",
      "be.txt", "le-bom.txt"},
     "",
     0,
     "sjis.txt: cp932 (LF)\neuc.txt: euc-jp (LF)\n"
     "jis.txt: iso-2022-jp (LF)\nutf8.txt: utf-8 (LF)\nle.txt: utf-16le (LF)\n"
     "be.txt: utf-16be (LF)\nle-bom.txt: utf-16 (LF)\n",
     ""},
    {"DetectAsciiAndEmptyAsUtf8",
     {"--guess", "ascii.txt", "empty.txt"},
     "",
     0,
     "ascii.txt: utf-8 (LF)\nempty.txt: utf-8\n",
     ""},
    {"DetectStandardInput",
     {"--detect", "-"},
     kEucJp,
     0,
     "(standard input): euc-jp (LF)\n",
     ""},
    {"DetectWithoutFilesReadsStandardInput",
     {"--detect"},
     kShiftJis,
     0,
     "(standard input): cp932 (LF)\n",
     ""},
    {"DetectLineEnds",
     {"--detect", "crlf.txt", "cr.txt", "mixed.txt", "no-eol.txt",
      "le-crlf.txt", "split-crlf.txt"},
     "",
     0,
     "crlf.txt: utf-8 (CRLF)\ncr.txt: utf-8 (CR)\nmixed.txt: utf-8 (mixed)\n"
     "no-eol.txt: utf-8\nle-crlf.txt: utf-16le (CRLF)\n"
     "split-crlf.txt: utf-8 (CRLF)\n",
     ""},
    // Halfwidth katakana alone read as kanji in the other charset: never
    // named as that one.
    // EUC-JP kana vouch for their reading: "です" is not taken for
    // halfwidth katakana.
    {"DetectHalfwidthKatakana",
     {"--detect", "hw-euc.txt", "hw-sjis.txt", "hw-euc-and-kana.txt",
      "euc-kana.txt"},
     "",
     1,
     "hw-euc.txt: undecided (candidates: cp932, euc-jp)\n"
     "hw-sjis.txt: undecided (candidates: euc-jp, cp932)\n"
     "hw-euc-and-kana.txt: euc-jp (LF)\n"
     "euc-kana.txt: euc-jp (LF)\n",
     ""},
    {"DetectUndecidedNamesCandidates",
     {"--detect", "ambiguous.txt", "latin.txt", "noise.bin", "sjis.txt"},
     "",
     1,
     "ambiguous.txt: undecided (candidates: cp932, euc-jp)\n"
     "latin.txt: utf-8 (LF)\n"
     "noise.bin: undecided (no charset reads it)\n"
     "sjis.txt: cp932 (LF)\n",
     ""},
    {"DetectGoesOnAfterAMissingFile",
     {"--detect", "nosuch.txt", "euc.txt"},
     "",
     1,
     "euc.txt: euc-jp (LF)\n",
     "textconv: nosuch.txt: cannot open: No such file or directory\n"},
    // Help, version, list.
    {"Version", {"--version"}, "", 0, "textconv " BUILD_VERSION "\n", ""},
    {"HelpWinsOverTheRest", {"-f", "nonsense", "--help"}, "", 0, "<help>", ""},
    // Bad usage: exit 2, nothing converted.
    {"NoArguments", {}, "", 2, "", "textconv: no charsets given\n" + kTryHelp},
    {"UnknownOption",
     {"--frobnicate"},
     "",
     2,
     "",
     "textconv: unknown option --frobnicate\n" + kTryHelp},
    {"OptionWithoutValue",
     {"-t", "utf-8", "-f"},
     "",
     2,
     "",
     "textconv: option -f needs a value\n" + kTryHelp},
    {"NoOutputCharset",
     {"-f", "sjis", "sjis.txt"},
     "",
     2,
     "",
     "textconv: no output charset given (-t)\n" + kTryHelp},
    {"ThreeOperands",
     {"utf-8", "utf8.txt", "sjis"},
     "",
     2,
     "",
     "textconv: no input charset given (-f)\n" + kTryHelp},
    // Joined into one -o file, as iconv joins them; still all or nothing,
    // with one byte-order mark at its start.
    {"OutputFileForTwoInputs",
     {"-f", "sjis", "-t", "utf-16", "-o", "out.txt", "sjis.txt", "sjis.txt"},
     "",
     0,
     "",
     "",
     "out.txt",
     kUtf16LeBom + kUtf16Le + kUtf16Le},
    {"OutputFileLeftWhenOneInputFails",
     {"-f", "utf-8", "-t", "sjis", "-o", "kept.txt", "utf8.txt", "euc.txt",
      "utf8.txt"},
     "",
     1,
     "",
     "textconv: euc.txt: cannot read as utf-8: malformed input at byte offset "
     "0 (bytes C6 FC CB DC)\n",
     "kept.txt",
     "earlier\n"},
    {"InPlaceWithOutputFile",
     {"-f", "sjis", "-t", "utf8", "--in-place", "-o", "out.txt", "sjis.txt"},
     "",
     2,
     "",
     "textconv: --in-place and -o exclude each other\n" + kTryHelp},
    {"InPlaceWithoutFiles",
     {"-f", "sjis", "-t", "utf8", "--overwrite"},
     "",
     2,
     "",
     "textconv: --overwrite needs at least one file\n" + kTryHelp},
    {"InPlaceStandardInput",
     {"-f", "sjis", "-t", "utf8", "--in-place", "sjis.txt", "-"},
     "",
     2,
     "",
     "textconv: --in-place cannot replace standard input\n" + kTryHelp,
     "sjis.txt",
     kShiftJis},
    {"BadLineEnd",
     {"-f", "sjis", "-t", "utf8", "--eol=dos", "sjis.txt"},
     "",
     2,
     "",
     "textconv: --eol takes lf, crlf or keep, not \"dos\"\n" + kTryHelp},
    {"BadUnmappable",
     {"-f", "sjis", "-t", "utf8", "--unmappable", "drop", "sjis.txt"},
     "",
     2,
     "",
     "textconv: --unmappable takes fail, skip, replace, html or translit, not "
     "\"drop\"\n" +
         kTryHelp},
    {"BadMalformed",
     {"-f", "sjis", "-t", "utf8", "--malformed=html", "sjis.txt"},
     "",
     2,
     "",
     "textconv: --malformed takes fail, skip or replace, not \"html\"\n" +
         kTryHelp},
    {"ReplacementOfTwoCharacters",
     {"-f", "sjis", "-t", "utf8", "--unmappable=replace", "--replacement=ab",
      "sjis.txt"},
     "",
     2,
     "",
     "textconv: --replacement takes one character (or U+HHHH), not \"ab\"\n" +
         kTryHelp},
    {"ReplacementWithoutReplacing",
     {"-f", "sjis", "-t", "utf8", "-c", "--replacement=U+3013", "sjis.txt"},
     "",
     2,
     "",
     "textconv: --replacement needs --unmappable=replace or "
     "--malformed=replace\n" +
         kTryHelp},
    {"UnknownCharset",
     {"-f", "klingon", "-t", "utf-8", "utf8.txt"},
     "",
     2,
     "",
     "textconv: unknown charset \"klingon\"; known are euc-jp, eucjp-ms, "
     "iso-2022-jp, shift_jis, unicodeFFFE, unicode, utf-8 and their other "
     "names (textconv --list), and auto for the input\n" +
         kTryHelp},
    {"UnknownCharsetInPositionalForm",
     {"latin1", "utf8.txt", "utf-8", "out.txt"},
     "",
     2,
     "",
     "textconv: unknown charset \"latin1\"; known are euc-jp, eucjp-ms, "
     "iso-2022-jp, shift_jis, unicodeFFFE, unicode, utf-8 and their other "
     "names (textconv --list), and auto for the input\n" +
         kTryHelp,
     "out.txt",
     "<missing>"},
    {"RefusedVariantName",
     {"-f", "CP51932", "-t", "utf-8", "euc.txt"},
     "",
     2,
     "",
     "textconv: charset \"CP51932\" is not accepted: textconv does not hold "
     "Windows' mapping of it exactly (textconv --list); name euc-jp for a file "
     "without codes of its own\n" +
         kTryHelp},
    {"RefusedVariantNameAsOutput",
     {"-f", "utf-8", "-t", "CP50221", "utf8.txt"},
     "",
     2,
     "",
     "textconv: charset \"CP50221\" is not accepted: textconv does not hold "
     "Windows' mapping of it exactly (textconv --list); name iso-2022-jp for a "
     "file without codes of its own\n" +
         kTryHelp},
    {"AutoIsNoOutputCharset",
     {"-f", "utf-8", "-t", "auto", "utf8.txt"},
     "",
     2,
     "",
     "textconv: auto names no output charset\n" + kTryHelp},
    // Many files, each in turn to the output; one that fails is reported
    // and the rest go on.
    {"TwoInputs",
     {"-f", "sjis", "-t", "utf8", "sjis.txt", "sjis.txt"},
     "",
     0,
     kUtf8 + kUtf8,
     ""},
    {"AFailingInputAmongOthers",
     {"-f", "utf-8", "-t", "sjis", "utf8.txt", "euc.txt", "nosuch.txt", "-",
      "utf8.txt"},
     kUtf8,
     1,
     kShiftJis + kShiftJis + kShiftJis,
     "textconv: euc.txt: cannot read as utf-8: malformed input at byte offset "
     "0 (bytes C6 FC CB DC)\n"
     "textconv: nosuch.txt: cannot open: No such file or directory\n"},
    // Line ends.
    {"LineEndsToLf",
     {"-f", "utf-8", "-t", "utf-8", "--eol=lf", "all-ends.txt"},
     "",
     0,
     "a\nb\nc\nd",
     ""},
    {"LineEndsToCrLfAsNkfSaysIt",
     {"-f", "utf-8", "-t", "utf-8", "-Lw", "all-ends.txt"},
     "",
     0,
     "a\r\nb\r\nc\r\nd",
     ""},
    {"LineEndsKept",
     {"-f", "utf-8", "-t", "utf-8", "-Lu", "--eol", "keep", "all-ends.txt"},
     "",
     0,
     "a\r\nb\rc\nd",
     ""},
    {"PositionsAreTheInputsWhateverTheLineEnds",
     {"-f", "utf-8", "-t", "sjis", "--eol=crlf", "accent.txt"},
     "",
     1,
     "",
     "textconv: accent.txt: cannot write U+00E9 \"\xC3\xA9\" in shift_jis: the "
     "character at line 2, column 2 has no code in this charset\n"},
    // What cannot be converted: left out, replaced or escaped, and said.
    {"UnmappableReplaced",
     {"-f", "utf-8", "-t", "sjis", "--unmappable=replace", "accent.txt"},
     "",
     0,
     "x\ny?\n",
     "textconv: accent.txt: 1 character replaced, U+00E9 at line 2, column "
     "2\n"},
    {"UnmappableTransliterated",
     {"-f", "utf-8", "-t", "sjis", "--unmappable=translit", "-"},
     "Caf\u00E9 \u00DF \u00C6 \u2013 \uFB01 \uD55C\n",
     0,
     "Cafe ss AE - fi ?\n",
     "textconv: (standard input): 5 characters transliterated and 1 "
     "replaced, the first U+00E9 at line 1, column 4\n"},
    {"IconvTranslitSuffix",
     {"-f", "utf-8", "-t", "Shift_JIS//TRANSLIT", "accent.txt"},
     "",
     0,
     "x\nye\n",
     "textconv: accent.txt: 1 character transliterated, U+00E9 at line 2, "
     "column 2\n"},
    {"IconvIgnoreSuffix",
     {"-f", "utf-8", "-t", "sjis//ignore", "accent.txt"},
     "",
     0,
     "x\ny\n",
     "textconv: accent.txt: 1 character left out, U+00E9 at line 2, column "
     "2\n"},
    {"EncodedWordsLeftCounted",
     {"-f", "utf-8", "-t", "utf-8", "-m", "-"},
     "=?UTF-8?B?!?= =?UTF-8?Q?a?=\n",
     0,
     "=?UTF-8?B?!?= a\n",
     "textconv: (standard input): 1 encoded word left as it stood (malformed, "
     "or in a charset not read)\n"},
    {"NfcComposesForShiftJis",
     {"-f", "utf-8-mac", "-t", "sjis", "-"},
     "\u304B\u3099",
     0,
     "\x82\xAA",
     ""},
    {"CombiningMarkNamesNfc",
     {"-f", "utf-8", "-t", "sjis", "-"},
     "\u304B\u3099",
     1,
     "",
     "textconv: (standard input): cannot write U+3099 \"\xE3\x82\x99\" in "
     "shift_jis: the character at line 1, column 2 has no code in this "
     "charset; it is a combining mark, which --nfc composes with the "
     "character before it\n"},
    {"UnmappableLeftOut",
     {"-f", "utf-8", "-t", "sjis", "--unmappable=skip", "accent.txt"},
     "",
     0,
     "x\ny\n",
     "textconv: accent.txt: 1 character left out, U+00E9 at line 2, column "
     "2\n"},
    {"UnmappableEscaped",
     {"-f", "utf-8", "-t", "sjis", "--unmappable", "html", "accents.txt"},
     "",
     0,
     "caf&#233; &#233;t&#233;\n",
     "textconv: accents.txt: 3 characters escaped, the first U+00E9 at line 1, "
     "column 4\n"},
    {"UnmappableReplacedByTheCharacterGiven",
     {"-f", "utf-8", "-t", "sjis", "--unmappable=replace",
      "--replacement=U+3013", "accent.txt"},
     "",
     0,
     "x\ny\x81\xAC\n",
     "textconv: accent.txt: 1 character replaced, U+00E9 at line 2, column "
     "2\n"},
    {"MalformedReplacedByUFFFD",
     {"-f", "utf-8", "-t", "utf-8", "--malformed=replace", "-"},
     "ok\xFF\n",
     0,
     "ok\xEF\xBF\xBD\n",
     "textconv: (standard input): 1 malformed sequence replaced, at byte "
     "offset "
     "2\n"},
    // A C1 control is a character of eucJP-ms: a lead byte before one is
    // replaced alone.
    {"EucJpMsMalformedLeadBeforeAC1Control",
     {"-f", "eucjp-ms", "-t", "utf-8", "--malformed=replace", "-"},
     "\x8E\x80"
     "a\x8F\xA2\x85",
     0,
     "\xEF\xBF\xBD\xC2\x80"
     "a\xEF\xBF\xBD\xC2\x85",
     "textconv: (standard input): 2 malformed sequences replaced, the first at "
     "byte offset 0\n"},
    {"MalformedReplacedWhereTheTargetLacksUFFFD",
     {"-f", "utf-8", "-t", "sjis", "--malformed=replace", "-"},
     "ok\xFF\n",
     0,
     "ok?\n",
     "textconv: (standard input): 1 malformed sequence replaced, at byte "
     "offset "
     "2\n"},
    {"IconvCSkipsBoth",
     {"-f", "utf-8", "-t", "sjis", "-c", "-"},
     "caf\xC3\xA9\xFF\n",
     0,
     "caf\n",
     "textconv: (standard input): 1 character left out and 1 malformed "
     "sequence left out, the first U+00E9 at line 1, column 4\n"},
    // Conversions that fail: exit 1, the file named, nothing written.
    {"MissingInput",
     {"-f", "sjis", "-t", "utf-8", "nosuch.txt"},
     "",
     1,
     "",
     "textconv: nosuch.txt: cannot open: No such file or directory\n"},
    {"MalformedInput",
     {"-f", "utf-8", "-t", "sjis", "-o", "kept.txt", "euc.txt"},
     "",
     1,
     "",
     "textconv: euc.txt: cannot read as utf-8: malformed input at byte offset "
     "0 (bytes C6 FC CB DC)\n",
     "kept.txt",
     "earlier\n"},
    {"MalformedStandardInput",
     {"-f", "utf-8", "-t", "sjis"},
     "ok\xFF",
     1,
     "",
     "textconv: (standard input): cannot read as utf-8: malformed input at "
     "byte offset 2 (bytes FF)\n"},
    {"UnrepresentableCharacter",
     {"-f", "utf-8", "-t", "sjis", "-o", "kept.txt", "accent.txt"},
     "",
     1,
     "",
     "textconv: accent.txt: cannot write U+00E9 \"\xC3\xA9\" in shift_jis: the "
     "character at line 2, column 2 has no code in this charset\n",
     "kept.txt",
     "earlier\n"},
    {"OutputFolderMissing",
     {"-f", "utf-8", "-t", "sjis", "-o", "nodir/out.txt", "utf8.txt"},
     "",
     1,
     "",
     "textconv: nodir/out.txt: cannot write: No such file or directory\n"},
    // File names of any bytes.
    {"NameThatIsNotUtf8",
     {"-f", "utf-8", "-t", "sjis", kLatin1Name},
     "",
     0,
     kShiftJis,
     ""},
    {"NameThatIsNotUtf8AsOutput",
     {"utf-8", "utf8.txt", "euc-jp", "out-" + kLatin1Name},
     "",
     0,
     "",
     "",
     "out-" + kLatin1Name,
     kEucJp},
    {"MissingNameShownReadably",
     {"-f", "utf-8", "-t", "sjis", "no-" + kLatin1Name},
     "",
     1,
     "",
     "textconv: 'no-caf'$'\\351''.txt': cannot open: No such file or "
     "directory\n"},
    // Quoted as coreutils quotes it, so that it can be pasted into a shell.
    {"NameWithASpaceQuoted",
     {"-f", "utf-8", "-t", "sjis", "no such.txt"},
     "",
     1,
     "",
     "textconv: 'no such.txt': cannot open: No such file or directory\n"},
    {"DetectPrintsNamesAsGiven",
     {"--detect", kLatin1Name},
     "",
     0,
     kLatin1Name + ": utf-8 (LF)\n",
     ""},
    {"NameStartingWithADash",
     {"-f", "utf-8", "-t", "sjis", "--", "-dash.txt"},
     "",
     0,
     kShiftJis,
     ""},
};

// Test listings show the case's name, not its bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Adds nothing to the base class: what a test needs comes from its row and from the folder it
// makes, so no state passes between rows.
class InvocationTest : public testing::TestWithParam<Case> {};

// Runs one row: lays the samples, starts the program in that folder and compares status, both
// outputs and, if the row names one, a file. The checks are EXPECTs, so one failing run shows
// every difference at once, for instance a wrong status together with the message that explains
// it.
TEST_P(InvocationTest, GivesTheExpectedBytesMessagesAndStatus) {
  const Case& c = GetParam();
  TempDir dir;
  LaySamples(dir);
  // The samples have to be there first, as the arguments name them. The folder is removed when dir
  // goes out of scope, so the file check further down has to stay within this test.
  const auto outcome = RunTextconv(c.arguments, dir.path(), c.input, c.feed);
  EXPECT_EQ(outcome.status, c.status);
  // Only the beginning of the help is held here, so its wording can change without this row.
  // Status and standard error are still compared exactly, which makes sure that the unknown
  // charset before --help is not reported.
  if (c.out == "<help>") {
    EXPECT_TRUE(outcome.out.starts_with("Usage: textconv")) << outcome.out;
  } else {
    // The dumps are compared and the plain text is added to the failure, so both the differing
    // byte and the readable output are shown.
    EXPECT_EQ(Hex(outcome.out), Hex(c.out)) << outcome.out;
  }
  EXPECT_EQ(outcome.err, c.err);
  // An empty name means the row expects nothing of any file. It does not check that no file was
  // written; a row that must prove this names the file and expects "<missing>".
  if (!c.file.empty()) {
    EXPECT_EQ(Hex(BytesOrMissing(dir.path() / c.file)), Hex(c.file_bytes));
  }
}

// The function gives each test its row's name; by default GoogleTest would number them, and
// inserting a row would rename those after it. The row UnknownOption can be run alone through a
// filter on its name.
INSTANTIATE_TEST_SUITE_P(Textconv, InvocationTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.name);
                         });

// A failed conversion leaves no temporary file beside the output.
TEST(TextconvFailure, LeavesNoTemporaryFile) {
  // Compares the number of entries in the folder before and after a conversion that fails, so the
  // test needs no knowledge of how a temporary file would be called.
  TempDir dir;
  LaySamples(dir);
  // Counts every entry but "." and "..", names that start with a dot included. The empty braces
  // are the end iterator.
  const auto before =
      std::distance(std::filesystem::directory_iterator(dir.path()), {});
  // The é in accent.txt has no code in Shift_JIS, and it comes after "x\ny", so the input is
  // opened and starts with text that can be converted before the failure. new.txt does not exist
  // beforehand.
  const auto outcome = RunTextconv(
      {"-f", "utf-8", "-t", "sjis", "-o", "new.txt", "accent.txt"}, dir.path());
  // Makes sure that the conversion did fail; a successful one would leave new.txt and say nothing
  // about cleaning up.
  EXPECT_EQ(outcome.status, 1);
  // The same count rules out two things: a temporary file left behind, and new.txt itself, whole
  // or in part.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}),
            before);
}

// The list names every encoding with the names a user is likely to type.
TEST(TextconvList, NamesEachEncodingWithItsLabels) {
  // No samples are laid, since the list depends on no file.
  TempDir dir;
  const auto outcome = RunTextconv({"--list"}, dir.path());
  EXPECT_EQ(outcome.status, 0);
  // Each entry is matched from the start of a line, and the line feed put before the output lets
  // the first line match as well. Six entries end in a space, so the last name shown is complete
  // and further names may follow it. The one for eucJP-ms ends in a line feed, so there a name
  // added after eucjpms fails the test.
  for (const char* line :
       {"EUC-JP       euc-jp cseucpkdfmtjapanese x-euc-jp ",
        "ISO-2022-JP  iso-2022-jp csiso2022jp ",
        "Shift_JIS    shift_jis csshiftjis ms932 ms_kanji shift-jis sjis "
        "windows-31j x-sjis cp932 ",
        "UTF-16BE     unicodeFFFE utf-16be ",
        "UTF-16LE     unicode csunicode iso-10646-ucs-2 ucs-2 unicodefeff "
        "utf-16 utf-16le ",
        "UTF-8        utf-8 unicode-1-1-utf-8 unicode11utf8 unicode20utf8 utf8 "
        "x-unicode20utf8 ",
        "eucJP-ms     eucjp-ms euc-jp-ms eucjpms\n"})
    EXPECT_NE(("\n" + outcome.out).find(std::string("\n") + line),
              std::string::npos)
        << line;
  // The variants whose mappings are not held are named as refused, after
  // the charsets and nowhere among them.
  const std::string refused =
      "\n\nNot accepted, as their mappings are not held exactly:\n eucjp-win "
      "cp51932 cp50220 cp50221 cp50222\n";
  // Matched at the very end, so text added after the refused names fails the test. The two line
  // feeds at its start are the empty line that parts these names from the charsets.
  EXPECT_TRUE(outcome.out.ends_with(refused)) << outcome.out;
  // Everything up to the first empty line, which is the part that lists the charsets. If there
  // were no empty line, find would give npos and the whole output would be searched, refused names
  // included.
  const std::string accepted = outcome.out.substr(0, outcome.out.find("\n\n"));
  // "cp5022" is the common start of cp50220, cp50221 and cp50222, so one search covers the three.
  for (const char* name : {"eucjp-win", "cp51932", "cp5022"})
    EXPECT_EQ(accepted.find(name), std::string::npos) << name;
}

}  // namespace

namespace {

// A named pipe can be read only once, so -f auto keeps a copy to read in
// each charset and converts from that copy.
TEST(TextconvFifo, AutoReadsANamedPipe) {
  // The folder starts empty here, so that the count at the end has to find the pipe and nothing
  // else.
  TempDir dir;
  const auto fifo = dir.path() / "pipe";
  // An ASSERT, because the rest makes no sense without the pipe: WriteFileBytes would create a
  // regular file of that name and the test would pass without trying a pipe. It also comes before
  // the thread starts, where leaving the test early does no harm.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Writes from a second thread because opening a named pipe for writing blocks until someone
  // opens it for reading, and the reader is the program started next. In one thread the test would
  // wait for itself. The lambda holds fifo by reference, which is sound as the thread is joined
  // before fifo goes away.
  std::thread writer([&] { WriteFileBytes(fifo, kEucJp); });
  const auto outcome =
      RunTextconv({"-f", "auto", "-t", "sjis", "pipe"}, dir.path());
  // Joined before the checks. A return or an exception between the start of the thread and this
  // line would destroy a thread that can still be joined, which ends the whole test program, so no
  // ASSERT belongs in between.
  writer.join();
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(Hex(outcome.out), Hex(kShiftJis));
  // The one entry is the pipe itself: whatever copy the program made to read the input more than
  // once is not in this folder when it ends.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}),
            1);
}

}  // namespace

namespace {

// Detection reads the first 4 MiB. A CR LF cut where it stops, the CR in
// them and the LF beyond, is one CR LF, from a file or a pipe, in UTF-16 as
// in bytes; a CR that ends an input of just 4 MiB is a line end of its own.
TEST(TextconvDetect, ACrLfCutWhereDetectionStopsIsOneLineEnd) {
  // 4194304 bytes, the limit that the offsets below are built around. It has to follow the
  // program's own limit: with another value the CR and LF would no longer lie on both sides of it,
  // and the test would pass without testing the cut.
  constexpr std::size_t kRead = std::size_t{4} << 20;
  // "a\r\n" and kRead - 4 letters are kRead - 1 bytes, so the CR stands at offset 4194303, the
  // last byte read, and its LF at 4194304, the first one beyond. The CR LF near the start matters
  // as well: were the cut CR taken for a line end of its own, the answer would be "mixed" instead
  // of CRLF.
  const std::string cut = "a\r\n" + std::string(kRead - 4, 'a') + "\r\nb\r\n";
  std::string cut_le;
  // The same layout in units of two bytes. 3 + (kRead / 2 - 4) units come before the cut CR, which
  // so fills the last two bytes of the 4 MiB, and the LF starts right after them. The sum is a
  // std::string, so the loop does not meet the NUL that ends a literal. A zero byte after each
  // ASCII byte is its little-endian UTF-16 form.
  for (const char c : "a\r\n" + std::string(kRead / 2 - 4, 'a') + "\r\nb\r\n")
    cut_le += std::string{c, '\0'};
  TempDir dir;
  WriteFileBytes(dir.path() / "cut.txt", cut);
  WriteFileBytes(dir.path() / "cut-le.txt", cut_le);
  // The first 4194304 bytes of cut end with the CR and have no LF to follow. The input is then
  // just as long as what detection reads, so the program has to notice that nothing comes after
  // the CR.
  WriteFileBytes(dir.path() / "ends-in-cr.txt", cut.substr(0, kRead));

  const auto files = RunTextconv(
      {"--detect", "cut.txt", "cut-le.txt", "ends-in-cr.txt"}, dir.path());
  EXPECT_EQ(files.status, 0) << files.err;
  // The first two files have CR LF throughout and are reported as such although one pair is cut.
  // The third has a CR LF near its start and a lone CR at its end, two kinds of line end, hence
  // "mixed".
  EXPECT_EQ(files.out,
            "cut.txt: utf-8 (CRLF)\ncut-le.txt: utf-16le (CRLF)\n"
            "ends-in-cr.txt: utf-8 (mixed)\n");
  // The bytes of cut.txt again, now through standard input, where the LF beyond the limit has to
  // be taken from the stream instead of from a named file. The answer must be the same but for the
  // name shown.
  const auto piped = RunTextconv({"--detect"}, dir.path(), cut);
  EXPECT_EQ(piped.out, "(standard input): utf-8 (CRLF)\n") << piped.err;
}

}  // namespace
