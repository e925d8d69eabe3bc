// The text stage of a conversion: each change as Convert makes it, the same
// wherever blocks, chunks and pieces cut the text, places in messages those
// of the input, and text that only looks like what a change takes left as
// it stands.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "pipeline/block_source.h"
#include "test_support.h"
#include "textstream/charset_names.h"
#include "textstream/conversion.h"

namespace textstream_test {
namespace {

using textstream::ConversionOptions;
using textstream::KanaCase;
using textstream::Normalization;
using textstream::StatusCode;

using Outcome = ConversionOutcome;

Outcome ConvertBytes(std::string_view bytes, std::u16string_view from,
                     std::u16string_view to, const ConversionOptions& options) {
  const TempDir dir;
  return ConvertFile(dir, from, to, bytes, options);
}

// UTF-8 written without a byte-order mark, the text alone.
ConversionOptions Plain() {
  ConversionOptions options;
  options.byte_order_mark = textstream::ByteOrderMark::kWithout;
  return options;
}
ConversionOptions Nfc() {
  ConversionOptions options = Plain();
  options.normalization = Normalization::kNfc;
  return options;
}
ConversionOptions Nfkc() {
  ConversionOptions options = Plain();
  options.normalization = Normalization::kNfkc;
  return options;
}
ConversionOptions FullwidthKana() {
  ConversionOptions options = Plain();
  options.fullwidth_kana = true;
  return options;
}
ConversionOptions References() {
  ConversionOptions options = Plain();
  options.numeric_references = true;
  return options;
}
ConversionOptions EncodedWords() {
  ConversionOptions options = Plain();
  options.encoded_words = true;
  return options;
}
ConversionOptions WriteEncodedWords() {
  ConversionOptions options = Plain();
  options.write_encoded_words = true;
  return options;
}
ConversionOptions Everything() {
  ConversionOptions options = References();
  options.normalization = Normalization::kNfc;
  options.fullwidth_kana = true;
  options.halfwidth_ascii = true;
  options.kana = KanaCase::kHiragana;
  return options;
}

struct Change {
  const char* name;
  ConversionOptions options;
  std::string input;
  std::string expected;
};

std::string Repeated(const std::string& unit, std::size_t at_least) {
  std::string text;
  while (text.size() < at_least) text += unit;
  return text;
}

// Each unit starts at a stable boundary, so the text of many is the output
// of one, many times; units of odd lengths put every edge in every place of
// a sequence.
std::vector<Change> Changes() {
  return {
      {"Nfc", Nfc(), "xか\u3099e\u0301\u0323\uAC00\u11A8", "xがẹ́각"},
      {"Nfkc", Nfkc(), "xｶﾞ\uFB01①㌀", "xガfi1アパート"},
      {"FullwidthKana", FullwidthKana(), "xｶﾞｳﾞﾊﾟﾜﾞ｡", "xガヴパワ゛。"},
      // Chunks without halfwidth katakana between those with them.
      {"FullwidthKanaSparse", FullwidthKana(),
       "ｶ" + Repeated("日本語", 60000) + "ﾞｶﾞ",
       "カ" + Repeated("日本語", 60000) + "゛ガ"},
      {"References", References(), "x&#x65E5;&#26412;&amp;&#12",
       "x日本&amp;&#12"},
      {"WriteEncodedWords", WriteEncodedWords(), "x: 日本 y\n",
       "x: =?UTF-8?B?5pel5pys?= y\n"},
      {"EncodedWords", EncodedWords(),
       "x =?ISO-2022-JP?B?GyRCRnxLXBsoQg==?= \n =?utf-8?q?=E8=AA=9E_?= "
       "=?x?B?AA==?=",
       "x 日本語  =?x?B?AA==?="},
      {"Everything", Everything(), "x&#x304B;&#x3099;ｶﾞＡ　カ\u3099&#xFF76;ﾟ",
       "xががA がか゜"},
  };
}

void PrintTo(const Change& change, std::ostream* out) { *out << change.name; }

class TextStageEdges : public testing::TestWithParam<Change> {};

// Units of 1 to 3 more bytes shift every cut by one against the sequences.
TEST_P(TextStageEdges, ManyBlocksGiveTheUnitsOutputManyTimes) {
  const Change& change = GetParam();
  const std::size_t size = 2 * textstream::detail::BlockBytes() + 12345;
  for (const std::string pad : {"", "y", "yz", "yzw"}) {
    const std::string unit = change.input + pad;
    const std::string input = Repeated(unit, size);
    const std::size_t units = input.size() / unit.size();
    std::string expected;
    for (std::size_t k = 0; k < units; ++k) expected += change.expected + pad;
    // The last, cut short, unit as its own text.
    const Outcome tail = ConvertBytes(input.substr(units * unit.size()),
                                      u"utf-8", u"utf-8", change.options);
    ASSERT_TRUE(tail.status.ok()) << tail.status.message();
    expected += tail.bytes;
    const Outcome outcome =
        ConvertBytes(input, u"utf-8", u"utf-8", change.options);
    ASSERT_TRUE(outcome.status.ok()) << outcome.status.message();
    ASSERT_EQ(outcome.bytes.size(), expected.size()) << "pad " << pad.size();
    ASSERT_TRUE(outcome.bytes == expected) << "pad " << pad.size();
    // And from UTF-16, whose pieces are cut by other rules.
    const Outcome wide = ConvertBytes(
        EncodeWithStream(TempDir(), textstream::kUtf16Le,
                         DecodeWithStream(TempDir(), u"utf-8", input).text)
            .bytes,
        textstream::kUtf16Le, u"utf-8", change.options);
    ASSERT_TRUE(wide.status.ok()) << wide.status.message();
    ASSERT_TRUE(wide.bytes == expected) << "UTF-16, pad " << pad.size();
  }
}

INSTANTIATE_TEST_SUITE_P(Changes, TextStageEdges, testing::ValuesIn(Changes()),
                         [](const testing::TestParamInfo<Change>& info) {
                           return info.param.name;
                         });

TEST(TextStage, EachChangeOnShortTexts) {
  struct Case {
    ConversionOptions options;
    std::string input;
    std::string expected;
  };
  ConversionOptions ascii = Plain();
  ascii.halfwidth_ascii = true;
  ConversionOptions hiragana = Plain();
  hiragana.kana = KanaCase::kHiragana;
  ConversionOptions katakana = Plain();
  katakana.kana = KanaCase::kKatakana;
  const Case cases[] = {
      // A combining mark at the start has nothing to join.
      {Nfc(), "\u0301a", "\u0301a"},
      {Nfc(), "\u3099", "\u3099"},
      // A voiced mark after no kana is a mark of its own.
      {FullwidthKana(), "ﾞaﾞ ｱﾟ", "゛a゛ ア゜"},
      // References that are not whole, or name no character, stay.
      {References(),
       "&#xD800; &#x110000; &#0; &#; &#x; &#12 &#x41 &# & &#65;&#X42;",
       "&#xD800; &#x110000; &#0; &#; &#x; &#12 &#x41 &# & AB"},
      {References(), "&#000000065;", "&#000000065;"},
      {References(), "&#00000065;", "A"},
      {ascii, "ＡＢＣ１２３！＃　＂＇～’”", "ABC123!# ＂＇～'\""},
      // Words whole and joined across white space; what is not a whole word
      // in a charset read stays.
      {EncodedWords(),
       "=?Shift_JIS?B?k/qWew==?=\t=?EUC-JP?Q?=C6=FC?= =?UTF-8?Q?a=?= "
       "=?UTF-8?X?a?= =?UTF-8?B?!?= =?latin1?Q?a?= =?UTF-8?Q?a",
       "日本日 =?UTF-8?Q?a=?= =?UTF-8?X?a?= =?UTF-8?B?!?= =?latin1?Q?a?= "
       "=?UTF-8?Q?a"},
      {hiragana, "ァアヴヵヶヷンヽヾｶ", "ぁあゔヵヶヷんゝゞｶ"},
      {katakana, "ぁあゔゕゖんゝゞ", "ァアヴゕゖンヽヾ"},
  };
  for (const Case& c : cases) {
    const Outcome outcome =
        ConvertBytes(c.input, u"utf-8", u"utf-8", c.options);
    ASSERT_TRUE(outcome.status.ok()) << outcome.status.message();
    EXPECT_EQ(outcome.bytes, c.expected) << c.input;
  }
}

// A character the target lacks is placed where its input starts, whatever
// the changes before it did to the text.
TEST(TextStage, PlacesInMessagesAreTheInputs) {
  ConversionOptions options = FullwidthKana();
  options.normalization = Normalization::kNfc;
  struct Case {
    std::string input;
    const char* place;
    std::uint64_t line;
    std::uint64_t column;
  };
  const Case cases[] = {
      // In a changed sequence: where it starts.
      {"ｶﾞｶﾞ\nｶﾞe\u0301x", "line 2, column 3", 2, 3},
      // In text that passed as it came after changed sequences.
      {"ｶﾞｶﾞ\nｶﾞab\u00E9x", "line 2, column 5", 2, 5},
      {"\u00E9ｶﾞ", "line 1, column 1", 1, 1},
  };
  for (const Case& c : cases) {
    options.unmappable = textstream::Unmappable::kFail;
    const Outcome failed =
        ConvertBytes(c.input, u"utf-8", u"shift_jis", options);
    EXPECT_EQ(failed.status.code(), StatusCode::kUnrepresentable);
    EXPECT_NE(failed.status.message().find("U+00E9"), std::string::npos)
        << failed.status.message();
    EXPECT_NE(failed.status.message().find(c.place), std::string::npos)
        << failed.status.message();

    options.unmappable = textstream::Unmappable::kReplace;
    const Outcome replaced =
        ConvertBytes(c.input, u"utf-8", u"shift_jis", options);
    ASSERT_TRUE(replaced.status.ok()) << replaced.status.message();
    ASSERT_TRUE(replaced.report.first_loss);
    EXPECT_EQ(replaced.report.first_loss->line, c.line) << c.input;
    EXPECT_EQ(replaced.report.first_loss->column, c.column) << c.input;
    EXPECT_EQ(replaced.report.unmappable, 1u);
  }
}

TEST(TextStage, CombiningMarkFailureSaysWhatItIs) {
  const Outcome failed =
      ConvertBytes("か\u3099", u"utf-8", u"shift_jis", ConversionOptions{});
  EXPECT_EQ(failed.status.code(), StatusCode::kUnrepresentable);
  EXPECT_TRUE(failed.report.failed_on_combining_mark);
  const Outcome composed =
      ConvertBytes("か\u3099", u"utf-8", u"shift_jis", Nfc());
  ASSERT_TRUE(composed.status.ok()) << composed.status.message();
  EXPECT_EQ(composed.bytes, "\x82\xAA");
  const Outcome other =
      ConvertBytes("\u00E9", u"utf-8", u"shift_jis", ConversionOptions{});
  EXPECT_FALSE(other.report.failed_on_combining_mark);
}

// Words left as they stood are counted, and the file still converts.
TEST(TextStage, EncodedWordsLeftAsTheyStoodAreCounted) {
  const Outcome outcome = ConvertBytes(
      "=?UTF-8?B?!?= =?x?Q?a?= =?UTF-8?Q?a?= =?UTF-8?Q?=ZZ?=", u"utf-8",
      u"utf-8", EncodedWords());
  ASSERT_TRUE(outcome.status.ok()) << outcome.status.message();
  EXPECT_EQ(outcome.bytes, "=?UTF-8?B?!?= =?x?Q?a?= a =?UTF-8?Q?=ZZ?=");
  EXPECT_EQ(outcome.report.encoded_words_left, 3u);
}

TEST(TextStage, SequenceLongerThanTheStageHoldsFails) {
  std::string marks = "a";
  for (int k = 0; k < 5000; ++k) marks += "\u0301";
  const Outcome failed = ConvertBytes(marks, u"utf-8", u"utf-8", Nfc());
  EXPECT_EQ(failed.status.code(), StatusCode::kUnrepresentable);
  EXPECT_NE(failed.status.message().find("line 1, column 1"), std::string::npos)
      << failed.status.message();
}

// ISO-2022-JP holds no halfwidth katakana: they are written fullwidth, the
// voiced marks composed, as nkf writes them.
TEST(TextStage, Iso2022JpWritesHalfwidthKanaComposed) {
  const Outcome outcome =
      ConvertBytes("ｶﾞｱ", u"utf-8", u"iso-2022-jp", ConversionOptions{});
  ASSERT_TRUE(outcome.status.ok()) << outcome.status.message();
  EXPECT_EQ(outcome.bytes, "\x1B$B%,%\"\x1B(B");
  // A stream's save, the window's "to JIS", writes them as it always has.
  const Encoded saved =
      EncodeWithStream(TempDir(), textstream::kIso2022Jp, u"ｶﾞｱ");
  ASSERT_TRUE(saved.status.ok()) << saved.status.message();
  EXPECT_EQ(saved.bytes, "\x1B$B%+!+%\"\x1B(B");
}

}  // namespace
}  // namespace textstream_test
