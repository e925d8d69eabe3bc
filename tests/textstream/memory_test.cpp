// Conversions in memory (textstream/memory.h) are held to loading and
// saving through a stream: the same bytes and text for every pair of
// charsets over several blocks, and failures whose code and place say what
// the message says.
#include "textstream/memory.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "test_support.h"
#include "textstream/without_bom.h"

namespace textstream_test {
namespace {

using textstream::FailedSide;
using textstream::StatusCode;

// Lines every charset holds, past a few blocks of the transcoder.
std::u16string LongText() {
  // Literals shared by every call, mixing characters of one, two or more bytes in the multibyte
  // charsets, and both CRLF and bare LF line ends.
  static const std::u16string kLines[] = {
      u"日本語のテキストを変換します。\r\n",
      u"ASCII text with digits 0123456789.\n",
      u"カタカナ、ひらがな、漢字：東京都千代田区\r\n",
  };
  std::u16string text;
  // The size is counted in UTF-16 units and checked before each append, so the text passes
  // 3,145,728 units by less than a line and never stops inside one.
  for (std::size_t i = 0; text.size() < (std::size_t{3} << 20); ++i)
    text += kLines[i % std::size(kLines)];
  return text;
}

using CharsetPair = std::tuple<Charset, Charset>;

class MemoryConversion : public testing::TestWithParam<CharsetPair> {};

// The stream's output is the reference: one text is saved in both charsets, then converting,
// decoding and encoding in memory must each reproduce it. Checking the two halves apart from the
// whole shows which side a mismatch comes from.
TEST_P(MemoryConversion, GivesTheBytesAndTextOfLoadingAndSaving) {
  const auto [from, to] = GetParam();
  // Built once and shared by all charset pairs, so it must stay const.
  static const std::u16string text = LongText();
  TempDir dir;
  const Encoded source = EncodeWithStream(dir, Name(from), text);
  Require(source.status, "writing the source");
  const Encoded expected = EncodeWithStream(dir, Name(to), text);
  Require(expected.status, "saving the text");

  std::string out;
  textstream::ConversionReport report;
  const textstream::Status converted = textstream::ConvertBytes(
      source.bytes, Name(from), Name(to), {}, out, report);
  ASSERT_TRUE(converted.ok()) << converted.message();
  // A plain bool check, since EXPECT_EQ would print megabytes of both strings on a mismatch.
  EXPECT_TRUE(out == expected.bytes);

  std::u16string decoded;
  Require(
      textstream::DecodeBytes(source.bytes, Name(from), {}, decoded, report),
      "decoding");
  EXPECT_TRUE(decoded == text);
  std::string encoded;
  Require(textstream::EncodeText(text, Name(to), {}, encoded, report),
          "encoding");
  EXPECT_TRUE(encoded == expected.bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Charsets, MemoryConversion,
    testing::Combine(testing::ValuesIn(model::kAllCharsets),
                     testing::ValuesIn(model::kAllCharsets)),
    [](const testing::TestParamInfo<CharsetPair>& info) {
      // GoogleTest needs a distinct name for each pair, so the order of the two charsets counts: A
      // to B and B to A are separate tests.
      return NameInTests(std::get<0>(info.param)) + "To" +
             NameInTests(std::get<1>(info.param));
    });

TEST(MemoryConversion, KeepsTheTextsOwnLeadingByteOrderMark) {
  std::string bytes;
  textstream::ConversionReport report;
  // This charset adds no mark of its own, so the three bytes EF BB BF can only come from the
  // U+FEFF in the text.
  Require(textstream::EncodeText(u"\uFEFFx", textstream::kUtf8WithoutBom, {},
                                 bytes, report),
          "encoding");
  EXPECT_EQ(Hex(bytes), Hex("\xEF\xBB\xBFx"));
  std::u16string text;
  // Of the two marks, the first is taken as the file's and dropped; the second is text and must
  // survive.
  Require(textstream::DecodeBytes("\xEF\xBB\xBF\xEF\xBB\xBFx", kUtf8, {}, text,
                                  report),
          "decoding");
  EXPECT_TRUE(text == u"\uFEFFx");
}

TEST(MemoryConversion, EndsInTheTargetsInitialState) {
  std::string bytes;
  textstream::ConversionReport report;
  Require(textstream::EncodeText(u"日本", kIso2022Jp, {}, bytes, report),
          "encoding");
  EXPECT_EQ(Hex(bytes), Hex("\x1B$BF|K\\\x1B(B"));
}

TEST(MemoryConversion, AppliesTheConversionsOptions) {
  textstream::ConversionOptions options;
  options.line_ends = textstream::LineEnds::kCrLf;
  options.unmappable = textstream::Unmappable::kReplace;
  options.byte_order_mark = textstream::ByteOrderMark::kWithout;
  std::string bytes;
  textstream::ConversionReport report;
  Require(textstream::ConvertBytes("a\nb\xC3\xA9\xC3\xA9", kUtf8, kShiftJis,
                                   options, bytes, report),
          "converting");
  // LF becomes CRLF, and each two-byte é becomes a single question mark, so the count below is 2,
  // by character and not by byte.
  EXPECT_EQ(bytes, "a\r\nb??");
  EXPECT_EQ(report.unmappable, 2u);
  // Must stop the test here, because the next lines dereference the optional.
  ASSERT_TRUE(report.first_loss.has_value());
  EXPECT_EQ(report.first_loss->code_point, U'\u00E9');
  EXPECT_EQ(report.first_loss->line, 2u);
  EXPECT_EQ(report.first_loss->column, 2u);
}

// What failed and where, as data, for each kind of failure in memory.
TEST(MemoryConversion, FailuresSayWhatAndWhereAsData) {
  // Starts filled so that the emptiness check below proves a failed conversion clears it.
  std::string out = "left from before";
  textstream::ConversionReport report;
  const textstream::Status malformed = textstream::ConvertBytes(
      "ab\x82\xA0\xFF", kShiftJis, kUtf8, {}, out, report, u"notes.txt");
  EXPECT_EQ(malformed.code(), StatusCode::kMalformedInput);
  EXPECT_EQ(malformed.place().side, FailedSide::kReading);
  EXPECT_TRUE(malformed.place().file == u"notes.txt");
  // Counted in bytes: a, b and the two-byte 82 A0 come first, so FF is at 4 though it follows only
  // three characters.
  EXPECT_EQ(malformed.place().byte_offset, 4u);
  // The bad byte never became a character, so there is none to name.
  EXPECT_FALSE(malformed.place().code_point.has_value());
  EXPECT_NE(malformed.message().find("\"notes.txt\""), std::string::npos);
  EXPECT_EQ(malformed.reason().find("notes.txt"), std::string::npos)
      << malformed.reason();
  EXPECT_NE(malformed.reason().find("byte offset 4"), std::string::npos);
  EXPECT_TRUE(out.empty());

  const textstream::Status unmappable =
      textstream::EncodeText(u"a\r\nb\u00E9", kShiftJis, {}, out, report);
  EXPECT_EQ(unmappable.code(), StatusCode::kUnrepresentable);
  EXPECT_EQ(unmappable.place().side, FailedSide::kWriting);
  EXPECT_EQ(unmappable.place().code_point, U'\u00E9');
  EXPECT_EQ(unmappable.place().line, 2u);
  EXPECT_EQ(unmappable.place().column, 2u);
  EXPECT_FALSE(unmappable.place().byte_offset.has_value());

  const textstream::Status unknown =
      textstream::ConvertBytes("a", u"latin-1", kUtf8, {}, out, report);
  EXPECT_EQ(unknown.code(), StatusCode::kUnknownCharset);
  // An unknown charset name belongs to neither reading nor writing, and with no file name given
  // the reason and the message are the same.
  EXPECT_EQ(unknown.place().side, FailedSide::kNone);
  EXPECT_EQ(unknown.reason(), unknown.message());
}

}  // namespace
}  // namespace textstream_test
