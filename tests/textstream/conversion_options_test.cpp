// What a conversion does when asked to go past what it cannot convert, to
// change line ends, or to leave a target that is already right: the bytes it
// writes, what it reports lost and where, wherever blocks and pieces end.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <string_view>
#include <vector>

#include "pipeline/block_source.h"
#include "test_support.h"
#include "textstream/conversion.h"
#include "textstream/without_bom.h"

namespace textstream_test {
namespace {

using textstream::ConversionOptions;
using textstream::ConversionReport;
using textstream::LineEnds;
using textstream::Malformed;
using textstream::StatusCode;
using textstream::Unmappable;

constexpr std::size_t kMiB = std::size_t{1} << 20;

using Outcome = ConversionOutcome;

ConversionOptions Options(Unmappable unmappable,
                          Malformed malformed = Malformed::kFail,
                          char32_t replacement = 0) {
  ConversionOptions options;
  options.unmappable = unmappable;
  options.malformed = malformed;
  options.replacement = replacement;
  options.byte_order_mark = textstream::ByteOrderMark::kWithout;
  return options;
}

struct LossCase {
  std::string label;
  std::u16string_view from;
  std::u16string_view to;
  ConversionOptions options;
  std::string in;
  std::string out;
  std::uint64_t unmappable = 0;
  std::uint64_t malformed = 0;
  // Of the first loss: the line and column of a character, the offset of a
  // malformed sequence.
  std::uint64_t line = 0;
  std::uint64_t column = 0;
  std::uint64_t byte_offset = 0;
  // Of `unmappable`, transliteration's with no look-alike.
  std::uint64_t unmappable_replaced = 0;
};

class Losses : public testing::TestWithParam<LossCase> {};

TEST_P(Losses, AreWrittenAndReportedAsAsked) {
  const LossCase& c = GetParam();
  TempDir dir;
  const Outcome outcome = ConvertFile(dir, c.from, c.to, c.in, c.options);
  ASSERT_TRUE(outcome.status.ok()) << outcome.status.message();
  EXPECT_EQ(Hex(outcome.bytes), Hex(c.out));
  EXPECT_EQ(outcome.report.unmappable, c.unmappable);
  EXPECT_EQ(outcome.report.malformed, c.malformed);
  EXPECT_EQ(outcome.report.unmappable_replaced, c.unmappable_replaced);
  ASSERT_TRUE(outcome.report.first_loss.has_value());
  const textstream::FirstLoss& first = *outcome.report.first_loss;
  EXPECT_EQ(first.malformed, c.malformed != 0 && c.unmappable == 0);
  if (first.malformed) {
    EXPECT_EQ(first.byte_offset, c.byte_offset);
  } else {
    EXPECT_EQ(first.line, c.line);
    EXPECT_EQ(first.column, c.column);
  }
}

// "é" (U+00E9) is in no charset here but UTF and EUC-JP (JIS X 0212), "ก"
// (U+0E01) and "😀" (U+1F600) in none; 〓 (U+3013) is in every one.
INSTANTIATE_TEST_SUITE_P(
    Conversions, Losses,
    testing::Values(
        LossCase{"SkipUnmappable", kUtf8, kShiftJis, Options(Unmappable::kSkip),
                 "a\xC3\xA9\nx\xC3\xA9", "a\nx", 2, 0, 1, 2},
        LossCase{"ReplaceWithQuestionMark", kUtf8, kShiftJis,
                 Options(Unmappable::kReplace), "a\xC3\xA9\nx\xC3\xA9",
                 "a?\nx?", 2, 0, 1, 2},
        LossCase{"ReplaceWithAChosenCharacter", kUtf8, kShiftJis,
                 Options(Unmappable::kReplace, Malformed::kFail, U'\u3013'),
                 "\xF0\x9F\x98\x80\n\n  \xC3\xA9", "\x81\xAC\n\n  \x81\xAC", 2,
                 0, 1, 1},
        // ☃ (U+2603) and 😀 have no look-alike: replaced, and told apart.
        LossCase{"TransliteratedOrReplaced", kUtf8, kShiftJis,
                 Options(Unmappable::kTranslit),
                 "\xE2\x98\x83 \xC3\xA9\n\xF0\x9F\x98\x80\xC3\xA9", "? e\n?e",
                 4, 0, 1, 1, 0, 2},
        LossCase{"HtmlReferencesInDecimal", kUtf8, kEucJp,
                 Options(Unmappable::kHtml),
                 "x\r\n\xE0\xB8\x81\xF0\x9F\x98\x80", "x\r\n&#3585;&#128512;",
                 2, 0, 2, 1},
        // Its own shift and escape controls are errors that name U+FFFD.
        LossCase{"HtmlReferencesForIso2022JpControls", kUtf8, kIso2022Jp,
                 Options(Unmappable::kHtml), "a\x0E\x0F\x1B\xE6\x97\xA5\x1B",
                 "a&#65533;&#65533;&#65533;\x1B$BF|\x1B(B&#65533;", 4, 0, 1, 2},
        LossCase{"ReplacedInsideAJisRun", kUtf8, kIso2022Jp,
                 Options(Unmappable::kReplace),
                 "\xE6\x97\xA5\xC3\xA9\xE6\x9C\xAC",
                 "\x1B$BF|\x1B(B?\x1B$BK\\\x1B(B", 1, 0, 1, 2},
        LossCase{"MalformedUtf8Replaced", kUtf8, kUtf8,
                 Options(Unmappable::kFail, Malformed::kReplace),
                 // A bad lead, a sequence cut short before ASCII, an overlong
                 // form (two errors), a sequence cut short by the end.
                 "a\xFF"
                 "b\xE3\x81"
                 "c\xE0\x80"
                 "d\xF0\x9F\x98",
                 "a\xEF\xBF\xBD"
                 "b\xEF\xBF\xBD"
                 "c\xEF\xBF\xBD\xEF\xBF\xBD"
                 "d\xEF\xBF\xBD",
                 0, 5, 0, 0, 1},
        LossCase{"MalformedShiftJisReplacedByQuestionMark", kShiftJis, kEucJp,
                 Options(Unmappable::kFail, Malformed::kReplace),
                 // A lead before ASCII keeps the ASCII; one before a byte
                 // that cannot trail it takes that byte.
                 "\x81 \xA0\x81\xFF!\x81",
                 "? ?"
                 "?!?",
                 0, 4, 0, 0, 0},
        LossCase{"MalformedEucJpSkipped", kEucJp, kUtf8,
                 Options(Unmappable::kFail, Malformed::kSkip),
                 "\x8F\xA1"
                 "A\xA1"
                 "B\xFF\xA4\xA2",
                 "AB\xE3\x81\x82", 0, 3, 0, 0, 0},
        LossCase{"MalformedUtf16Replaced", kUtf16Le, kUtf8,
                 Options(Unmappable::kFail, Malformed::kReplace),
                 std::string("A\0\0\xD8"
                             "B\0\0\xDC"
                             "C",
                             9),
                 "A\xEF\xBF\xBD"
                 "B\xEF\xBF\xBD\xEF\xBF\xBD",
                 0, 3, 0, 0, 2},
        // ISO-2022-JP's ｶ takes no ﾞ across a malformed byte left out.
        LossCase{"MalformedBetweenKanaAndMarkSkipped", kUtf8, kIso2022Jp,
                 Options(Unmappable::kFail, Malformed::kSkip),
                 "\xEF\xBD\xB6\xFF\xEF\xBE\x9E", "\x1B$B%+!+\x1B(B", 0, 1, 0, 0,
                 3},
        LossCase{"MalformedIso2022JpReplaced", kIso2022Jp, kUtf8,
                 Options(Unmappable::kFail, Malformed::kReplace),
                 // Shift-out; two escapes in a row (the second still counts);
                 // a lead byte with a trail that is not JIS; an unknown
                 // escape, whose ESC alone is the error.
                 "a\x0E"
                 "\x1B$B\x1B$BF|F\n\x1B(B\x1B(Zb",
                 "a\xEF\xBF\xBD\xEF\xBF\xBD\xE6\x97\xA5\xEF\xBF\xBD"
                 "\xEF\xBF\xBD(Zb",
                 0, 4, 0, 0, 1},
        // A chosen replacement stands for malformed input too, also where
        // the target holds U+FFFD.
        LossCase{"ChosenReplacementForMalformedIntoUtf8", kShiftJis, kUtf8,
                 Options(Unmappable::kFail, Malformed::kReplace, U'\u3013'),
                 "a\xFF\x82", "a\xE3\x80\x93\xE3\x80\x93", 0, 2, 0, 0, 1},
        LossCase{"BothKindsFirstIsTheEarlier", kUtf8, kShiftJis,
                 Options(Unmappable::kSkip, Malformed::kSkip), "ab\xC3\xA9\xFF",
                 "ab", 1, 1, 1, 3}),
    LabelParamName());

// A replacement the target cannot hold is refused before anything is
// written.
TEST(LossRules, RefuseAReplacementTheTargetLacks) {
  TempDir dir;
  const Outcome unheld =
      ConvertFile(dir, kUtf8, kShiftJis, "\xC3\xA9",
                  Options(Unmappable::kReplace, Malformed::kFail, U'\u00E9'));
  EXPECT_EQ(unheld.status.code(), StatusCode::kInvalidArgument);
  EXPECT_EQ(unheld.status.message(),
            "The replacement U+00E9 has no code in shift_jis.");
  EXPECT_FALSE(std::filesystem::exists(dir / "out.txt"));
}

// A state to go on from is one the target's encoder can be in: ISO-2022-JP
// writes halfwidth katakana fullwidth, so never stays in their set.
TEST(LossRules, RefuseAStateTheTargetLacks) {
  TempDir dir;
  WriteFileBytes(dir / "in.txt", "a");
  for (const auto& [charset, state] :
       {std::pair{kShiftJis, 1u}, {kIso2022Jp, 2u}, {kIso2022Jp, 4u}}) {
    textstream::ConversionSource source;
    source.path = PathArg(dir / "in.txt");
    source.charset = kUtf8;
    textstream::ConversionTarget target;
    target.path = PathArg(dir / "out.txt");
    target.charset = charset;
    target.start_state = state;
    ConversionReport report;
    const textstream::Status status =
        textstream::Convert(source, target, ConversionOptions{}, report);
    EXPECT_EQ(status.code(), StatusCode::kInvalidArgument);
    EXPECT_EQ(status.message(), "The state " + std::to_string(state) +
                                    " is none of " + Utf8(charset) + "'s.");
    EXPECT_FALSE(std::filesystem::exists(dir / "out.txt"));
  }
}

// Lines of kana and kanji ending in LF, CRLF or a lone CR, and long runs of
// empty CRLF lines, so that pieces and blocks also end between a CR and its
// LF.
std::u16string LinesWithEveryEnd(std::size_t min_units) {
  static const std::u16string kLines[] = {
      u"日本語のテキスト\r\n", u"ASCII\r", u"カタカナ\n", u"\r", u"\r\n",
      u"全角ＡＢＣ\r",         u"x\n"};
  std::u16string text;
  for (std::size_t i = 0; text.size() < min_units; ++i) {
    text += kLines[i % std::size(kLines)];
    if (i % 16 == 15) {
      for (int k = 0; k < 500; ++k) text += u"\r\n";
    }
  }
  return text;
}

std::u16string WithLineEnds(std::u16string_view text, std::u16string_view end) {
  std::u16string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'\r' || text[i] == u'\n') {
      out += end;
      if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

class LineEndConversion : public testing::TestWithParam<Charset> {};

// Several blocks of input; the output is the text with its line ends
// changed, saved, and a character the target lacks is still placed by the
// input's lines.
TEST_P(LineEndConversion, ChangesEveryKindOfLineEnd) {
  TempDir dir;
  const std::u16string text =
      LinesWithEveryEnd(2 * textstream::detail::BlockBytes() + kMiB);
  const Encoded source = EncodeWithStream(dir, Name(GetParam()), text);
  Require(source.status, "writing the source");
  for (const auto& [mode, end] :
       {std::pair{LineEnds::kLf, u"\n"}, {LineEnds::kCrLf, u"\r\n"}}) {
    ConversionOptions options;
    options.line_ends = mode;
    const Outcome outcome =
        ConvertFile(dir, Name(GetParam()), kUtf16Le, source.bytes, options);
    ASSERT_TRUE(outcome.status.ok()) << outcome.status.message();
    const Encoded expected =
        EncodeWithStream(dir, kUtf16Le, WithLineEnds(text, end));
    EXPECT_TRUE(outcome.bytes == expected.bytes)
        << "line ends " << static_cast<int>(mode);
  }

  std::u16string bad = text;
  bad[bad.size() - 3] = u'\u0E01';  // no JIS charset holds it
  const Encoded bad_source = EncodeWithStream(dir, kUtf8, bad);
  const Encoded strict = EncodeWithStream(dir, kShiftJis, bad);
  ASSERT_EQ(strict.status.code(), StatusCode::kUnrepresentable);
  ConversionOptions options;
  options.line_ends = LineEnds::kCrLf;
  const Outcome outcome =
      ConvertFile(dir, kUtf8, kShiftJis, bad_source.bytes, options);
  EXPECT_EQ(outcome.status.message(), strict.status.message());
}

INSTANTIATE_TEST_SUITE_P(Charsets, LineEndConversion,
                         testing::ValuesIn(model::kAllCharsets),
                         CharsetParamName);

class MalformedAcrossBlocks : public testing::TestWithParam<Charset> {};

// Malformed units among ASCII, one inside a block, one in the last bytes of
// a block (which wait for the next), one just after it: each becomes one
// U+FFFD, and the first is placed by its offset.
TEST_P(MalformedAcrossBlocks, EachBecomesOneReplacement) {
  const Charset charset = GetParam();
  TempDir dir;
  const bool utf16 =
      charset == Charset::kUtf16Le || charset == Charset::kUtf16Be;
  const std::size_t unit = utf16 ? 2 : 1;
  const std::string bad =
      charset == Charset::kUtf16Le   ? std::string("\x00\xDC", 2)
      : charset == Charset::kUtf16Be ? std::string("\xDC\x00", 2)
                                     : std::string("\xFF");
  const std::size_t block = textstream::detail::BlockBytes();
  std::u16string text;
  while (text.size() * unit < 2 * block + kMiB)
    text += std::u16string(79, u'x') + u"\n";
  // Without the byte-order mark a save writes first.
  std::string bytes =
      EncodeWithStream(dir, Name(charset), text)
          .bytes.substr(EncodeWithStream(dir, Name(charset), u"").bytes.size());
  std::u16string expected = text;
  const std::vector<std::size_t> places = {5 * unit, block - 2, block + 2,
                                           2 * block - unit};
  for (const std::size_t at : places) {
    bytes.insert(at, bad);
    expected.insert(at / unit, u"\uFFFD");
  }
  const Outcome outcome =
      ConvertFile(dir, Name(charset), textstream::kUtf8WithoutBom, bytes,
                  Options(Unmappable::kFail, Malformed::kReplace));
  ASSERT_TRUE(outcome.status.ok()) << outcome.status.message();
  EXPECT_EQ(outcome.report.malformed, places.size());
  ASSERT_TRUE(outcome.report.first_loss.has_value());
  EXPECT_EQ(outcome.report.first_loss->byte_offset, places.front());
  EXPECT_TRUE(
      outcome.bytes ==
      EncodeWithStream(dir, textstream::kUtf8WithoutBom, expected).bytes);
}

INSTANTIATE_TEST_SUITE_P(Charsets, MalformedAcrossBlocks,
                         testing::ValuesIn(model::kAllCharsets),
                         CharsetParamName);

// Bytes that are the target's already are saved as they are, after the
// byte-order mark the target takes: not read again, so not checked.
TEST(TargetOptions, TheTargetsOwnBytesAreSavedAsTheyAre) {
  TempDir dir;
  const std::string bytes = "a\xFF\x80" + std::string(3 * kMiB, 'b');
  ConversionOptions options;
  options.source_is_output = true;
  const Outcome outcome =
      ConvertFile(dir, textstream::kUtf8WithoutBom, kUtf8, bytes, options);
  ASSERT_TRUE(outcome.status.ok()) << outcome.status.message();
  EXPECT_TRUE(outcome.bytes == "\xEF\xBB\xBF" + bytes);
}

// A target already in the requested form is left as it is; one that
// differs anywhere, even by its length, is replaced; the time is kept when
// asked.
TEST(TargetOptions, AnIdenticalTargetIsLeftAndTimesAreKept) {
  TempDir dir;
  const std::string text = "日本語\n";
  const std::filesystem::path out = dir / "out.txt";
  auto convert_onto = [&](const std::string& earlier,
                          ConversionOptions options) {
    WriteFileBytes(out, earlier);
    const timespec old_times[2] = {{1000000000, 0}, {1000000000, 0}};
    ::utimensat(AT_FDCWD, out.c_str(), old_times, 0);
    struct stat before {};
    ::stat(out.c_str(), &before);
    WriteFileBytes(dir / "in.txt", text);
    textstream::ConversionSource source;
    source.path = PathArg(dir / "in.txt");
    source.charset = kUtf8;
    textstream::ConversionTarget target;
    target.path = PathArg(out);
    target.charset = kUtf8;
    options.byte_order_mark = textstream::ByteOrderMark::kWithout;
    ConversionReport report;
    Require(textstream::Convert(source, target, options, report), "converting");
    struct stat after {};
    ::stat(out.c_str(), &after);
    EXPECT_EQ(ReadFileBytes(out), text);
    return std::tuple{report.target_unchanged, before.st_ino == after.st_ino,
                      after.st_mtim.tv_sec == 1000000000};
  };
  ConversionOptions keep;
  keep.keep_identical_target = true;
  EXPECT_EQ(convert_onto(text, keep), std::tuple(true, true, true));
  EXPECT_EQ(convert_onto(text + "x", keep), std::tuple(false, false, false));
  EXPECT_EQ(convert_onto("日本人\n", keep), std::tuple(false, false, false));
  ConversionOptions keep_time;
  keep_time.keep_modification_time = true;
  EXPECT_EQ(convert_onto("old", keep_time), std::tuple(false, false, true));
  EXPECT_EQ(convert_onto(text, {}), std::tuple(false, false, false));
}

}  // namespace
}  // namespace textstream_test
