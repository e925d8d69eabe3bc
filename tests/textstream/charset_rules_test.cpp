// The charset rules beyond the index tables: byte-order marks, the user
// defined area, JIS X 0212 in EUC-JP, the JIS-standard forms, ISO-2022-JP's
// escape sequences, and line ends kept as they are.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "charset_model/encode.h"
#include "charset_model/jis_codes.h"
#include "test_support.h"

namespace textstream_test {
namespace {

struct BytesAndText {
  std::u16string_view charset;
  std::string bytes;
  std::u16string text;
};

void PrintTo(const BytesAndText& c, std::ostream* out) {
  *out << Utf8(c.charset) << " [" << Hex(c.bytes) << "]";
}

// "Utf8_EF_BB_BF": the charset and the bytes.
std::string CaseName(const testing::TestParamInfo<BytesAndText>& info) {
  return NameInTests(info.param.charset) + "_" +
         BytesInTestName(info.param.bytes);
}

// Saving `text` writes exactly `bytes`.
class Writes : public testing::TestWithParam<BytesAndText> {};

TEST_P(Writes, ExactlyTheseBytes) {
  TempDir dir;
  const Encoded saved =
      EncodeWithStream(dir, GetParam().charset, GetParam().text);
  ASSERT_TRUE(saved.status.ok()) << saved.status.message();
  EXPECT_EQ(Hex(saved.bytes), Hex(GetParam().bytes));
}

INSTANTIATE_TEST_SUITE_P(
    ByteOrderMarks, Writes,
    testing::Values(
        BytesAndText{kUtf8, "\xEF\xBB\xBF", u""},
        BytesAndText{kUtf8,
                     "\xEF\xBB\xBF"
                     "a\xC3\xA9\xE3\x81\x82\xF0\x9F\x98\x80",
                     u"aéあ😀"},
        BytesAndText{kUtf16Le, "\xFF\xFE", u""},
        BytesAndText{kUtf16Le,
                     std::string("\xFF\xFE"
                                 "a\0\x42\x30\x3D\xD8\x00\xDE",
                                 10),
                     u"aあ😀"},
        BytesAndText{kUtf16Be, "\xFE\xFF", u""},
        BytesAndText{kUtf16Be,
                     std::string("\xFE\xFF\0a\x30\x42\xD8\x3D\xDE\x00", 10),
                     u"aあ😀"},
        // The legacy charsets have no mark; an empty text is an empty file.
        BytesAndText{kShiftJis, "", u""}, BytesAndText{kEucJp, "", u""},
        BytesAndText{kIso2022Jp, "", u""}),
    CaseName);

INSTANTIATE_TEST_SUITE_P(
    SingleByteForms, Writes,
    testing::Values(BytesAndText{kShiftJis, "\x80\x5C\x7E\xA1\xDF",
                                 u"\u0080¥‾｡ﾟ"},
                    BytesAndText{kEucJp, "\x5C\x7E\x8E\xA1\x8E\xDF", u"¥‾｡ﾟ"}),
    CaseName);

// The additions to the standard's encoders: Shift_JIS writes the user
// defined area it reads, EUC-JP writes JIS X 0212 characters.
INSTANTIATE_TEST_SUITE_P(
    Additions, Writes,
    testing::Values(BytesAndText{kShiftJis, "\xF0\x40\xF0\xFC\xF1\x40\xF9\xFC",
                                 u"\uE000\uE0BB\uE0BC\uE757"},
                    // ～ is in both sets and takes its JIS X 0208 code.
                    BytesAndText{kEucJp, "\x8F\xB0\xA1\x8F\xA2\xC3\xA1\xC1",
                                 u"丂¦～"}),
    CaseName);

INSTANTIATE_TEST_SUITE_P(
    Iso2022JpEscapes, Writes,
    testing::Values(
        BytesAndText{kIso2022Jp, "plain ASCII\r\n", u"plain ASCII\r\n"},
        // JIS X 0208 is left before every ASCII character, so before a line
        // end, and the text ends in ASCII.
        BytesAndText{kIso2022Jp, "\x1B$B4A;z\x1B(B\n\x1B$B$\"\x1B(B",
                     u"漢字\nあ"},
        BytesAndText{kIso2022Jp, "\x1B$B4A\x1B(B\r\n", u"漢\r\n"},
        // ¥ and ‾ through JIS X 0201 Roman, which serves ASCII but \ and ~.
        BytesAndText{kIso2022Jp, "\x1B(J\\100\x1B(B", u"¥100"},
        BytesAndText{kIso2022Jp, "\x1B(J\\\x1B(B\\\x1B(J~\x1B(B~", u"¥\\‾~"},
        BytesAndText{kIso2022Jp, "\x1B(J\\\x1B$B4A\x1B(J\\\x1B(B", u"¥漢¥"},
        // Halfwidth katakana become the fullwidth ones, sound marks apart.
        BytesAndText{kIso2022Jp, "\x1B$B%\"%+!+!#\x1B(B", u"ｱｶﾞ｡"},
        // NEC row 13 and the NEC-selected IBM rows, as the standard writes.
        BytesAndText{kIso2022Jp, "\x1B$B-!y!|n\x1B(B", u"①纊黑"}),
    CaseName);

// After ¥ or ‾ the standard's encoder stays in JIS X 0201 Roman for ASCII
// other than \ and ~; glibc's goes back to ASCII before a space or a control
// character such as a line end. Both read back the same text.
TEST(Iso2022JpRoman, StaysForAsciiWhereGlibcLeavesBeforeSpacesAndControls) {
  const std::u16string text = u"¥1 ‾\n";
  TempDir dir;
  const Encoded ours = EncodeWithStream(dir, kIso2022Jp, text);
  ASSERT_TRUE(ours.status.ok()) << ours.status.message();
  EXPECT_EQ(Hex(ours.bytes), Hex("\x1B(J\\1 ~\n\x1B(B"));
  Iconv glibc("ISO-2022-JP", "UTF-16LE");
  EXPECT_EQ(Hex(IconvEncode(glibc, text).value_or("refused")),
            Hex("\x1B(J\\1\x1B(B \x1B(J~\x1B(B\n"));
  EXPECT_TRUE(DecodeWithStream(dir, kIso2022Jp, ours.bytes).text == text);
}

// The seven characters whose mapping differs between the JIS standard and
// Windows are written, in all three charsets, as their Windows forms are.
class JisStandardForms : public testing::TestWithParam<Charset> {};

TEST_P(JisStandardForms, AreWrittenAsTheWindowsFormsAndReadBackAsThose) {
  const std::u32string jis_forms =
      U"\u301C\u2016\u2212\u00A2\u00A3\u00AC\u2014";
  const std::u32string windows_forms =
      U"\uFF5E\u2225\uFF0D\uFFE0\uFFE1\uFFE2\u2015";
  std::u32string jis_lines;
  std::u32string windows_lines;
  for (std::size_t i = 0; i < jis_forms.size(); ++i) {
    EXPECT_EQ(model::WindowsForm(jis_forms[i]), windows_forms[i]);
    jis_lines += {jis_forms[i], U'\n'};
    windows_lines += {windows_forms[i], U'\n'};
  }
  const std::u16string_view charset = Name(GetParam());
  std::string expected;
  for (const char32_t c : windows_forms) {
    expected += *model::BytesAlone(GetParam(), c) + "\n";
  }
  TempDir dir;
  const Encoded jis = EncodeWithStream(dir, charset, FromCodePoints(jis_lines));
  ASSERT_TRUE(jis.status.ok()) << jis.status.message();
  EXPECT_EQ(Hex(jis.bytes), Hex(expected));
  const Encoded windows =
      EncodeWithStream(dir, charset, FromCodePoints(windows_lines));
  ASSERT_TRUE(windows.status.ok()) << windows.status.message();
  EXPECT_EQ(Hex(windows.bytes), Hex(expected));
  EXPECT_EQ(ToCodePoints(DecodeWithStream(dir, charset, jis.bytes).text),
            windows_lines);
}

INSTANTIATE_TEST_SUITE_P(InEveryJisCharset, JisStandardForms,
                         testing::ValuesIn(model::kJisCharsets),
                         CharsetParamName);

// Whole user defined area: U+E000 + n is pointer 8836 + n, F040..F9FC.
TEST(UserDefinedArea, ShiftJisWritesAndReadsAllOfItAsCp932Does) {
  std::u16string text;
  std::string bytes;
  for (char32_t c = 0xE000; c <= 0xE757; ++c) {
    text += static_cast<char16_t>(c);
    bytes += model::ShiftJisBytes(8836 + (c - 0xE000));
  }
  TempDir dir;
  const Encoded saved = EncodeWithStream(dir, kShiftJis, text);
  ASSERT_TRUE(saved.status.ok()) << saved.status.message();
  EXPECT_EQ(saved.bytes, bytes);
  EXPECT_EQ(saved.bytes.substr(saved.bytes.size() - 2), "\xF9\xFC");
  Iconv cp932("CP932", "UTF-16LE");
  EXPECT_EQ(IconvEncode(cp932, text), bytes);
  EXPECT_TRUE(DecodeWithStream(dir, kShiftJis, saved.bytes).text == text);

  // The other two charsets read no user defined area, so they write none.
  for (const std::u16string_view charset : {kEucJp, kIso2022Jp}) {
    EXPECT_EQ(EncodeWithStream(dir, charset, u"\uE000").status.code(),
              textstream::StatusCode::kUnrepresentable);
  }
}

// Loading `bytes` gives exactly `text`.
class Reads : public testing::TestWithParam<BytesAndText> {};

TEST_P(Reads, ExactlyThisText) {
  TempDir dir;
  const Decoded loaded =
      DecodeWithStream(dir, GetParam().charset, GetParam().bytes);
  ASSERT_TRUE(loaded.status.ok()) << loaded.status.message();
  EXPECT_EQ(ToCodePoints(loaded.text), ToCodePoints(GetParam().text));
}

INSTANTIATE_TEST_SUITE_P(
    ByteOrderMarks, Reads,
    testing::Values(
        BytesAndText{kUtf8,
                     "\xEF\xBB\xBF"
                     "a",
                     u"a"},
        BytesAndText{kUtf8, "a\xEF\xBB\xBF", u"a\uFEFF"},  // only a leading one
        BytesAndText{kUtf8, "\xEF\xBB\xBF\xEF\xBB\xBF", u"\uFEFF"},
        BytesAndText{kUtf8, "\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF", u"😀\U0010FFFF"},
        BytesAndText{kUtf16Le,
                     std::string("\xFF\xFE"
                                 "a\0",
                                 4),
                     u"a"},
        BytesAndText{kUtf16Le, std::string("a\0\x3D\xD8\x00\xDE", 6), u"a😀"},
        // A mark of the other byte order is text, not a mark.
        BytesAndText{kUtf16Le, std::string("\xFE\xFF\0a", 4), u"\uFFFE\u6100"},
        BytesAndText{kUtf16Be, std::string("\xFE\xFF\0a", 4), u"a"},
        BytesAndText{kUtf16Be, std::string("\xFF\xFE\0a", 4), u"\uFFFEa"},
        BytesAndText{kUtf16Be, std::string("\xD8\x3D\xDE\x00", 4), u"😀"}),
    CaseName);

INSTANTIATE_TEST_SUITE_P(
    Iso2022JpEscapes, Reads,
    testing::Values(BytesAndText{kIso2022Jp, "\x1B$B4A\x1B(B\r\n", u"漢\r\n"},
                    BytesAndText{kIso2022Jp, "\x1B$@4A;z\x1B(Ba", u"漢字a"},
                    BytesAndText{kIso2022Jp, "\x1B(J\\~a\x1B(B\\~", u"¥‾a\\~"},
                    BytesAndText{kIso2022Jp, "\x1B(I\x31\x5F\x21", u"ｱﾟ｡"},
                    // A file may end in any state, and an escape may open it.
                    BytesAndText{kIso2022Jp, "\x1B$B4A", u"漢"},
                    BytesAndText{kIso2022Jp, "a\x1B(B", u"a"}),
    CaseName);

INSTANTIATE_TEST_SUITE_P(
    Additions, Reads,
    testing::Values(BytesAndText{kShiftJis, "\x80\x5C\x7E\xA1", u"\u0080\\~｡"},
                    BytesAndText{kEucJp, "\x8E\xA1\x8F\xB0\xA1\x8F\xA2\xC3",
                                 u"｡丂¦"},
                    BytesAndText{kEucJp, "\x5C\x7E", u"\\~"}),
    CaseName);

}  // namespace
}  // namespace textstream_test
