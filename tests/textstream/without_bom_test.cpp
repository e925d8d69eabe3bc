// The charsets that save UTF-8 and UTF-16 without a byte-order mark: the
// same bytes as their base charset, less the mark, on every save path (one
// block, many blocks on many threads, UTF-16 written straight from memory).
#include "textstream/without_bom.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>

#include "test_support.h"
#include "textstream/stream.h"

namespace {

using textstream_test::DecodeWithStream;
using textstream_test::EncodeWithStream;
using textstream_test::TempDir;

struct Variant {
  const char* name;
  std::u16string_view without_bom;
  std::u16string_view base;
  // Counted in bytes of the saved file, not UTF-16 units: EF BB BF for UTF-8, two bytes for
  // UTF-16.
  std::size_t bom_size;
};

const Variant kVariants[] = {
    {"Utf8", textstream::kUtf8WithoutBom, textstream::kUtf8, 3},
    {"Utf16Le", textstream::kUtf16LeWithoutBom, textstream::kUtf16Le, 2},
    {"Utf16Be", textstream::kUtf16BeWithoutBom, textstream::kUtf16Be, 2},
};

// Mixed text with a pair, long enough (when repeated) to be saved in
// several blocks.
std::u16string SampleText(std::size_t repeats) {
  // 22 UTF-16 units, as the emoji takes two: 40 bytes in UTF-8, 44 in UTF-16.
  const std::u16string unit = u"Japanese 日本語のテキスト \U0001F600\r\n";
  std::u16string text;
  text.reserve(unit.size() * repeats);
  for (std::size_t i = 0; i < repeats; ++i) text += unit;
  return text;
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in Variant's namespace;
// failures then show the name instead of raw bytes.
void PrintTo(const Variant& variant, std::ostream* os) { *os << variant.name; }

class WithoutBomTest : public testing::TestWithParam<Variant> {};

TEST_P(WithoutBomTest, SavesTheBaseBytesLessTheMark) {
  TempDir dir;
  // Empty text, a single unit, and 9437184 / 24 = 393216 repeats, which give 8650752 units: 15 MiB
  // in UTF-8, 16.5 MiB in UTF-16.
  for (const std::size_t repeats :
       {std::size_t{0}, std::size_t{1}, std::size_t{(9u << 20) / 24}}) {
    const std::u16string text = SampleText(repeats);
    const auto with_mark = EncodeWithStream(dir, GetParam().base, text);
    const auto without = EncodeWithStream(dir, GetParam().without_bom, text);
    ASSERT_TRUE(with_mark.status.ok()) << with_mark.status.message();
    ASSERT_TRUE(without.status.ok()) << without.status.message();
    // Guards the substr below, which throws std::out_of_range when the mark is longer than the
    // file; with empty text the file must still hold the mark.
    ASSERT_GE(with_mark.bytes.size(), GetParam().bom_size);
    EXPECT_TRUE(without.bytes == with_mark.bytes.substr(GetParam().bom_size))
        << "text of " << text.size() << " units";
  }
}

TEST_P(WithoutBomTest, LoadsAsTheBaseCharset) {
  TempDir dir;
  const auto saved = EncodeWithStream(dir, GetParam().base, u"かな");
  ASSERT_TRUE(saved.status.ok());
  // The same text with its mark and then without, 9 and 6 bytes in UTF-8: a mark must not reach
  // the text, nor be required.
  for (const std::string& bytes :
       {saved.bytes, saved.bytes.substr(GetParam().bom_size)}) {
    const auto loaded = DecodeWithStream(dir, GetParam().without_bom, bytes);
    ASSERT_TRUE(loaded.status.ok()) << loaded.status.message();
    EXPECT_EQ(loaded.text, u"かな");
  }
}

TEST_P(WithoutBomTest, StillRefusesALoneSurrogate) {
  TempDir dir;
  // A high surrogate with nothing after it can form no pair, so the save must fail.
  const auto saved =
      EncodeWithStream(dir, GetParam().without_bom, std::u16string(1, 0xD800));
  EXPECT_EQ(saved.status.code(), textstream::StatusCode::kUnrepresentable);
}

INSTANTIATE_TEST_SUITE_P(Charsets, WithoutBomTest, testing::ValuesIn(kVariants),
                         [](const testing::TestParamInfo<Variant>& info) {
                           // Becomes part of the test's name, so it must be unique and hold only
                           // letters, digits or underscores.
                           return std::string(info.param.name);
                         });

}  // namespace
