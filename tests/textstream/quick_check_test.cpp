// A charset's quick check vouches for bytes without decoding them, so the
// loader trusts it as it trusts the decoder: whatever it vouches for must
// decode, to the units it counted, and it must vouch for valid text (or it
// saves nothing). Every one- to four-byte form, valid or not, is put where
// it straddles a vector block, ends the input, or is cut short by the end.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "buffer.h"
#include "codec.h"

namespace textstream_test {
namespace {

using textstream::detail::Codec;
using textstream::detail::DecodeState;
using textstream::detail::TextBuffer;

const Codec* VectorUtf8() {
  __builtin_cpu_init();
  if (!__builtin_cpu_supports("avx2")) return nullptr;
  for (const Codec& codec : textstream::detail::avx2::kCodecs) {
    if (codec.name == u"utf-8") return &codec;
  }
  return nullptr;
}

struct Placement {
  const char* name;
  std::size_t before;  // ASCII bytes before the form
  std::size_t after;   // and after it
};

void PrintTo(const Placement& place, std::ostream* out) { *out << place.name; }

class QuickCheck : public testing::TestWithParam<Placement> {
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
    // whether it starts with a byte-order mark.
    if (!whole.error_offset && bytes.size() >= 3) {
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
  const Codec* codec = VectorUtf8();
  if (codec == nullptr) GTEST_SKIP() << "no AVX2 here";
  const Placement& place = GetParam();
  const std::string before(place.before, 'a');
  const std::string after(place.after, 'z');
  const unsigned char tails[] = {0x00, 0x7F, 0x80, 0x8F, 0x90, 0x9F,
                                 0xA0, 0xBF, 0xC0, 0xE3, 0xF0, 0xFF};
  auto form = [&](std::initializer_list<unsigned> form_bytes) {
    std::string bytes = before;
    for (unsigned b : form_bytes) bytes += static_cast<char>(b);
    Check(*codec, bytes + after);
  };
  for (unsigned first = 0; first < 256; ++first) {
    for (unsigned second = 0; second < 256; ++second) {
      form({first, second});
      if (first < 0xC0) continue;
      for (unsigned char third : tails) {
        form({first, second, third});
        if (first < 0xF0) continue;
        for (unsigned char fourth : tails) form({first, second, third, fourth});
      }
    }
  }
  // Not a check that vouches for nothing and so passes the rest.
  EXPECT_GT(vouched_, 10000u);
}

INSTANTIATE_TEST_SUITE_P(Utf8, QuickCheck,
                         testing::Values(Placement{"AtTheStart", 0, 40},
                                         Placement{"AcrossABlock", 30, 40},
                                         Placement{"AtTheEnd", 29, 0},
                                         Placement{"Alone", 0, 0},
                                         Placement{"AtTheEndOfABlock", 60, 0}),
                         [](const testing::TestParamInfo<Placement>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace textstream_test
