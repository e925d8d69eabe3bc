// Every build of the JIS charsets' codecs the processor runs (portable, AVX2;
// the AVX-512 build runs AVX2's) must decode and encode exactly as the
// reference model does: the same text or bytes, and the same first error at
// the same place. ISO-2022-JP's steps take a vector of ASCII or of kanji
// pairs at a time with the escapes between them, and check their lookups
// every 2048 bytes; the Shift_JIS and EUC-JP encoders take eight characters
// at a time where ASCII and two-byte ones mix. So the cases put each
// malformed or rare sequence, and each character the steps leave to the
// one-character rules, at every place of texts whose runs end at every place
// of a vector, and around a check.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "charset_model/decode.h"
#include "charset_model/encode.h"
#include "codecs/codec.h"
#include "exact_decode.h"
#include "processor_builds.h"
#include "test_support.h"

namespace textstream_test {
namespace {

using textstream::detail::Codec;
using textstream::detail::Encoder;
using namespace std::string_view_literals;

struct Build {
  const char* name;
  const Codec* codec;
};

const Codec* CodecIn(const Codec (&codecs)[textstream::detail::kCodecCount],
                     std::u16string_view name) {
  for (const Codec& codec : codecs) {
    if (codec.name == name) return &codec;
  }
  return nullptr;
}

std::vector<Build> BuildsOf(std::u16string_view charset) {
  std::vector<Build> builds{
      {"portable", CodecIn(textstream::detail::portable::kCodecs, charset)}};
  if (ProcessorRunsBuild("avx2"))
    builds.push_back(
        {"avx2", CodecIn(textstream::detail::avx2::kCodecs, charset)});
  return builds;
}

void ExpectAsTheModel(const std::vector<Build>& builds, Charset charset,
                      std::string_view bytes, const std::string& where) {
  const model::Decoded expected = model::Decode(charset, bytes);
  for (const Build& build : builds) {
    const DecodeOutcome decoded = Decode(*build.codec, bytes);
    ASSERT_EQ(decoded.error_offset, expected.error_offset)
        << build.name << where;
    ASSERT_TRUE(decoded.text == expected.text) << build.name << where;
  }
}

// ASCII and kanji runs of every length around a 16- and a 32-byte vector,
// between the escapes of both forms: valid ISO-2022-JP.
std::string RunsOfEveryLength() {
  static constexpr std::string_view kAscii =
      "The quick brown fox jumps over the lazy dog, 0123456789 times.";
  static constexpr std::string_view kPairs =
      "F|K\\8l$NJ8;z$r$R$i$,$J$GFI$`%F%9%H$G$9!#4A;z$H2>L>"
      "$+$?$+$J$H$R$i$,$J!\"%+%?%+%J$b:.$8$k";
  std::string bytes;
  const std::size_t lengths[] = {1, 2, 7, 14, 15, 16, 17, 18, 30, 31, 32, 33};
  for (std::size_t k = 0; k < std::size(lengths); ++k) {
    bytes += kAscii.substr(0, lengths[k]);
    bytes += k % 2 == 0 ? "\x1B$B" : "\x1B$@";
    bytes += kPairs.substr(0, 2 * lengths[(k + 5) % std::size(lengths)]);
    bytes += "\x1B(B";
  }
  return bytes;
}

// Mostly kanji, long enough that a check of the steps' lookups falls inside.
std::string PastACheck() {
  std::string bytes;
  while (bytes.size() < 2600) bytes += "ab\x1B$B4A;z$N%F%-%9%H$G$9\x1B(B\r\n";
  return bytes;
}

// Every kind of malformed sequence, and the forms the steps leave to the
// one-character rules, which must still decode.
constexpr std::string_view kInserted[] = {
    "\x1B(J\\~"sv,  // Roman
    "\x1B(I12"sv,   // halfwidth katakana
    "\x1B(Z"sv,     // an escape that selects no set
    "\x1B$A"sv,     // another
    "\x1B"sv,       // a lone escape
    "\x1B$B"sv,     // to kanji: in a row with the next escape, or not
    "\x1B(B"sv,     // to ASCII, likewise
    "\x1B$@"sv,     // the older form of the escape to kanji
    "\x80"sv,       // never in ISO-2022-JP
    "\xA4\xA2"sv,   // an EUC-JP pair, which kanji mode must not read
    "\x0E"sv,       // shift-out
    "\x0F"sv,       // shift-in
    "\x7F"sv,       // not a JIS byte
    "\x20"sv,       // nor this
    "\x21"sv,       // a lead byte alone, or ASCII
    "\x22\x2F"sv,   // a pair JIS X 0208 leaves empty
    "\x7E\x7E"sv,   // another, in the last row
    std::string_view("\0", 1),  // ASCII, but no part of a pair
};

class Iso2022JpBuilds : public testing::Test {
 protected:
  const std::vector<Build> builds_ = BuildsOf(kIso2022Jp);
};

TEST_F(Iso2022JpBuilds, DecodeAnySequenceAnywhereAsTheModel) {
  const std::string valid = RunsOfEveryLength();
  ExpectAsTheModel(builds_, Charset::kIso2022Jp, valid, ": the valid text");
  for (const std::string_view inserted : kInserted) {
    for (std::size_t at = 0; at <= valid.size(); ++at) {
      std::string bytes = valid;
      bytes.insert(at, inserted);
      ExpectAsTheModel(builds_, Charset::kIso2022Jp, bytes,
                       ": " + Hex(inserted) + " at " + std::to_string(at));
    }
  }
}

TEST_F(Iso2022JpBuilds, DecodeAroundACheckAsTheModel) {
  const std::string valid = PastACheck();
  for (const std::string_view inserted :
       {"\x22\x2F"sv, std::string_view("\0", 1), "\x80"sv, "\x1B(J\\"sv}) {
    for (std::size_t at = 1900; at <= 2300; ++at) {
      std::string bytes = valid;
      bytes.insert(at, inserted);
      ExpectAsTheModel(builds_, Charset::kIso2022Jp, bytes,
                       ": " + Hex(inserted) + " at " + std::to_string(at));
    }
  }
}

TEST_F(Iso2022JpBuilds, DecodeEveryLengthOfATextAsTheModel) {
  const std::string valid = RunsOfEveryLength();
  for (std::size_t size = 0; size <= valid.size(); ++size) {
    ExpectAsTheModel(builds_, Charset::kIso2022Jp,
                     std::string_view(valid).substr(0, size),
                     ": first " + std::to_string(size) + " bytes");
  }
}

// "D83D DE00": code units, for failure output.
std::string Units(std::u16string_view units) {
  std::string named;
  for (const char16_t unit : units) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "%04X ", static_cast<unsigned>(unit));
    named += hex;
  }
  return named;
}

struct EncodeOutcome {
  std::string bytes;  // up to the first character the charset lacks
  std::optional<std::size_t> failure;  // that character's first unit
};

EncodeOutcome Encode(const Codec& codec, std::u16string_view text) {
  std::vector<unsigned char> out(Encoder::kMaxBytesPerUnit * text.size() +
                                 Encoder::kMaxFinishBytes);
  const auto encoder = codec.make_encoder();
  unsigned char* at = out.data();
  EncodeOutcome outcome;
  if (const auto failed = encoder->Encode(text, at)) {
    outcome.failure = failed->index;
  } else {
    at += encoder->Finish(at);
  }
  outcome.bytes.assign(reinterpret_cast<const char*>(out.data()),
                       static_cast<std::size_t>(at - out.data()));
  return outcome;
}

// The model's bytes: a stateless charset writes each character alone.
EncodeOutcome ModelEncode(Charset charset, std::u16string_view text) {
  EncodeOutcome outcome;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    const bool pair = (c & 0xFC00) == 0xD800 && i + 1 < text.size() &&
                      (text[i + 1] & 0xFC00) == 0xDC00;
    if (pair) c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
    const std::optional<std::string> bytes =
        model::IsSurrogate(c) ? std::nullopt : model::BytesAlone(charset, c);
    if (!bytes) {
      outcome.failure = i;
      return outcome;
    }
    outcome.bytes += *bytes;
    if (pair) ++i;
  }
  return outcome;
}

// ASCII and kana or kanji alternating in runs of every length from one
// character to past a step of eight, then longer runs of each.
std::u16string AlternatingRuns() {
  static constexpr std::u16string_view kAscii = u"a /b;c-d0e1f2g3h4i5j6k7";
  static constexpr std::u16string_view kJapanese =
      u"悪賢割戻わるがしこ漢字仮名交じり文の辞書項目";
  std::u16string text;
  for (std::size_t ascii = 1, japanese = 3; text.size() < 220;
       ascii = ascii % 11 + 1, japanese = japanese % 13 + 1) {
    text += kAscii.substr(0, ascii);
    text += kJapanese.substr(0, japanese);
  }
  return text;
}

// What the steps leave to the one-character rules: single-byte forms, the
// user-defined area, JIS-standard forms, JIS X 0212 (EUC-JP only), and what
// neither charset holds.
constexpr std::u16string_view kInsertedCharacters[] = {
    u"\uFF71"sv,
    u"\u00A5"sv,
    u"\u203E"sv,
    u"\u0080"sv,
    u"\uE000"sv,
    u"\u2212"sv,
    u"\u301C"sv,
    u"\u4E02"sv,
    u"\u0E01"sv,
    u"\U0001F600"sv,
    u"\xD83D"sv,
    u"\xDE00"sv,
    std::u16string_view(u"\0", 1)};

struct EncodedCharset {
  const char* name;
  std::u16string_view charset;
  Charset model;
};

class MultiByteEncoderBuilds : public testing::TestWithParam<EncodedCharset> {};

TEST_P(MultiByteEncoderBuilds, EncodeAnyCharacterAnywhereAsTheModel) {
  const std::vector<Build> builds = BuildsOf(GetParam().charset);
  const std::u16string valid = AlternatingRuns();
  for (const std::u16string_view inserted : kInsertedCharacters) {
    for (std::size_t at = 0; at <= valid.size(); ++at) {
      std::u16string text = valid;
      text.insert(at, inserted);
      const EncodeOutcome expected = ModelEncode(GetParam().model, text);
      for (const Build& build : builds) {
        const EncodeOutcome encoded = Encode(*build.codec, text);
        const std::string where = std::string(build.name) + ": " +
                                  Units(inserted) + " at " + std::to_string(at);
        ASSERT_EQ(encoded.failure, expected.failure) << where;
        ASSERT_EQ(encoded.bytes, expected.bytes) << where;
      }
    }
  }
}

TEST_P(MultiByteEncoderBuilds, EncodeEveryLengthOfATextAsTheModel) {
  const std::vector<Build> builds = BuildsOf(GetParam().charset);
  const std::u16string valid = AlternatingRuns();
  for (std::size_t size = 0; size <= valid.size(); ++size) {
    const std::u16string_view text = std::u16string_view(valid).substr(0, size);
    const EncodeOutcome expected = ModelEncode(GetParam().model, text);
    for (const Build& build : builds) {
      const EncodeOutcome encoded = Encode(*build.codec, text);
      ASSERT_EQ(encoded.failure, expected.failure) << build.name << size;
      ASSERT_EQ(encoded.bytes, expected.bytes) << build.name << size;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Charsets, MultiByteEncoderBuilds,
    testing::Values(EncodedCharset{"ShiftJis", kShiftJis, Charset::kShiftJis},
                    EncodedCharset{"EucJp", kEucJp, Charset::kEucJp}),
    [](const testing::TestParamInfo<EncodedCharset>& info) {
      return info.param.name;
    });

}  // namespace
}  // namespace textstream_test
