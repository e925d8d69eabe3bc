// The UTF-8 and UTF-16 codecs take runs of characters several at a time.
// These tests put the character that ends a run (a surrogate pair, a lone
// surrogate, a malformed byte) at every place within and across such a run.
#include <gtest/gtest.h>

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

TEST_P(FastPaths, LoneSurrogateAnywhereIsNotWritten) {
  const std::u16string_view charset = Name(GetParam());
  TempDir dir;
  for (char16_t lone : {u'\xD83D', u'\xDE00'}) {
    for (std::size_t at = 0; at < kPlaces; ++at) {
      std::u16string text = Filler(kPlaces);
      text.insert(at, 1, lone);
      const Encoded saved = EncodeWithStream(dir, charset, text);
      ASSERT_EQ(saved.status.code(), StatusCode::kUnrepresentable)
          << "at " << at;
      EXPECT_NE(
          saved.status.message().find("column " + std::to_string(at + 1) + " "),
          std::string::npos)
          << saved.status.message();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(InEveryUnicodeCharset, FastPaths,
                         testing::ValuesIn(model::kUnicodeCharsets),
                         CharsetParamName);

class Utf16FastPaths : public testing::TestWithParam<Charset> {};

TEST_P(Utf16FastPaths, LoneSurrogateAnywhereIsMalformedAtItsOffset) {
  const std::u16string_view charset = Name(GetParam());
  const bool little = GetParam() == Charset::kUtf16Le;
  TempDir dir;
  const std::string valid =
      EncodeWithStream(dir, charset, Filler(kPlaces)).bytes;
  for (std::size_t at = 0; at < kPlaces; ++at) {
    std::string bytes = valid;
    const std::size_t offset = 2 + 2 * at;  // after the byte-order mark
    bytes.insert(offset, little ? "\x00\xDC"sv : "\xDC\x00"sv);
    const Decoded loaded = DecodeWithStream(dir, charset, bytes);
    ASSERT_EQ(loaded.status.code(), StatusCode::kMalformedInput);
    EXPECT_NE(loaded.status.message().find("byte offset " +
                                           std::to_string(offset) + " "),
              std::string::npos)
        << loaded.status.message();
  }
}

INSTANTIATE_TEST_SUITE_P(InBothByteOrders, Utf16FastPaths,
                         testing::Values(Charset::kUtf16Le, Charset::kUtf16Be),
                         CharsetParamName);

TEST(Utf8FastPaths, MalformedBytesAnywhereAreReportedAtTheirOffset) {
  TempDir dir;
  const std::string valid =
      EncodeWithStream(dir, u"utf-8", Filler(kPlaces)).bytes;
  // A surrogate's encoding, an overlong form, a stray continuation byte,
  // leads of two and three bytes cut short (by the next character, which
  // may fall in the next block).
  for (const std::string bad :
       {"\xED\xA0\x80", "\xE0\x80\xAF", "\x80", "\xC2", "\xE3\x81"}) {
    std::size_t offset = 3;  // after the byte-order mark
    for (std::size_t i = 0; i < kPlaces; ++i) {
      std::string bytes = valid;
      bytes.insert(offset, bad);
      const Decoded loaded = DecodeWithStream(dir, u"utf-8", bytes);
      ASSERT_EQ(loaded.status.code(), StatusCode::kMalformedInput);
      EXPECT_NE(loaded.status.message().find("byte offset " +
                                             std::to_string(offset) + " "),
                std::string::npos)
          << Hex(bad) << ": " << loaded.status.message();
      // The next character boundary: ASCII is one byte, × and § two, kana
      // three.
      const auto lead = static_cast<unsigned char>(valid[offset]);
      offset += lead < 0x80 ? 1 : lead < 0xE0 ? 2 : 3;
    }
  }
}

}  // namespace
}  // namespace textstream_test

namespace textstream_test {
namespace {

// Shift_JIS and EUC-JP take ASCII in vector runs and their two-byte forms
// from a table; a malformed sequence or a character the charset lacks must
// still be reported where it is, wherever it falls among those runs.
struct MultiByteCase {
  std::u16string_view charset;
  std::string_view bad;  // bytes the charset does not read
};

// A case's name in test listings: the charset and its bytes in hex.
std::string MultiByteCaseName(std::u16string_view charset,
                              std::string_view bytes) {
  std::string name = Utf8(charset) == "shift_jis" ? "ShiftJis" : "EucJp";
  for (const char byte : bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    name += kDigits[static_cast<unsigned char>(byte) >> 4];
    name += kDigits[byte & 0xF];
  }
  return name;
}

// Names the case in test listings, in place of its bytes.
void PrintTo(const MultiByteCase& c, std::ostream* os) {
  *os << Utf8(c.charset) << ' ' << Hex(c.bad);
}

class MultiByteFastPaths : public ::testing::TestWithParam<MultiByteCase> {};

TEST_P(MultiByteFastPaths, MalformedBytesAnywhereAreReportedAtTheirOffset) {
  TempDir dir;
  const std::string valid =
      EncodeWithStream(dir, GetParam().charset, Filler(kPlaces)).bytes;
  std::size_t offset = 0;
  for (std::size_t i = 0; i < kPlaces; ++i) {
    std::string bytes = valid;
    bytes.insert(offset, GetParam().bad);
    const Decoded loaded = DecodeWithStream(dir, GetParam().charset, bytes);
    ASSERT_EQ(loaded.status.code(), StatusCode::kMalformedInput);
    EXPECT_NE(loaded.status.message().find("byte offset " +
                                           std::to_string(offset) + " "),
              std::string::npos)
        << loaded.status.message();
    // ASCII is one byte, kana and kanji two, in both charsets.
    offset += static_cast<unsigned char>(valid[offset]) < 0x80 ? 1 : 2;
  }
}

// With AVX2 the two charsets look up pairs unchecked and check the output
// for a few thousand bytes at a time (2048), decoding again one character
// at a time where a 0 shows a pair that was no character. These are the
// places around such a check, in characters of the filler, which is mostly
// two-byte characters.
std::vector<std::size_t> PlacesAroundACheck() {
  std::vector<std::size_t> places;
  for (std::size_t at = 0; at < kPlaces; ++at) places.push_back(at);
  for (std::size_t at = 1200; at < 1500; ++at) places.push_back(at);
  return places;
}

std::size_t ByteOffsetOf(std::size_t characters, const std::string& bytes) {
  std::size_t offset = 0;
  for (std::size_t i = 0; i < characters; ++i)
    offset += static_cast<unsigned char>(bytes[offset]) < 0x80 ? 1 : 2;
  return offset;
}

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
  const std::u16string filler = Filler(1600);
  const std::string valid = EncodeWithStream(dir, charset, filler).bytes;
  for (const std::size_t at : PlacesAroundACheck()) {
    std::string bytes = valid;
    bytes.insert(ByteOffsetOf(at, valid), rare);
    std::u16string text = filler;
    text.insert(at, alone.text);
    const Decoded loaded = DecodeWithStream(dir, charset, bytes);
    ASSERT_TRUE(loaded.status.ok()) << loaded.status.message();
    EXPECT_TRUE(loaded.text == text) << "at character " << at;
  }
}

// A malformed sequence after a rare form: the stretch that holds both is
// decoded again, and the error is still where it is.
TEST_P(MultiByteRareForms, MalformedBytesAfterThemAreReportedAtTheirOffset) {
  TempDir dir;
  const std::u16string_view charset = GetParam().charset;
  const std::string bad = charset == u"shift_jis" ? "\xA0" : "\xA1\x41";
  const std::string valid = std::string(GetParam().rare) +
                            EncodeWithStream(dir, charset, Filler(1600)).bytes;
  for (const std::size_t at : PlacesAroundACheck()) {
    const std::size_t offset =
        GetParam().rare.size() +
        ByteOffsetOf(at, valid.substr(GetParam().rare.size()));
    std::string bytes = valid;
    bytes.insert(offset, bad);
    const Decoded loaded = DecodeWithStream(dir, charset, bytes);
    ASSERT_EQ(loaded.status.code(), StatusCode::kMalformedInput);
    EXPECT_NE(loaded.status.message().find("byte offset " +
                                           std::to_string(offset) + " "),
              std::string::npos)
        << loaded.status.message();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Charsets, MultiByteRareForms,
    ::testing::Values(RareCase{u"euc-jp", "\x8F\xB0\xA1"},
                      RareCase{u"euc-jp", "\x8E\xB1"},
                      RareCase{u"euc-jp", std::string_view("\0", 1)},
                      RareCase{u"shift_jis", "\xB1"},
                      RareCase{u"shift_jis", "\x80"},
                      RareCase{u"shift_jis", "\xF0\x40"},
                      RareCase{u"shift_jis", std::string_view("\0", 1)}),
    [](const ::testing::TestParamInfo<RareCase>& info) {
      return MultiByteCaseName(info.param.charset, info.param.rare);
    });

struct Charset {
  std::u16string_view name;
  const char* test_name;
};

void PrintTo(const Charset& charset, std::ostream* os) {
  *os << charset.test_name;
}

class MultiByteEncoding : public ::testing::TestWithParam<Charset> {};

TEST_P(MultiByteEncoding, UnencodableCharacterAnywhereIsPlacedByColumn) {
  TempDir dir;
  // ISO-2022-JP cannot write its own escape and shift bytes either.
  for (std::u16string_view missing :
       {u"\u0E01"sv, u"\U0001F600"sv, u"\x1B"sv, u"\x0E"sv}) {
    if (missing.size() == 1 && missing[0] < 0x80 &&
        GetParam().name != u"iso-2022-jp")
      continue;
    for (std::size_t at = 0; at < kPlaces; ++at) {
      std::u16string text = Filler(kPlaces);
      text.insert(at, missing);
      const Encoded saved = EncodeWithStream(dir, GetParam().name, text);
      ASSERT_EQ(saved.status.code(), StatusCode::kUnrepresentable);
      EXPECT_NE(
          saved.status.message().find("column " + std::to_string(at + 1) + " "),
          std::string::npos)
          << saved.status.message();
    }
  }
}

// ISO-2022-JP reads ASCII in vector runs that must stop at the bytes it
// does not take as text.
TEST(Iso2022JpFastPaths, ShiftBytesAnywhereInAsciiAreMalformedAtTheirOffset) {
  TempDir dir;
  const std::string valid(kPlaces, 'a');
  for (const char bad : {'\x0E', '\x0F', '\x80'}) {
    for (std::size_t at = 0; at < kPlaces; ++at) {
      std::string bytes = valid;
      bytes.insert(at, 1, bad);
      const Decoded loaded = DecodeWithStream(dir, u"iso-2022-jp", bytes);
      ASSERT_EQ(loaded.status.code(), StatusCode::kMalformedInput);
      EXPECT_NE(loaded.status.message().find("byte offset " +
                                             std::to_string(at) + " "),
                std::string::npos)
          << loaded.status.message();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Charsets, MultiByteFastPaths,
    ::testing::Values(MultiByteCase{u"shift_jis", "\xA0"},
                      MultiByteCase{u"shift_jis", "\x85\x3F"},
                      MultiByteCase{u"euc-jp", "\xFF"},
                      MultiByteCase{u"euc-jp", "\xA1\x41"},
                      MultiByteCase{u"euc-jp", "\x8E\xE0"}),
    [](const ::testing::TestParamInfo<MultiByteCase>& info) {
      return MultiByteCaseName(info.param.charset, info.param.bad);
    });

INSTANTIATE_TEST_SUITE_P(Charsets, MultiByteEncoding,
                         ::testing::Values(Charset{u"shift_jis", "ShiftJis"},
                                           Charset{u"euc-jp", "EucJp"},
                                           Charset{u"iso-2022-jp",
                                                   "Iso2022Jp"}),
                         [](const ::testing::TestParamInfo<Charset>& info) {
                           return std::string(info.param.test_name);
                         });

}  // namespace
}  // namespace textstream_test
