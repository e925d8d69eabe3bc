// Texts of several megabytes are loaded and saved in pieces side by side.
// These tests hold that to what a single pass from the start gives: the same
// bytes, the same characters, and the same first error, wherever a piece
// boundary or a read block boundary falls.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <vector>

#include "test_support.h"

namespace textstream_test {
namespace {

using textstream::StatusCode;

constexpr std::size_t kMiB = std::size_t{1} << 20;

// Lines of kana, kanji, fullwidth forms and ASCII ending in CRLF: every
// character is held by every charset, and every line ends in ASCII.
std::u16string MixedText(std::size_t min_units) {
  static const std::u16string kLines[] = {
      u"日本語のテキストを変換します。\r\n",
      u"ASCII text with digits 0123456789 and (punctuation).\r\n",
      u"カタカナ、ひらがな、漢字：東京都千代田区１－２－３\r\n",
      u"全角ＡＢＣ　記号※〒→★①㈱\r\n",
      u"\r\n",
  };
  std::u16string text;
  for (std::size_t i = 0; text.size() < min_units; ++i) {
    text += kLines[i % std::size(kLines)];
  }
  return text;
}

// What one pass gives for a text whose lines all end in ASCII: encoding it
// line by line and joining the pieces (a byte-order mark once, at the start).
std::string LineByLine(const TempDir& dir, std::u16string_view charset,
                       std::u16string_view text) {
  std::string joined;
  std::size_t bom = 0;
  for (std::size_t begin = 0; begin < text.size();) {
    const std::size_t lf = text.find(u'\n', begin);
    const std::size_t end =
        lf == std::u16string_view::npos ? text.size() : lf + 1;
    // Lines repeat, so encode each distinct one once.
    static std::map<std::pair<std::u16string, std::u16string>, std::string>
        cache;
    const auto key =
        std::make_pair(std::u16string(charset),
                       std::u16string(text.substr(begin, end - begin)));
    auto found = cache.find(key);
    if (found == cache.end()) {
      Encoded line = EncodeWithStream(dir, charset, key.second);
      Require(line.status, "encoding a line");
      found = cache.emplace(key, line.bytes).first;
    }
    const std::string& bytes = found->second;
    if (joined.empty()) {
      const std::string empty = EncodeWithStream(dir, charset, u"").bytes;
      bom = empty.size();
      joined = bytes;
    } else {
      joined.append(bytes, bom, std::string::npos);
    }
    begin = end;
  }
  return joined;
}

class LargeText : public ::testing::TestWithParam<Charset> {};

// 20 MiB of UTF-8 spans more than one read block, and each block is cut
// into pieces; three paddings move where a character straddles the block end.
TEST_P(LargeText, SavesAndLoadsLikeOnePass) {
  const std::u16string_view charset = Name(GetParam());
  TempDir dir;
  for (std::size_t padding = 0; padding < 3; ++padding) {
    const std::u16string text =
        std::u16string(padding, u'x') + MixedText(7 * kMiB);
    Encoded saved = EncodeWithStream(dir, charset, text);
    ASSERT_TRUE(saved.status.ok()) << saved.status.message();
    ASSERT_EQ(saved.bytes, LineByLine(dir, charset, text))
        << "padding " << padding;

    Decoded loaded = DecodeWithStream(dir, charset, saved.bytes);
    ASSERT_TRUE(loaded.status.ok()) << loaded.status.message();
    EXPECT_TRUE(loaded.text == text) << "padding " << padding;
  }
}

// A pipe cannot be read at an offset or measured first, so it is read in
// order in small blocks: hundreds of block ends fall inside characters.
TEST_P(LargeText, LoadsFromAPipeAsFromAFile) {
  const std::u16string_view charset = Name(GetParam());
  TempDir dir;
  const std::u16string text = std::u16string(1, u'x') + MixedText(3 * kMiB);
  Encoded saved = EncodeWithStream(dir, charset, text);
  ASSERT_TRUE(saved.status.ok()) << saved.status.message();
  const std::filesystem::path fifo = dir / "fifo.txt";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

  // A reader that stops early fails the comparison, not the process.
  std::signal(SIGPIPE, SIG_IGN);
  std::thread writer(
      [&] { std::ofstream(fifo, std::ios::binary) << saved.bytes; });
  textstream::StreamPtr stream = OpenStream(charset);
  const textstream::Status loaded = stream->LoadFromFile(PathArg(fifo));
  writer.join();
  ASSERT_TRUE(loaded.ok()) << loaded.message();
  Require(stream->Position(0), "rewinding");
  EXPECT_TRUE(WholeText(*stream) == text);
}

INSTANTIATE_TEST_SUITE_P(Charsets, LargeText,
                         ::testing::ValuesIn(model::kAllCharsets),
                         CharsetParamName);

// Where pieces may start, for every piece count a machine may use: after
// the first `marker` at or past each fraction of the file, or, with no
// marker (UTF-16), at the even offsets around each fraction.
std::vector<std::size_t> LikelyCuts(const std::string& bytes,
                                    std::optional<char> marker) {
  std::vector<std::size_t> cuts;
  for (std::size_t pieces = 2; pieces <= 8; ++pieces) {
    for (std::size_t k = 1; k < pieces; ++k) {
      const std::size_t target = bytes.size() / pieces * k;
      if (!marker) {
        for (std::size_t near = (target & ~std::size_t{1}) - 4;
             near <= target + 4; near += 2) {
          cuts.push_back(near);
        }
      } else if (const std::size_t at = bytes.find(*marker, target);
                 at != std::string::npos) {
        cuts.push_back(at);
      }
    }
  }
  return cuts;
}

struct Corruption {
  const char* label;
  std::u16string_view charset;
  std::optional<char> marker;  // see LikelyCuts
  int shift;                   // from the marker to where the bad bytes go
  std::string_view bad;        // goes there, in place of
  std::size_t replaces;        // this many bytes
  std::size_t error_at = 0;    // from there to the offset the message names
};

void PrintTo(const Corruption& c, std::ostream* out) { *out << c.label; }

class MalformedAtPieceBoundaries : public testing::TestWithParam<Corruption> {};

// A malformed sequence at a piece boundary, ending one piece or starting
// the next, is reported at its own offset, as a single pass would.
TEST_P(MalformedAtPieceBoundaries, AreReportedWhereTheyAre) {
  const Corruption& c = GetParam();
  TempDir dir;
  Encoded valid = EncodeWithStream(dir, c.charset, MixedText(3 * kMiB));
  ASSERT_TRUE(valid.status.ok()) << valid.status.message();
  for (const std::size_t cut : LikelyCuts(valid.bytes, c.marker)) {
    const std::size_t at = cut + static_cast<std::size_t>(c.shift);
    std::string bytes = valid.bytes;
    bytes.replace(at, c.replaces, c.bad);
    const Decoded loaded = DecodeWithStream(dir, c.charset, bytes);
    ASSERT_EQ(loaded.status.code(), StatusCode::kMalformedInput)
        << Utf8(c.charset) << " at " << at;
    EXPECT_NE(loaded.status.message().find(
                  "byte offset " + std::to_string(at + c.error_at) + " "),
              std::string::npos)
        << Utf8(c.charset) << " at " << at << ": " << loaded.status.message();
  }
}

using namespace std::string_view_literals;

INSTANTIATE_TEST_SUITE_P(
    LargeTextErrors, MalformedAtPieceBoundaries,
    testing::Values(
        Corruption{"ShiftJisBadByteAfterLf", u"shift_jis", '\n', 1, "\xFF"sv,
                   1},
        // In place of the CR: a piece ends with a sequence cut short by LF.
        Corruption{"ShiftJisLeadCutShortByLf", u"shift_jis", '\n', -1, "\x81"sv,
                   1},
        Corruption{"EucJpJis0212CutShortByLf", u"euc-jp", '\n', -1,
                   "\x8F\xA1"sv, 1},
        Corruption{"Utf8SequenceCutShortByLf", u"utf-8", '\n', -1, "\xE6\x97"sv,
                   1},
        Corruption{"Utf8ContinuationAfterLf", u"utf-8", '\n', 1, "\x80"sv, 1},
        Corruption{"Iso2022JpBadByteForAnEscape", u"iso-2022-jp", '\x1B', 0,
                   "\x80"sv, 1},
        // An escape straight before the one a piece starts with.
        Corruption{"Iso2022JpTwoEscapesInARow", u"iso-2022-jp", '\x1B', 0,
                   "\x1B(B"sv, 0, 3},
        Corruption{"Utf16LeLoneLowSurrogate", u"unicode", std::nullopt, 0,
                   "\x00\xDC"sv, 2},
        Corruption{"Utf16BeLoneLowSurrogate", u"unicodeFFFE", std::nullopt, 0,
                   "\xDC\x00"sv, 2}),
    LabelParamName());

// Two escapes in a row with a piece boundary between them. The file is laid
// out so that the boundary falls exactly there whenever the file is cut into
// an even number of pieces: the first escape ends at half its size.
TEST(LargeTextErrors, EscapesOnEitherSideOfACutAreTwoInARow) {
  const std::size_t size = 4 * kMiB;
  const std::size_t first = size / 2 - 3;
  std::string bytes(first, 'a');
  bytes += "\x1B(B\x1B$B";
  bytes.append(size - bytes.size(), 'a');
  TempDir dir;
  const Decoded loaded = DecodeWithStream(dir, u"iso-2022-jp", bytes);
  ASSERT_EQ(loaded.status.code(), StatusCode::kMalformedInput);
  EXPECT_NE(loaded.status.message().find("byte offset " +
                                         std::to_string(first + 3) + " "),
            std::string::npos)
      << loaded.status.message();
}

// Over one save block, UTF-16 in the machine's byte order is checked and
// written from the text's own memory, the other order through its encoder.
// Both must keep the pairs that straddle a cut and stop at the same first
// lone surrogate, wherever it falls.
TEST(LargeTextErrors, BigUtf16TextsKeepPairsAndStopAtTheFirstLoneSurrogate) {
  TempDir dir;
  std::u16string text = MixedText(9 * kMiB);
  std::vector<std::size_t> cuts;
  for (std::size_t pieces = 2; pieces <= 8; ++pieces) {
    for (std::size_t k = 1; k < pieces; ++k) {
      cuts.push_back(text.size() / pieces * k);
    }
  }
  std::sort(cuts.begin(), cuts.end());
  // A pair on either side of each, apart from the pair before it.
  cuts.erase(
      std::unique(cuts.begin(), cuts.end(),
                  [](std::size_t a, std::size_t b) { return b < a + 2; }),
      cuts.end());
  for (const std::size_t cut : cuts) text.replace(cut - 1, 2, u"\U0001F600");

  const Encoded little = EncodeWithStream(dir, u"unicode", text);
  ASSERT_TRUE(little.status.ok()) << little.status.message();
  std::string expected = "\xFF\xFE";
  for (const char16_t u : text) {
    expected += static_cast<char>(u & 0xFF);
    expected += static_cast<char>(u >> 8);
  }
  EXPECT_TRUE(little.bytes == expected);
  const Decoded back = DecodeWithStream(dir, u"unicode", little.bytes);
  EXPECT_TRUE(back.status.ok() && back.text == text);

  std::vector<std::size_t> places{0, text.size() - 1};
  for (const std::size_t cut : cuts) {
    // Just past the pair, unless that is the next pair.
    if (!model::IsSurrogate(text[cut + 1]) &&
        !model::IsSurrogate(text[cut + 2]))
      places.push_back(cut + 1);
  }
  for (const std::size_t at : places) {
    for (const char16_t lone : {u'\xD800', u'\xDC00'}) {
      std::u16string bad = text;
      // A second one at the end, which must not be the one reported.
      if (at + 1 < bad.size()) bad.back() = u'\xDBFF';
      bad[at] = lone;
      const Encoded native = EncodeWithStream(dir, u"unicode", bad);
      const Encoded swapped = EncodeWithStream(dir, u"unicodeFFFE", bad);
      ASSERT_EQ(native.status.code(), StatusCode::kUnrepresentable) << at;
      std::string message = native.status.message();
      message.replace(message.find(" in unicode:"), 12, " in unicodeFFFE:");
      EXPECT_EQ(message, swapped.status.message()) << at;
      EXPECT_NE(message.find(lone == u'\xD800' ? "U+D800" : "U+DC00"),
                std::string::npos)
          << message;
    }
  }
  EXPECT_EQ(dir.Entries().size(), 1u);  // the file of the last good save
}

// A character that cannot be written is named with its line and column
// wherever it falls among the pieces.
class UnrepresentableInALargeText : public testing::TestWithParam<Charset> {};

TEST_P(UnrepresentableInALargeText, IsPlacedByLineAndColumn) {
  TempDir dir;
  const std::u16string text = MixedText(5 * kMiB);
  for (std::size_t pieces = 2; pieces <= 8; ++pieces) {
    const std::size_t line_start = text.find(u'\n', text.size() / pieces) + 1;
    const std::size_t at = line_start + 3;
    std::u16string bad = text;
    bad[at] = u'\u0E01';  // THAI CHARACTER KO KAI: no JIS charset holds it
    std::size_t line = 1;
    for (std::size_t i = 0; i < at; ++i) line += text[i] == u'\n';
    const std::size_t column =
        at - text.rfind(u'\n', at - 1);  // all in the BMP
    const Encoded saved = EncodeWithStream(dir, Name(GetParam()), bad);
    ASSERT_EQ(saved.status.code(), StatusCode::kUnrepresentable)
        << pieces << " pieces";
    EXPECT_NE(
        saved.status.message().find("line " + std::to_string(line) +
                                    ", column " + std::to_string(column) + " "),
        std::string::npos)
        << saved.status.message();
  }
}

INSTANTIATE_TEST_SUITE_P(LargeTextErrors, UnrepresentableInALargeText,
                         testing::ValuesIn(model::kJisCharsets),
                         CharsetParamName);

// ISO-2022-JP stays in JIS X 0201 Roman across ASCII other than \ and ~;
// a piece starting inside such a run must not be written as if in ASCII.
TEST(LargeTextIso2022Jp, RomanStateCarriesAcrossPieces) {
  TempDir dir;
  const std::size_t run = 6 * kMiB;
  std::u16string text = u"\u00A5";
  text.append(run, u'a').append(u"\\");
  const Encoded saved = EncodeWithStream(dir, u"iso-2022-jp", text);
  ASSERT_TRUE(saved.status.ok()) << saved.status.message();
  std::string expected = "\x1B(J\x5C";
  expected.append(run, 'a').append("\x1B(B\\");
  EXPECT_TRUE(saved.bytes == expected);
}

// A loaded file that is copied to another stream and saved is decoded and
// encoded block by block on the way out, never held as a whole text. Its
// bytes must be those of saving the text itself, wherever a save block ends
// inside a character, read from a file or from a pipe.
using CharsetPair = std::tuple<Charset, Charset>;

std::string PairName(const testing::TestParamInfo<CharsetPair>& info) {
  return NameInTests(std::get<0>(info.param)) + "To" +
         NameInTests(std::get<1>(info.param));
}

// Loads `bytes` in `from` (through a FIFO when `piped`), copies the text to a
// stream in `to` and saves that.
Encoded ConvertWithStreams(const TempDir& dir, std::u16string_view from,
                           std::u16string_view to, const std::string& bytes,
                           bool piped) {
  const std::filesystem::path source = dir / "source.txt";
  const std::filesystem::path target = dir / "target.txt";
  std::filesystem::remove(source);
  std::thread writer;
  if (piped) {
    EXPECT_EQ(::mkfifo(source.c_str(), 0600), 0);
    std::signal(SIGPIPE, SIG_IGN);
    writer =
        std::thread([&] { std::ofstream(source, std::ios::binary) << bytes; });
  } else {
    WriteFileBytes(source, bytes);
  }
  textstream::StreamPtr read = OpenStream(from);
  Encoded result;
  result.status = read->LoadFromFile(PathArg(source));
  if (writer.joinable()) writer.join();
  if (!result.status.ok()) return result;
  textstream::StreamPtr write = OpenStream(to);
  Require(read->CopyTo(write.get(), textstream::adCopyAll), "copying");
  result.status =
      write->SaveToFile(PathArg(target), textstream::adSaveCreateOverWrite);
  if (result.status.ok()) result.bytes = ReadFileBytes(target);
  return result;
}

class LargeConversion : public testing::TestWithParam<CharsetPair> {};

TEST_P(LargeConversion, GivesTheBytesOfSavingTheText) {
  const auto [from, to] = GetParam();
  TempDir dir;
  for (std::size_t padding = 0; padding < 3; ++padding) {
    const std::u16string text =
        std::u16string(padding, u'x') + MixedText(3 * kMiB);
    const Encoded source = EncodeWithStream(dir, Name(from), text);
    Require(source.status, "writing the source");
    const Encoded expected = EncodeWithStream(dir, Name(to), text);
    Require(expected.status, "saving the text");
    for (const bool piped : {false, true}) {
      if (piped && padding != 1) continue;  // one layout is enough for pipes
      const Encoded converted =
          ConvertWithStreams(dir, Name(from), Name(to), source.bytes, piped);
      ASSERT_TRUE(converted.status.ok()) << converted.status.message();
      EXPECT_TRUE(converted.bytes == expected.bytes)
          << "padding " << padding << (piped ? ", from a pipe" : "");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Charsets, LargeConversion,
    testing::Combine(testing::ValuesIn(model::kAllCharsets),
                     testing::ValuesIn(model::kAllCharsets)),
    PairName);

// A character the target cannot hold is placed by line and column in the
// text, as when the text itself is saved, and no file is written.
TEST_P(UnrepresentableInALargeText, IsPlacedByLineAndColumnWhenConverted) {
  TempDir dir;
  const std::u16string text = MixedText(5 * kMiB);
  for (const std::size_t eighths : {1, 3, 4, 7}) {
    const std::size_t at = text.find(u'\n', text.size() / 8 * eighths) + 4;
    std::u16string bad = text;
    bad[at] = u'\u0E01';  // THAI CHARACTER KO KAI: no JIS charset holds it
    const Encoded source = EncodeWithStream(dir, kUtf8, bad);
    Require(source.status, "writing the source");
    const Encoded whole = EncodeWithStream(dir, Name(GetParam()), bad);
    ASSERT_EQ(whole.status.code(), StatusCode::kUnrepresentable);
    std::filesystem::remove(dir / "target.txt");

    const Encoded converted = ConvertWithStreams(dir, kUtf8, Name(GetParam()),
                                                 source.bytes, /*piped=*/false);
    EXPECT_EQ(converted.status.code(), StatusCode::kUnrepresentable);
    EXPECT_EQ(converted.status.message(), whole.status.message());
    EXPECT_FALSE(std::filesystem::exists(dir / "target.txt"));
  }
}

// An ISO-2022-JP file stays in one set across many save blocks: the decoder
// carries it from block to block, and so does the encoder.
TEST(LargeTextIso2022Jp, SetCarriesAcrossBlocksWhenConverted) {
  TempDir dir;
  const std::size_t run = 6 * kMiB;
  std::string bytes = "\x1B(J\x5C";
  bytes.append(run, 'a').append("\x1B(B\\");
  std::string utf8 = "\xEF\xBB\xBF\xC2\xA5";
  utf8.append(run, 'a').append("\\");
  for (const auto& [to, expected] :
       {std::pair<std::u16string_view, std::string>{kUtf8, utf8},
        {kIso2022Jp, bytes}}) {
    const Encoded converted =
        ConvertWithStreams(dir, kIso2022Jp, to, bytes, /*piped=*/false);
    ASSERT_TRUE(converted.status.ok()) << converted.status.message();
    EXPECT_TRUE(converted.bytes == expected) << NameInTests(to);
  }
}

}  // namespace
}  // namespace textstream_test
