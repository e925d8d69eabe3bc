// -f auto and --detect on the files users met: Western text left as it was,
// ASCII whose rest turns out to be another charset, lines of two charsets.
#include <gtest/gtest.h>

#include <string>

#include "run_textconv.h"

namespace {

using textconv_test::BytesOrMissing;
using textconv_test::RunTextconv;
using textconv_test::TempDir;
using textconv_test::WriteFileBytes;

// "日本語の" in Shift_JIS and in UTF-8.
const std::string kShiftJis = "\x93\xFA\x96\x7B\x8C\xEA\x82\xCC\n";
const std::string kUtf8 = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\n";

// Detection's prefix of ASCII, then `rest`.
std::string AfterAsciiPrefix(const std::string& rest) {
  std::string text;
  while (text.size() < (std::size_t{4} << 20))
    text += "plain ASCII text of a log, line after line\n";
  return text + rest;
}

TEST(AutoInPlace, LeavesAnUndecidedFileAsItWasAndDoesTheOthers) {
  TempDir dir;
  const std::string western = "Copyright \xA9 2024, don\x92t copy\n";
  WriteFileBytes(dir.path() / "notes.txt", western);
  WriteFileBytes(dir.path() / "sjis.txt", kShiftJis);
  WriteFileBytes(dir.path() / "ok.txt", "ok");
  const auto outcome = RunTextconv({"-f", "auto", "-t", "utf-8", "--in-place",
                                    "notes.txt", "sjis.txt", "ok.txt"},
                                   dir.path());
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err,
            "textconv: notes.txt: cannot tell the charset (no Japanese "
            "charset reads it as text)\n");
  EXPECT_EQ(BytesOrMissing(dir.path() / "notes.txt"), western);
  EXPECT_EQ(BytesOrMissing(dir.path() / "sjis.txt"), kUtf8);
  EXPECT_EQ(BytesOrMissing(dir.path() / "ok.txt"), "ok");
}

struct LateCase {
  const char* name;
  std::string rest;  // after the prefix and "more\n"
  std::string says;  // after the offset
};

const LateCase kLate[] = {
    {"ShiftJis", kShiftJis, " is not (bytes 93 FA), which reads as cp932"},
    {"Iso2022JpEscape", "\x1B$BF|K\\\x1B(B\n",
     " starts an ISO-2022-JP escape (bytes 1B 24 42), which reads as "
     "iso-2022-jp"},
};

void PrintTo(const LateCase& c, std::ostream* os) { *os << c.name; }

class AfterAsciiPrefixTest : public testing::TestWithParam<LateCase> {};

// Never converted as text: a regular output is left as it was, and the
// message says where and what the bytes suggest.
TEST_P(AfterAsciiPrefixTest, BytesOfAnotherCharsetFailTheFile) {
  TempDir dir;
  const std::string more = AfterAsciiPrefix("more\n");
  WriteFileBytes(dir.path() / "log.txt", more + GetParam().rest);
  WriteFileBytes(dir.path() / "out.txt", "earlier\n");
  const std::string message =
      "textconv: log.txt: cannot tell the charset: the first 4 MiB are "
      "ASCII, but byte offset " +
      std::to_string(more.size()) + GetParam().says + "; name it with -f\n";
  const auto to_file = RunTextconv(
      {"-f", "auto", "-t", "utf-8", "-o", "out.txt", "log.txt"}, dir.path());
  EXPECT_EQ(to_file.status, 1);
  EXPECT_EQ(to_file.err, message);
  EXPECT_EQ(BytesOrMissing(dir.path() / "out.txt"), "earlier\n");
  const auto to_pipe =
      RunTextconv({"-f", "auto", "-t", "utf-8", "log.txt"}, dir.path());
  EXPECT_EQ(to_pipe.status, 1);
  EXPECT_EQ(to_pipe.err, message);
  EXPECT_EQ(to_pipe.out.find('\x1B'), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Detection, AfterAsciiPrefixTest,
                         testing::ValuesIn(kLate),
                         [](const auto& info) { return info.param.name; });

// What passes the check reaches the conversion whole: escapes of a
// terminal, ESC at the ends of the pieces it is read in.
TEST(AfterAsciiPrefix, AsciiToTheEndIsConvertedWhole) {
  TempDir dir;
  std::string rest;
  while (rest.size() < (std::size_t{1} << 20))
    rest += "\x1B[31mred\x1B[0m and \x1B(plain)\n";
  const std::string text = AfterAsciiPrefix(rest) + "\x1B";
  WriteFileBytes(dir.path() / "log.txt", text);
  const auto outcome =
      RunTextconv({"-f", "auto", "-t", "utf-8", "log.txt"}, dir.path());
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_TRUE(outcome.out == text);
}

TEST(Detect, SaysWhyItIsUndecided) {
  TempDir dir;
  WriteFileBytes(dir.path() / "mixed.txt", kUtf8 + kShiftJis);
  WriteFileBytes(dir.path() / "western.txt",
                 "Fran\xE7"
                 "ais, don\x92t\n");
  WriteFileBytes(dir.path() / "binary", std::string("\xFF\xFE\xFD\0\x01", 5));
  const auto outcome = RunTextconv(
      {"--detect", "mixed.txt", "western.txt", "binary"}, dir.path());
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out,
            "mixed.txt: undecided (its lines mix utf-8 and cp932)\n"
            "western.txt: undecided (no Japanese charset reads it as text)\n"
            "binary: undecided (no charset reads it)\n");
}

}  // namespace
