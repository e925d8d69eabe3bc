// Every build of the UTF-8 codec the processor runs (portable, AVX2,
// AVX-512) must decode and encode exactly as the reference model and the
// portable build do: the same text, and the same first error at the same
// place. The vector kernels take blocks of 32 and 64 bytes that start where
// a character starts, so the cases put each malformed or rare sequence at
// every byte of several texts (every alignment to those blocks), and cut
// each text at every length.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "charset_model/decode.h"
#include "codecs/codec.h"
#include "exact_decode.h"
#include "processor_builds.h"
#include "test_support.h"

namespace textstream_test {
namespace {

using textstream::detail::Codec;
using textstream::detail::Encoder;
using textstream::detail::Unencodable;
using namespace std::string_view_literals;

struct Build {
  const char* name;
  const Codec* utf8;
};

const Codec* Utf8In(const Codec (&codecs)[textstream::detail::kCodecCount]) {
  for (const Codec& codec : codecs) {
    if (codec.name == kUtf8) return &codec;
  }
  return nullptr;
}

// The vector builds this processor runs; the portable one is the reference.
std::vector<Build> VectorBuilds() {
  std::vector<Build> builds;
  if (ProcessorRunsBuild("avx2"))
    builds.push_back({"avx2", Utf8In(textstream::detail::avx2::kCodecs)});
  if (ProcessorRunsBuild("avx512"))
    builds.push_back({"avx512", Utf8In(textstream::detail::avx512::kCodecs)});
  return builds;
}

const Codec& Portable() {
  return *Utf8In(textstream::detail::portable::kCodecs);
}

struct EncodeOutcome {
  std::string bytes;  // up to the failure, with the byte-order mark
  std::optional<Unencodable> failure;
};

EncodeOutcome Encode(const Codec& codec, std::u16string_view text) {
  std::vector<unsigned char> out(Encoder::kMaxPrefixBytes +
                                 Encoder::kMaxBytesPerUnit * text.size() +
                                 Encoder::kMaxFinishBytes);
  const auto encoder = codec.make_encoder();
  unsigned char* at = out.data() + encoder->Prefix(out.data());
  EncodeOutcome outcome;
  outcome.failure = encoder->Encode(text, at);
  if (!outcome.failure) at += encoder->Finish(at);
  outcome.bytes.assign(reinterpret_cast<const char*>(out.data()),
                       static_cast<std::size_t>(at - out.data()));
  return outcome;
}

// Texts of the kinds the kernels tell apart: long runs of ASCII, of kana,
// of two-byte forms, and all of them mixed with four-byte ones.
struct Filler {
  const char* name;
  std::u16string_view pattern;
};

const Filler kFillers[] = {
    {"Mixed",
     u"aかbきcくdけeこ かきくけこさしすせそ abcdefghijklmnopqrstuvwxyz 日本語"
     u"の文, ok. 2×3 §4"},
    {"Ascii", u"The quick brown fox jumps over the lazy dog. 0123456789\r\n"},
    {"Kana", u"かきくけこさしすせそたちつてとなにぬねのはひふへほまみむめも"},
    {"TwoByte", u"§×÷ÀÉÎÕÜßàéîõüÿĀĒĪŌŪαβγδεζηθικλμνξοπρστυφχψωАБВГД"},
    {"FourByte", u"a\U0001F600かb\U00020B9F日本\U0001F4A9 語ok"},
};

void PrintTo(const Filler& filler, std::ostream* out) { *out << filler.name; }

std::u16string Text(const Filler& filler, std::size_t units) {
  std::u16string text;
  while (text.size() < units) text += filler.pattern;
  return text;
}

std::string Utf8Of(std::u16string_view text) {
  const EncodeOutcome encoded = Encode(Portable(), text);
  return encoded.bytes.substr(3);  // without the byte-order mark
}

// Every kind of malformed sequence, and the forms the kernels leave to the
// scalar steps, which must still decode.
constexpr std::string_view kInserted[] = {
    "\x80"sv,
    "\xBF"sv,
    "\xC0\x80"sv,
    "\xC1\xBF"sv,
    "\xC2"sv,
    "\xE3\x81"sv,
    "\xE0\x80\x80"sv,
    "\xE0\x9F\xBF"sv,
    "\xED\xA0\x80"sv,
    "\xED\xBF\xBF"sv,
    "\xF0\x80\x80\x80"sv,
    "\xF0\x8F\xBF\xBF"sv,
    "\xF0\x9F\x98"sv,
    "\xF4\x90\x80\x80"sv,
    "\xF5\x80\x80\x80"sv,
    "\xFF"sv,
    "\xFE"sv,
    "\xEF\xBB\xBF"sv,
    "\xC3\x97"sv,
    "\xF0\x9F\x98\x80"sv,
    "\xF4\x8F\xBF\xBF"sv,
    "\xEF\xBF\xBF"sv,
    std::string_view("\0", 1),
};

void ExpectSameDecoding(const Build& build, std::string_view bytes,
                        const std::string& where) {
  const DecodeOutcome portable = Decode(Portable(), bytes);
  const DecodeOutcome vector = Decode(*build.utf8, bytes);
  EXPECT_EQ(vector.error_offset, portable.error_offset) << build.name << where;
  EXPECT_TRUE(vector.text == portable.text) << build.name << where;
}

class Utf8Builds : public testing::TestWithParam<Filler> {
 protected:
  void SetUp() override {
    builds_ = VectorBuilds();
    if (builds_.empty()) GTEST_SKIP() << "this processor runs no vector build";
  }
  std::vector<Build> builds_;
};

// The portable build against the model, then each vector build against it.
TEST_P(Utf8Builds, DecodeAnySequenceAnywhereAsThePortableBuildAndTheModel) {
  const std::string valid = Utf8Of(Text(GetParam(), 120));
  for (const std::string_view inserted : kInserted) {
    for (std::size_t at = 0; at <= valid.size(); ++at) {
      std::string bytes = valid;
      bytes.insert(at, inserted);
      const std::string where =
          ": " + Hex(inserted) + " at " + std::to_string(at);
      const model::Decoded expected = model::Decode(Charset::kUtf8, bytes);
      const DecodeOutcome portable = Decode(Portable(), bytes);
      ASSERT_EQ(portable.error_offset, expected.error_offset) << where;
      ASSERT_TRUE(portable.text == expected.text) << where;
      for (const Build& build : builds_)
        ExpectSameDecoding(build, bytes, where);
    }
  }
}

TEST_P(Utf8Builds, DecodeEveryLengthOfATextAsThePortableBuild) {
  const std::string valid = Utf8Of(Text(GetParam(), 200));
  for (std::size_t size = 0; size <= valid.size(); ++size) {
    for (const Build& build : builds_) {
      ExpectSameDecoding(build, std::string_view(valid).substr(0, size),
                         ": first " + std::to_string(size) + " bytes");
    }
  }
}

TEST_P(Utf8Builds, EncodeLoneSurrogatesAnywhereAsThePortableBuild) {
  const std::u16string valid = Text(GetParam(), 150);
  for (const char16_t lone : {u'\xD83D', u'\xDE00'}) {
    for (std::size_t at = 0; at <= valid.size(); ++at) {
      std::u16string text = valid;
      text.insert(at, 1, lone);
      const EncodeOutcome portable = Encode(Portable(), text);
      const bool splits_a_pair =
          at > 0 && at < valid.size() && (valid[at - 1] & 0xFC00) == 0xD800;
      ASSERT_TRUE(portable.failure.has_value()) << at;
      // Put inside a pair, a low surrogate leaves the pair's own high half
      // as the first one alone.
      if (!splits_a_pair) {
        EXPECT_EQ(portable.failure->index, at);
        EXPECT_EQ(portable.failure->code_point, lone);
      }
      for (const Build& build : builds_) {
        const EncodeOutcome vector = Encode(*build.utf8, text);
        const std::string where =
            std::string(build.name) + " at " + std::to_string(at);
        ASSERT_TRUE(vector.failure.has_value()) << where;
        EXPECT_EQ(vector.failure->index, portable.failure->index) << where;
        EXPECT_EQ(vector.failure->code_point, portable.failure->code_point)
            << where;
        EXPECT_EQ(vector.bytes, portable.bytes) << where;
      }
    }
  }
}

TEST_P(Utf8Builds, EncodeEveryLengthOfATextAsThePortableBuild) {
  const std::u16string valid = Text(GetParam(), 200);
  for (std::size_t size = 0; size <= valid.size(); ++size) {
    const std::u16string_view text = std::u16string_view(valid).substr(0, size);
    const EncodeOutcome portable = Encode(Portable(), text);
    for (const Build& build : builds_) {
      const EncodeOutcome vector = Encode(*build.utf8, text);
      const std::string where =
          std::string(build.name) + " first " + std::to_string(size) + " units";
      EXPECT_EQ(vector.bytes, portable.bytes) << where;
      EXPECT_EQ(vector.failure.has_value(), portable.failure.has_value())
          << where;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Texts, Utf8Builds, testing::ValuesIn(kFillers),
                         [](const testing::TestParamInfo<Filler>& info) {
                           return info.param.name;
                         });

}  // namespace
}  // namespace textstream_test
