// Detection over bytes in memory (textstream/detect.h): what it decides,
// and why it declines, on the texts its users meet.
#include "textstream/detect.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "detection/line_end_tally.h"
#include "textstream/charset_names.h"

namespace {

using textstream::Detection;
using textstream::Doubt;
using textstream::TextLineEnds;

Detection Detected(const std::string& bytes, bool whole = true) {
  Detection detection;
  EXPECT_TRUE(textstream::DetectCharset(bytes, whole, detection).ok());
  return detection;
}

std::string Repeated(const std::string& piece, std::size_t at_least) {
  std::string text;
  while (text.size() < at_least) text += piece;
  return text;
}

// English prose of Debian's copyright files, plain ASCII.
const std::string kProse =
    "Permission is hereby granted, free of charge, to any person obtaining a "
    "copy of this software and associated documentation files, to deal in "
    "the Software without restriction.\n";

struct WesternCase {
  const char* name;
  std::string bytes;
};

// One or two Latin-1 or CP1252 characters among English, French or German.
const WesternCase kWestern[] = {
    {"CopyrightSign", "Copyright \xA9 2024 Debian\n"},
    {"Apostrophe", "don\x92t stop the music\n"},
    {"ApostropheAfterAPeriod", "Unicode Inc.\x92s Data Files\n"},
    {"Euro",
     "Price: \x80"
     "5 each, paid\n"},
    {"TwoAccentsInAName",
     "  [ Fr\xE9"
     "d\xE9ric Bonnard ]\n"},
    {"AccentsStartingALine", "\xE9l\xE9ments du commentaire\n"},
    {"UmlautBeforeALetter",
     "Kurt G\xF6"
     "del, Escher, Bach\n"},
    {"PairApartFromWords", "empty guillemets \xAB\xBB here\n"},
    {"Quotes", "the \x93quoted\x94 word\n"},
    {"Ellipsis", "wait for it\x85 and more\n"},
    {"LongTextStrayNearItsEnd",
     Repeated(kProse, 200000) + "Copyright \xA9 2024\n" + kProse},
    {"LongTextTwoStrays",
     "It\x92s " + Repeated(kProse, 100000) + "caf\xE9 " + kProse},
};

void PrintTo(const WesternCase& c, std::ostream* os) { *os << c.name; }

class WesternTextTest : public testing::TestWithParam<WesternCase> {};

TEST_P(WesternTextTest, IsNoJapaneseCharset) {
  const Detection detection = Detected(GetParam().bytes);
  EXPECT_EQ(std::u16string(detection.charset), u"");
  EXPECT_TRUE(detection.doubt == Doubt::kNoJapaneseText ||
              detection.doubt == Doubt::kNoCharsetReadsIt)
      << static_cast<int>(detection.doubt);
}

INSTANTIATE_TEST_SUITE_P(Detection, WesternTextTest,
                         testing::ValuesIn(kWestern),
                         [](const auto& info) { return info.param.name; });

struct DecidedCase {
  const char* name;
  std::string bytes;
  bool whole;
  std::u16string_view charset;
};

const std::string kAscii(100, 'a');

const DecidedCase kDecided[] = {
    // Bytes of ASCII alone are utf-8 at any length.
    {"Empty", "", true, textstream::kUtf8},
    {"DigitAndLineEnd", "0\n", true, textstream::kUtf8},
    {"TwoLetters", "ok", true, textstream::kUtf8},
    {"AWord", "okay", true, textstream::kUtf8},
    // The end of a prefix cutting a character short leaves the charset
    // possible; bytes no continuation makes text rule it out.
    {"ShiftJisLeadCutByThePrefix", kAscii + "\x93", false,
     textstream::kShiftJis},
    {"NoUtf8LeadCutByThePrefix", kAscii + "\x81", false, textstream::kShiftJis},
    {"Utf8CutByThePrefix", kAscii + "\xE6\x97", false, textstream::kUtf8},
    {"EucJpCutByThePrefix", kAscii + "\xC6\xFC\xCB\xDC\xB8\xEC\xA4", false,
     textstream::kEucJp},
    // Accented letters are text in UTF-8, which no stray byte makes.
    {"Utf8Accents", "caf\xC3\xA9 cr\xC3\xA8me\n", true, textstream::kUtf8},
    // Read side by side past the first chunk, where the others are left.
    {"LongShiftJis",
     Repeated("\x93\xFA\x96\x7B\x8C\xEA\x82\xCC\x83\x65\x83\x4C\x83\x58\r\n",
              300000),
     true, textstream::kShiftJis},
    {"LongUtf16Le",
     Repeated(std::string("\xE5\x65\x2C\x67\x6E\x30\x0A\x00", 8), 300000), true,
     textstream::kUtf16Le},
    {"AsciiThenEucJp", Repeated(kProse, 200000) + "\xC6\xFC\xCB\xDC\xA4\xCE\n",
     true, textstream::kEucJp},
};

void PrintTo(const DecidedCase& c, std::ostream* os) { *os << c.name; }

class DecidedTest : public testing::TestWithParam<DecidedCase> {};

TEST_P(DecidedTest, NamesTheCharset) {
  const DecidedCase& c = GetParam();
  const Detection detection = Detected(c.bytes, c.whole);
  EXPECT_EQ(std::u16string(detection.charset), std::u16string(c.charset))
      << static_cast<int>(detection.doubt);
}

INSTANTIATE_TEST_SUITE_P(Detection, DecidedTest, testing::ValuesIn(kDecided),
                         [](const auto& info) { return info.param.name; });

TEST(Detection, SaysWhereOnlyAsciiWasSeen) {
  EXPECT_TRUE(Detected(kProse).ascii_alone);
  EXPECT_FALSE(Detected(kProse + "\x1B$BF|\x1B(B").ascii_alone);
  EXPECT_FALSE(Detected("caf\xC3\xA9").ascii_alone);
}

TEST(Detection, GivesTheLineEndsOfTheReadingDecided) {
  const std::string line = "\x93\xFA\x96\x7B\x8C\xEA\x82\xCC";
  EXPECT_EQ(Detected(Repeated(line + "\r\n", 300000)).line_ends,
            TextLineEnds::kCrLf);
  EXPECT_EQ(Detected(Repeated(line + "\n", 300000) + line + "\r").line_ends,
            TextLineEnds::kMixed);
  EXPECT_EQ(Detected(line).line_ends, TextLineEnds::kNone);
}

TEST(Detection, ATruncatedEndOfTheWholeInputIsMalformed) {
  EXPECT_EQ(Detected(kAscii + "\x93", true).doubt, Doubt::kNoCharsetReadsIt);
}

TEST(Detection, BinaryIsReadByNoCharset) {
  EXPECT_EQ(Detected("\xFF\xFF\xFF").doubt, Doubt::kNoCharsetReadsIt);
  std::string elf(
      "\x7F"
      "ELF\x02\x01\x01",
      7);
  for (int i = 0; i < 4096; ++i) elf.push_back(static_cast<char>(i * 37));
  EXPECT_EQ(Detected(elf).doubt, Doubt::kNoCharsetReadsIt);
}

// Halfwidth katakana alone in EUC-JP read as common kanji in Shift_JIS, far
// ahead after a while: that lead must not leave EUC-JP's reading behind.
TEST(Detection, LongHalfwidthKatakanaStayUndecided) {
  const Detection detection =
      Detected(Repeated("\x8E\xC3\x8E\xBD\x8E\xC4 \x8E\xC3\x8E\xDE\n", 300000));
  EXPECT_EQ(detection.doubt, Doubt::kCloseReadings);
  EXPECT_EQ(detection.candidates.size(), 2u);
}

TEST(Detection, LinesOfUtf8AndShiftJisAreMixed) {
  const std::string utf8 =
      "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE3\x83\x86\n";
  const std::string shift_jis = "\x93\xFA\x96\x7B\x8C\xEA\x82\xCC\x83\x65\n";
  // Shift_JIS first, whose reading of the UTF-8 lines is mojibake but no
  // error, far past the first chunk.
  const std::string read_by_shift_jis =  // オプション
      "\xE3\x82\xAA\xE3\x83\x97\xE3\x82\xB7\xE3\x83\xA7\xE3\x83\xB3\n";
  const std::string shift_jis_first =
      Repeated(shift_jis, 300000) + Repeated(read_by_shift_jis, 1000);
  for (const std::string& text :
       {utf8 + shift_jis, utf8 + "ascii\n" + shift_jis + utf8,
        shift_jis_first}) {
    const Detection detection = Detected(text);
    EXPECT_EQ(detection.doubt, Doubt::kMixedUtf8AndOthers);
    EXPECT_EQ(detection.candidates,
              (std::vector<std::u16string_view>{textstream::kUtf8,
                                                textstream::kShiftJis}));
  }
}

}  // namespace

namespace {

// Counted eight bytes at a time, the line ends of bytes cut anywhere (a CR
// and its LF in two pieces) are those of the same text counted a character
// at a time.
TEST(LineEndTally, BytesCountAsTheirText) {
  const char* const ends[] = {"\n", "\r\n", "\r"};
  std::uint32_t seed = 7;
  const auto next = [&seed] { return seed = seed * 1103515245 + 12345; };
  for (int kinds = 1; kinds < 8; ++kinds) {
    for (int round = 0; round < 20; ++round) {
      std::string text;
      while (text.size() < 300) {
        text.append(next() % 11, 'x');
        const int end = static_cast<int>(next() >> 8) % 3;
        if (kinds & (1 << end)) text += ends[end];
      }
      const std::size_t cut = next() % text.size();
      textstream::detail::LineEndTally bytes;
      bytes.AddBytes(std::string_view(text).substr(0, cut));
      bytes.AddBytes(std::string_view(text).substr(cut));
      textstream::detail::LineEndTally units;
      units.Add(std::u16string(text.begin(), text.end()));
      EXPECT_EQ(bytes.Kind(), units.Kind()) << text;
    }
  }
}

}  // namespace
