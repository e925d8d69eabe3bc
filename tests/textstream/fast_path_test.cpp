// The UTF-8 and UTF-16 codecs take runs of characters several at a time.
// These tests put the character that ends a run (a surrogate pair, a lone
// surrogate, a malformed byte) at every place within and across such a run.
#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace textstream_test {
namespace {

using textstream::StatusCode;
using namespace std::string_view_literals;

constexpr std::size_t kPlaces = 40;  // several runs of 8 or 16 units

// Kana and ASCII mixed, so both the ASCII and the three-byte UTF-8 paths run.
std::u16string Filler(std::size_t size) {
  static constexpr std::u16string_view kPattern = u"aかbきcくdけeこ";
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
  // A surrogate's encoding, an overlong form, a stray continuation byte.
  for (const std::string bad : {"\xED\xA0\x80", "\xE0\x80\xAF", "\x80"}) {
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
      // The next character boundary: ASCII is one byte, kana three.
      offset += static_cast<unsigned char>(valid[offset]) < 0x80 ? 1 : 3;
    }
  }
}

}  // namespace
}  // namespace textstream_test
