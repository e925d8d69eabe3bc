// A character the target charset cannot hold fails SaveToFile with a message
// that lets the user find it: its code point, the character itself when it
// shows, the charset, and its line and column. Nothing is written: an
// earlier file stays as it was and no temporary file is left.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace textstream_test {
namespace {

struct UnrepresentableCase {
  std::u16string_view charset;
  std::u16string text;
  std::string code_point;  // "U+00E9"
  std::string shown;       // the character in UTF-8, empty when not printable
  std::size_t line;
  std::size_t column;
};

void PrintTo(const UnrepresentableCase& c, std::ostream* out) {
  *out << Utf8(c.charset) << " " << c.code_point << " at " << c.line << ":"
       << c.column;
}

// "ShiftJis_U00E9_AtLine2Column3".
std::string CaseName(const testing::TestParamInfo<UnrepresentableCase>& info) {
  const UnrepresentableCase& c = info.param;
  return NameInTests(c.charset) + "_U" + c.code_point.substr(2) + "_AtLine" +
         std::to_string(c.line) + "Column" + std::to_string(c.column);
}

class Unrepresentable : public testing::TestWithParam<UnrepresentableCase> {};

TEST_P(Unrepresentable, FailsNamingTheCharacterAndWritesNothing) {
  const UnrepresentableCase& c = GetParam();
  TempDir dir;
  const std::string earlier = "the earlier file\n";
  WriteFileBytes(dir / "out.txt", earlier);

  textstream::StreamPtr stream = OpenStream(c.charset);
  Require(stream->WriteText(c.text), "WriteText");
  const textstream::Status status = stream->SaveToFile(
      PathArg(dir / "out.txt"), textstream::adSaveCreateOverWrite);
  EXPECT_EQ(status.code(), textstream::StatusCode::kUnrepresentable);
  const std::string& message = status.message();
  EXPECT_TRUE(NamesCodePoint(message, c.code_point)) << message;
  if (!c.shown.empty()) {
    EXPECT_NE(message.find(c.shown), std::string::npos) << message;
  } else if (const char32_t code =
                 std::stoul(c.code_point.substr(2), nullptr, 16);
             !model::IsSurrogate(code)) {
    // An invisible or control character is named by its number only.
    const std::string raw = Utf8(FromCodePoints(std::u32string(1, code)));
    EXPECT_EQ(message.find(raw), std::string::npos) << message;
  }
  EXPECT_NE(message.find(Utf8(c.charset)), std::string::npos) << message;
  const std::string where =
      "line " + std::to_string(c.line) + ", column " + std::to_string(c.column);
  EXPECT_NE(message.find(where), std::string::npos)
      << message << "\nwanted: " << where;

  EXPECT_EQ(ReadFileBytes(dir / "out.txt"), earlier);
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"out.txt"});
  EXPECT_TRUE(WholeText(*stream) == c.text);

  // Nor is a new file created where there was none.
  EXPECT_EQ(stream
                ->SaveToFile(PathArg(dir / "new.txt"),
                             textstream::adSaveCreateOverWrite)
                .code(),
            textstream::StatusCode::kUnrepresentable);
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"out.txt"});
}

// A text longer than one encoding chunk, to fail after bytes went out.
std::u16string LongLineThen(std::u16string_view rest) {
  return std::u16string(200000, u'a') + u"\n" + std::u16string(rest);
}

// One line of 80,001 characters in 120,001 units: "a", then 40,000 times a
// pair and an "a", so that pairs fall across every place the columns are
// counted in parts.
std::u16string LongLineOfPairsThen(std::u16string_view rest) {
  std::u16string line = u"a";
  for (int i = 0; i < 40000; ++i) line += u"😀a";
  return line + std::u16string(rest);
}

INSTANTIATE_TEST_SUITE_P(
    Jis, Unrepresentable,
    testing::Values(
        UnrepresentableCase{kShiftJis, u"ab\ncdé", "U+00E9", "é", 2, 3},
        // JIS X 0212 has it, but only EUC-JP writes JIS X 0212.
        UnrepresentableCase{kShiftJis, u"丂", "U+4E02", "丂", 1, 1},
        UnrepresentableCase{kIso2022Jp, u"漢字丂", "U+4E02", "丂", 1, 3},
        // Private use characters are shown: the user may have a font for them.
        UnrepresentableCase{kShiftJis, u"\U0010FFFD", "U+10FFFD", "\U0010FFFD",
                            1, 1},
        UnrepresentableCase{kShiftJis, u"x\u00AD", "U+00AD", "", 1, 2},
        // A CR, an LF and a CR LF each end one line.
        UnrepresentableCase{kEucJp, u"あ\r\nい\r\n한", "U+D55C", "한", 3, 1},
        UnrepresentableCase{kShiftJis, u"ab\rcd\rxyzé", "U+00E9", "é", 3, 4},
        UnrepresentableCase{kShiftJis, u"a\n\r\rb\r\n\né", "U+00E9", "é", 6, 1},
        UnrepresentableCase{kEucJp, u"\u0080", "U+0080", "", 1, 1},
        UnrepresentableCase{kEucJp, u"x😀", "U+1F600", "😀", 1, 2},
        UnrepresentableCase{kEucJp, u"\uE000", "U+E000", "\uE000", 1, 1},
        UnrepresentableCase{kIso2022Jp, u"a\u000Eb", "U+000E", "", 1, 2},
        UnrepresentableCase{kShiftJis, LongLineThen(u"bé"), "U+00E9", "é", 2,
                            2}),
    CaseName);

INSTANTIATE_TEST_SUITE_P(
    Unicode, Unrepresentable,
    testing::Values(
        // Columns count code points: the pair before counts once.
        UnrepresentableCase{kUtf8, u"𠀋x\xD800y", "U+D800", "", 1, 3},
        UnrepresentableCase{kUtf16Le, u"a\xDC00", "U+DC00", "", 1, 2},
        UnrepresentableCase{kUtf16Be, u"\n\nab\xD83D", "U+D83D", "", 3, 3},
        UnrepresentableCase{kUtf8, LongLineThen(u"\xDFFF"), "U+DFFF", "", 2, 1},
        UnrepresentableCase{kUtf16Le, LongLineOfPairsThen(u"\xD800"), "U+D800",
                            "", 1, 80002}),
    CaseName);

}  // namespace
}  // namespace textstream_test
