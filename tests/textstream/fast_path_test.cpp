// The codecs take runs of characters several at a time. These tests put
// what ends a run (a surrogate pair, a character the charset lacks, a
// malformed sequence, a rare form) at every place within and across such
// runs, and expect it found where it is.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "test_support.h"

namespace textstream_test {
namespace {

using textstream::StatusCode;
using namespace std::string_view_literals;

// Past two of the largest blocks any codec takes at once (64 bytes).
constexpr std::size_t kPlaces = 200;

// Kana and ASCII mixed closely, then long runs of each, and a few characters
// UTF-8 writes in two bytes, so that every path of the codecs runs: the
// vector runs of ASCII and of kana, the mixed blocks, and the one-character
// steps.
std::u16string Filler(std::size_t size) {
  static constexpr std::u16string_view kPattern =
      u"aかbきcくdけeこ かきくけこさしすせそたちつてとなにぬねのはひふへほ"
      u"abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJ 日本語の文, ok. 2×3 §4";
  std::u16string text;
  for (std::size_t i = 0; i < size; ++i) text += kPattern[i % kPattern.size()];
  return text;
}

class FastPaths : public testing::TestWithParam<Charset> {};

TEST_P(FastPaths, SurrogatePairAnywhereSurvivesARoundTrip) {
  const std::u16string_view charset = Name(GetParam());
  TempDir dir;
  for (std::size_t at = 0; at < kPlaces; ++at) {
    std::u16string text = Filler(kPlaces);
    text.insert(at, u"\U0001F600");
    const Encoded saved = EncodeWithStream(dir, charset, text);
    ASSERT_TRUE(saved.status.ok()) << saved.status.message();
    const Decoded loaded = DecodeWithStream(dir, charset, saved.bytes);
    ASSERT_TRUE(loaded.status.ok()) << loaded.status.message();
    EXPECT_TRUE(loaded.text == text) << "pair at " << at;
  }
}

INSTANTIATE_TEST_SUITE_P(InEveryUnicodeCharset, FastPaths,
                         testing::ValuesIn(model::kUnicodeCharsets),
                         CharsetParamName);

// A character a charset cannot write, put at every place of the filler:
// the save must fail and name the character's column.
struct UnwritableCase {
  std::u16string_view charset;
  std::u16string_view missing;
};

// "_D83D_DE00": code units as part of a test's name.
std::string UnitsInTestName(std::u16string_view units) {
  std::string name;
  for (const char16_t unit : units) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "_%04X", static_cast<unsigned>(unit));
    name += hex;
  }
  return name;
}

void PrintTo(const UnwritableCase& c, std::ostream* os) {
  *os << Utf8(c.charset) << UnitsInTestName(c.missing);
}

class UnwritableAnywhere : public testing::TestWithParam<UnwritableCase> {};

TEST_P(UnwritableAnywhere, IsPlacedByItsColumn) {
  TempDir dir;
  for (std::size_t at = 0; at < kPlaces; ++at) {
    std::u16string text = Filler(kPlaces);
    text.insert(at, GetParam().missing);
    const Encoded saved = EncodeWithStream(dir, GetParam().charset, text);
    ASSERT_EQ(saved.status.code(), StatusCode::kUnrepresentable) << "at " << at;
    EXPECT_NE(
        saved.status.message().find("column " + std::to_string(at + 1) + " "),
        std::string::npos)
        << saved.status.message();
  }
}

// Lone surrogates in the Unicode charsets; a character outside JIS and an
// emoji in the others, and ISO-2022-JP's own escape and shift bytes, which
// it cannot write as text either.
INSTANTIATE_TEST_SUITE_P(
    Charsets, UnwritableAnywhere,
    testing::Values(UnwritableCase{kUtf8, u"\xD83D"},
                    UnwritableCase{kUtf8, u"\xDE00"},
                    UnwritableCase{kUtf16Le, u"\xD83D"},
                    UnwritableCase{kUtf16Le, u"\xDE00"},
                    UnwritableCase{kUtf16Be, u"\xD83D"},
                    UnwritableCase{kUtf16Be, u"\xDE00"},
                    UnwritableCase{kShiftJis, u"\u0E01"},
                    UnwritableCase{kShiftJis, u"\U0001F600"},
                    UnwritableCase{kEucJp, u"\u0E01"},
                    UnwritableCase{kEucJp, u"\U0001F600"},
                    UnwritableCase{kIso2022Jp, u"\u0E01"},
                    UnwritableCase{kIso2022Jp, u"\U0001F600"},
                    UnwritableCase{kIso2022Jp, u"\x1B"},
                    UnwritableCase{kIso2022Jp, u"\x0E"}),
    [](const testing::TestParamInfo<UnwritableCase>& info) {
      return NameInTests(info.param.charset) +
             UnitsInTestName(info.param.missing);
    });

// Which valid text the malformed bytes are put into, and at which of its
// characters.
enum class Stretch {
  kAscii,         // a run of ASCII, for the vector runs of ISO-2022-JP
  kFiller,        // the first places of the filler
  kAroundACheck,  // the filler around the multi-byte charsets' output check
};

// Bytes a charset does not read, put before each chosen character of valid
// text (after `before`, a form the bytes start with): the load must fail at
// their byte offset.
struct MalformedCase {
  std::u16string_view charset;
  std::string_view bad;
  Stretch stretch = Stretch::kFiller;
  std::string_view before = {};
};

void PrintTo(const MalformedCase& c, std::ostream* os) {
  *os << Utf8(c.charset) << ' ' << Hex(c.bad);
  if (!c.before.empty()) *os << " after " << Hex(c.before);
}

// With AVX2 Shift_JIS and EUC-JP look up pairs unchecked and check the
// output for a few thousand bytes at a time (2048), decoding again one
// character at a time where a 0 shows a pair that was no character. These
// are the places around such a check, in characters of the filler, which is
// mostly two-byte characters.
constexpr std::size_t kFillerAroundACheck = 1600;

std::vector<std::size_t> PlacesAroundACheck() {
  std::vector<std::size_t> places;
  for (std::size_t at = 0; at < kPlaces; ++at) places.push_back(at);
  for (std::size_t at = 1200; at < 1500; ++at) places.push_back(at);
  return places;
}

std::u16string TextOf(Stretch stretch) {
  switch (stretch) {
    case Stretch::kAscii:
      return std::u16string(kPlaces, u'a');
    case Stretch::kFiller:
      return Filler(kPlaces);
    case Stretch::kAroundACheck:
      return Filler(kFillerAroundACheck);
  }
  return {};
}

std::vector<std::size_t> PlacesIn(Stretch stretch) {
  if (stretch == Stretch::kAroundACheck) return PlacesAroundACheck();
  std::vector<std::size_t> places(kPlaces);
  for (std::size_t at = 0; at < kPlaces; ++at) places[at] = at;
  return places;
}

// The bytes of the filler's character that starts with `lead`: it holds no
// surrogate pairs, halfwidth katakana or three-byte EUC-JP forms.
std::size_t CharacterBytes(std::u16string_view charset, unsigned char lead) {
  if (charset == kUtf16Le || charset == kUtf16Be) return 2;
  if (charset == kUtf8) return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : 3;
  return lead < 0x80 ? 1 : 2;
}

// The byte offsets of the characters numbered `places` (ascending) of the
// text whose first character starts at `start`.
std::vector<std::size_t> OffsetsOf(const std::vector<std::size_t>& places,
                                   std::u16string_view charset,
                                   std::string_view bytes, std::size_t start) {
  std::vector<std::size_t> offsets;
  std::size_t offset = start, character = 0;
  for (const std::size_t place : places) {
    for (; character < place; ++character) {
      offset +=
          CharacterBytes(charset, static_cast<unsigned char>(bytes[offset]));
    }
    offsets.push_back(offset);
  }
  return offsets;
}

class MalformedAnywhere : public testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedAnywhere, IsReportedAtItsOffset) {
  const MalformedCase& c = GetParam();
  TempDir dir;
  const std::string text_bytes =
      EncodeWithStream(dir, c.charset, TextOf(c.stretch)).bytes;
  const std::size_t bom = EncodeWithStream(dir, c.charset, u"").bytes.size();
  const std::string valid = std::string(c.before) + text_bytes;
  for (const std::size_t offset : OffsetsOf(PlacesIn(c.stretch), c.charset,
                                            valid, c.before.size() + bom)) {
    std::string bytes = valid;
    bytes.insert(offset, c.bad);
    const Decoded loaded = DecodeWithStream(dir, c.charset, bytes);
    ASSERT_EQ(loaded.status.code(), StatusCode::kMalformedInput)
        << "at byte " << offset;
    EXPECT_NE(loaded.status.message().find("byte offset " +
                                           std::to_string(offset) + " "),
              std::string::npos)
        << loaded.status.message();
  }
}

// The UTF-8 and UTF-16 fast paths: a lone low surrogate in either byte
// order; a surrogate's encoding, an overlong form, a stray continuation
// byte, a lead cut short. Shift_JIS and EUC-JP: a byte that is no lead, pairs
// without a character, also after a rare form (see MultiByteRareForms below),
// whose stretch is decoded again. ISO-2022-JP reads ASCII in vector runs that
// must stop at the bytes it does not take as text.
INSTANTIATE_TEST_SUITE_P(
    Charsets, MalformedAnywhere,
    testing::Values(
        MalformedCase{kUtf16Le, "\x00\xDC"sv},
        MalformedCase{kUtf16Be, "\xDC\x00"sv},
        MalformedCase{kUtf8, "\xED\xA0\x80"},
        MalformedCase{kUtf8, "\xE0\x80\xAF"}, MalformedCase{kUtf8, "\x80"},
        // Leads of two and three bytes cut short by the next character,
        // which may fall in the next block.
        MalformedCase{kUtf8, "\xC2"}, MalformedCase{kUtf8, "\xE3\x81"},
        MalformedCase{kShiftJis, "\xA0"}, MalformedCase{kShiftJis, "\x85\x3F"},
        MalformedCase{kEucJp, "\xFF"}, MalformedCase{kEucJp, "\xA1\x41"},
        MalformedCase{kEucJp, "\x8E\xE0"},
        MalformedCase{kEucJp, "\xA1\x41", Stretch::kAroundACheck,
                      "\x8F\xB0\xA1"},
        MalformedCase{kEucJp, "\xA1\x41", Stretch::kAroundACheck, "\x8E\xB1"},
        MalformedCase{kEucJp, "\xA1\x41", Stretch::kAroundACheck, "\0"sv},
        MalformedCase{kShiftJis, "\xA0", Stretch::kAroundACheck, "\xB1"},
        MalformedCase{kShiftJis, "\xA0", Stretch::kAroundACheck, "\x80"},
        MalformedCase{kShiftJis, "\xA0", Stretch::kAroundACheck, "\xF0\x40"},
        MalformedCase{kShiftJis, "\xA0", Stretch::kAroundACheck, "\0"sv},
        MalformedCase{kIso2022Jp, "\x0E", Stretch::kAscii},
        MalformedCase{kIso2022Jp, "\x0F", Stretch::kAscii},
        MalformedCase{kIso2022Jp, "\x80", Stretch::kAscii}),
    [](const testing::TestParamInfo<MalformedCase>& info) {
      std::string name = NameInTests(info.param.charset) + "_" +
                         BytesInTestName(info.param.bad);
      if (!info.param.before.empty()) {
        name += "_After_" + BytesInTestName(info.param.before);
      }
      return name;
    });

// Bytes that decode, yet not as the steps take ASCII and pairs: a longer
// form, a single byte beyond ASCII, a NUL (which leaves a 0 of its own).
struct RareCase {
  std::u16string_view charset;
  std::string_view rare;
};

void PrintTo(const RareCase& c, std::ostream* os) {
  *os << Utf8(c.charset) << ' ' << Hex(c.rare);
}

class MultiByteRareForms : public ::testing::TestWithParam<RareCase> {};

TEST_P(MultiByteRareForms, DecodeAnywhereAsOnTheirOwn) {
  TempDir dir;
  const std::u16string_view charset = GetParam().charset;
  const std::string rare(GetParam().rare);
  const Decoded alone = DecodeWithStream(dir, charset, rare);
  ASSERT_TRUE(alone.status.ok()) << alone.status.message();
  const std::u16string filler = Filler(kFillerAroundACheck);
  const std::string valid = EncodeWithStream(dir, charset, filler).bytes;
  const std::vector<std::size_t> places = PlacesAroundACheck();
  const std::vector<std::size_t> offsets = OffsetsOf(places, charset, valid, 0);
  for (std::size_t i = 0; i < places.size(); ++i) {
    std::string bytes = valid;
    bytes.insert(offsets[i], rare);
    std::u16string text = filler;
    text.insert(places[i], alone.text);
    const Decoded loaded = DecodeWithStream(dir, charset, bytes);
    ASSERT_TRUE(loaded.status.ok()) << loaded.status.message();
    EXPECT_TRUE(loaded.text == text) << "at character " << places[i];
  }
}

INSTANTIATE_TEST_SUITE_P(Charsets, MultiByteRareForms,
                         ::testing::Values(RareCase{kEucJp, "\x8F\xB0\xA1"},
                                           RareCase{kEucJp, "\x8E\xB1"},
                                           RareCase{kEucJp, "\0"sv},
                                           RareCase{kShiftJis, "\xB1"},
                                           RareCase{kShiftJis, "\x80"},
                                           RareCase{kShiftJis, "\xF0\x40"},
                                           RareCase{kShiftJis, "\0"sv}),
                         [](const ::testing::TestParamInfo<RareCase>& info) {
                           return NameInTests(info.param.charset) + "_" +
                                  BytesInTestName(info.param.rare);
                         });

}  // namespace
}  // namespace textstream_test
