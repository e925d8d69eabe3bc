// A charset's quick check vouches for bytes without decoding them, so the
// loader trusts it as it trusts the decoder: whatever it vouches for must
// decode, to the units it counted, and it must vouch for valid text (or it
// saves nothing). Every one- to four-byte form, valid or not, is put where
// it straddles a vector block, ends the input, or is cut short by the end.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "codecs/codec.h"
#include "common/buffer.h"

namespace textstream_test {
namespace {

using textstream::detail::Codec;
using textstream::detail::DecodeState;
using textstream::detail::TextBuffer;

// The codec of that name in the build this run is on (vector_path.h): the
// suite runs on each build in turn; only the vector builds have checks.
const Codec* VectorCodec(std::u16string_view name) {
  const Codec* codec = textstream::detail::FindCodec(name);
  return codec->quick_check != nullptr ? codec : nullptr;
}

struct Placement {
  const char* name;
  std::size_t before;  // ASCII bytes before the form
  std::size_t after;   // and after it
};

// Where a form goes: against the edges of the 32-byte blocks of the AVX2
// UTF-8 check and the 64-byte blocks of the AVX-512 one and of the
// multi-byte one, and of the input.
const Placement kPlacements[] = {
    {"AtTheStart", 0, 40},       {"AcrossAVector", 30, 40},
    {"AcrossABlock", 62, 40},    {"AfterABlock", 63, 40},
    {"AtTheEnd", 29, 0},         {"Alone", 0, 0},
    {"AtTheEndOfABlock", 62, 0}, {"AtTheEndOfTwoBlocks", 126, 0},
};

struct Case {
  std::u16string_view charset;
  Placement place;
};

void PrintTo(const Case& c, std::ostream* out) {
  *out << std::string(c.charset.begin(), c.charset.end()) << ' '
       << c.place.name;
}

std::vector<Case> Cases(std::initializer_list<std::u16string_view> charsets) {
  std::vector<Case> cases;
  for (std::u16string_view charset : charsets) {
    for (const Placement& place : kPlacements)
      cases.push_back({charset, place});
  }
  return cases;
}

std::string CaseName(const testing::TestParamInfo<Case>& info) {
  std::string name;
  for (char16_t c : info.param.charset) {
    if (std::isalnum(c)) name += static_cast<char>(c);
  }
  return name + info.param.place.name;
}

class QuickCheck : public testing::TestWithParam<Case> {
 protected:
  // Checks one input against the decoder; counts the inputs vouched for.
  void Check(const Codec& codec, const std::string& bytes) {
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    DecodeState quick_state;
    std::size_t quick_units = 0;
    const std::size_t vouched =
        codec.quick_check(in, bytes.size(), quick_state, quick_units);

    TextBuffer out(bytes.size() + 1);
    DecodeState state;
    const auto whole = codec.decode(in, bytes.size(), out.data(), state);
    if (vouched != 0) {
      ++vouched_;
      DecodeState prefix_state;
      const auto prefix = codec.decode(in, vouched, out.data(), prefix_state);
      ASSERT_FALSE(prefix.error_offset) << Hex(bytes) << " vouched " << vouched;
      ASSERT_EQ(prefix.units, quick_units) << Hex(bytes);
    }
    // Valid text is vouched for whole, once it is long enough to tell
    // whether it starts with a byte-order mark, unless it holds what the
    // check leaves to the decoder (EUC-JP's three-byte form).
    const bool left_to_decoder =
        (codec.name == u"euc-jp" || codec.name == u"eucjp-ms") &&
        bytes.find('\x8F') != std::string::npos;
    if (!whole.error_offset && bytes.size() >= 3 && !left_to_decoder) {
      ASSERT_EQ(vouched, bytes.size()) << Hex(bytes);
    }
  }

  static std::string Hex(const std::string& bytes) {
    std::string shown;
    for (unsigned char b : bytes) {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%02X ", b);
      shown += hex;
    }
    return shown;
  }

  std::size_t vouched_ = 0;
};

TEST_P(QuickCheck, VouchesOnlyForWhatDecodes) {
  const Codec* codec = VectorCodec(GetParam().charset);
  if (codec == nullptr) GTEST_SKIP() << "the portable build has no quick check";
  ASSERT_NE(codec->quick_check, nullptr);
  const bool utf8 = GetParam().charset == u"utf-8";
  const Placement& place = GetParam().place;
  const std::string before(place.before, 'a');
  const std::string after(place.after, 'z');
  const unsigned char tails[] = {0x00, 0x40, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0,
                                 0xA1, 0xBF, 0xC0, 0xE3, 0xF0, 0xFE, 0xFF};
  auto form = [&](std::initializer_list<unsigned> form_bytes) {
    std::string bytes = before;
    for (unsigned b : form_bytes) bytes += static_cast<char>(b);
    Check(*codec, bytes + after);
  };
  for (unsigned first = 0; first < 256; ++first) {
    for (unsigned second = 0; second < 256; ++second) {
      form({first, second});
      if (first < (utf8 ? 0xC0u : 0x80u)) continue;
      for (unsigned char third : tails) {
        form({first, second, third});
        if (first < (utf8 ? 0xF0u : 0x100u)) continue;
        for (unsigned char fourth : tails) form({first, second, third, fourth});
      }
    }
  }
  // Not a check that vouches for nothing and so passes the rest.
  EXPECT_GT(vouched_, 10000u);
}

INSTANTIATE_TEST_SUITE_P(Charsets, QuickCheck,
                         testing::ValuesIn(Cases({u"utf-8", u"shift_jis",
                                                  u"euc-jp", u"eucjp-ms"})),
                         CaseName);

// Runs of bytes that may all be lead bytes, so which ones are is only told
// by counting from the run's start, across block edges. UTF-8 has no such
// runs: its lead bytes are never continuation bytes.
class QuickCheckLeadRuns : public QuickCheck {};

TEST_P(QuickCheckLeadRuns, CountsLeadBytesAcrossBlocks) {
  const Codec* codec = VectorCodec(GetParam().charset);
  if (codec == nullptr) GTEST_SKIP() << "the portable build has no quick check";
  // 亜 twice, in bytes that are all lead bytes of the charset.
  const std::string pair =
      GetParam().charset == u"shift_jis" ? "\x88\x9F" : "\xB0\xA1";
  const Placement& place = GetParam().place;
  for (std::size_t pairs : {31, 32, 33, 64, 65}) {
    std::string run;
    for (std::size_t i = 0; i < pairs; ++i) run += pair;
    const std::string before(place.before, 'a');
    for (const std::string& end : {std::string(), std::string("z"),
                                   pair.substr(0, 1), std::string("\xFF")}) {
      Check(*codec, before + run + end);
      Check(*codec, before + "\xA1" + run + end);  // a single byte or a lead
    }
  }
  EXPECT_GT(vouched_, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Charsets, QuickCheckLeadRuns,
    testing::ValuesIn(Cases({u"shift_jis", u"euc-jp", u"eucjp-ms"})), CaseName);

}  // namespace
}  // namespace textstream_test
