// eucJP-ms held to glibc's EUC-JP-MS over every code: every one-, two- and
// three-byte sequence decoded by the codec of the build in use, every code
// point encoded, and every code glibc round-trips loaded and saved again
// through the stream, byte for byte.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "codecs/codec.h"
#include "common/buffer.h"
#include "common/unicode.h"
#include "test_support.h"

namespace textstream_test {
namespace {

using textstream::detail::Codec;
using textstream::detail::DecodeState;
using textstream::detail::Encoder;
using textstream::detail::TextBuffer;

using MaybeText = std::optional<std::u16string>;
using MaybeBytes = std::optional<std::string>;

const Codec& EucJpMs() {
  const Codec* codec = textstream::detail::FindCodec(textstream::kEucJpMs);
  if (codec == nullptr) throw std::runtime_error("no eucjp-ms codec");
  return *codec;
}

MaybeText Decode(const Codec& codec, const std::string& bytes) {
  TextBuffer out(bytes.size() + 64);
  DecodeState state;
  const auto result =
      codec.decode(reinterpret_cast<const unsigned char*>(bytes.data()),
                   bytes.size(), out.data(), state);
  if (result.error_offset) return std::nullopt;
  return std::u16string(out.data(), result.units);
}

MaybeBytes Encode(const Codec& codec, std::u16string_view text) {
  const std::unique_ptr<Encoder> encoder = codec.make_encoder();
  std::vector<unsigned char> out(Encoder::kMaxPrefixBytes +
                                 text.size() * Encoder::kMaxBytesPerUnit +
                                 Encoder::kMaxFinishBytes + 64);
  unsigned char* at = out.data() + encoder->Prefix(out.data());
  if (encoder->Encode(text, at)) return std::nullopt;
  at += encoder->Finish(at);
  return std::string(out.data(), at);
}

std::string Byte(unsigned value) {
  return std::string(1, static_cast<char>(value));
}

// Every byte alone; every two bytes from a byte 0x80 or above; 0x8F and
// every two bytes.
std::vector<std::string> EverySequence() {
  std::vector<std::string> sequences;
  for (unsigned first = 0; first < 0x100; ++first) {
    sequences.push_back(Byte(first));
    for (unsigned second = 0; second < 0x100; ++second) {
      if (first >= 0x80) sequences.push_back(Byte(first) + Byte(second));
      sequences.push_back(Byte(0x8F) + Byte(first) + Byte(second));
    }
  }
  return sequences;
}

std::string Describe(const MaybeText& text) {
  if (!text) return "refused";
  std::string out;
  for (const char32_t c : ToCodePoints(*text)) out += CodePointName(c) + " ";
  return out;
}

TEST(EucJpMs, EverySequenceDecodesAsGlibcDecodesIt) {
  const Codec& codec = EucJpMs();
  Iconv glibc("UTF-16LE", "EUC-JP-MS");
  std::vector<std::string> differences;
  std::size_t read = 0;
  for (const std::string& bytes : EverySequence()) {
    const MaybeText ours = Decode(codec, bytes);
    const MaybeText theirs = IconvDecode(glibc, bytes);
    read += ours.has_value();
    if (ours != theirs) {
      differences.push_back(Hex(bytes) + ": ours " + Describe(ours) +
                            ", glibc " + Describe(theirs));
    }
  }
  EXPECT_EQ(differences, std::vector<std::string>{});
  EXPECT_GT(read, 15000u);  // not a codec that refuses all alike
}

// glibc writes nothing for the tag characters U+E0000..U+E007F and reports
// success; here they have no code, as for any character eucJP-ms lacks.
bool IsTagCharacter(char32_t c) { return c >= 0xE0000 && c <= 0xE007F; }

TEST(EucJpMs, EveryCodePointEncodesAsGlibcEncodesIt) {
  const Codec& codec = EucJpMs();
  Iconv glibc("EUC-JP-MS", "UTF-16LE");
  std::vector<std::string> differences;
  std::size_t written = 0;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (textstream::detail::IsSurrogate(c)) continue;
    const std::u16string text = FromCodePoints(std::u32string(1, c));
    const MaybeBytes ours = Encode(codec, text);
    MaybeBytes theirs = IconvEncode(glibc, text);
    if (IsTagCharacter(c)) {
      EXPECT_EQ(theirs, "") << CodePointName(c);
      theirs.reset();
    }
    written += ours.has_value();
    if (ours != theirs) {
      differences.push_back(CodePointName(c) + ": ours " +
                            (ours ? Hex(*ours) : "refused") + ", glibc " +
                            (theirs ? Hex(*theirs) : "refused"));
    }
  }
  EXPECT_EQ(differences, std::vector<std::string>{});
  EXPECT_GT(written, 15000u);
}

// The codes glibc reads and writes back as they were, one a line.
std::string EveryRoundTrippingCode() {
  Iconv decode("UTF-16LE", "EUC-JP-MS");
  Iconv encode("EUC-JP-MS", "UTF-16LE");
  std::string file;
  std::size_t codes = 0;
  for (const std::string& bytes : EverySequence()) {
    const MaybeText text = IconvDecode(decode, bytes);
    if (!text || ToCodePoints(*text).size() != 1 || bytes == "\n") continue;
    if (IconvEncode(encode, *text) != bytes) continue;
    file += bytes + "\n";
    ++codes;
  }
  EXPECT_GT(codes, 15000u);
  return file;
}

// Once as one file, and again repeated past the size the load and the save
// cut into pieces for the workers.
TEST(EucJpMs, EveryCodeGlibcRoundTripsLoadsAndSavesByteForByte) {
  const std::string codes = EveryRoundTrippingCode();
  Iconv glibc("UTF-16LE", "EUC-JP-MS");
  const MaybeText glibc_text = IconvDecode(glibc, codes);
  ASSERT_TRUE(glibc_text.has_value());
  for (const std::size_t copies : {1, 48}) {
    std::string file;
    std::u16string text;
    for (std::size_t i = 0; i < copies; ++i) {
      file += codes;
      text += *glibc_text;
    }
    TempDir dir;
    const Decoded loaded = DecodeWithStream(dir, textstream::kEucJpMs, file);
    ASSERT_TRUE(loaded.status.ok()) << loaded.status.message();
    EXPECT_TRUE(loaded.text == text) << copies;
    const Encoded saved = EncodeWithStream(dir, textstream::kEucJpMs, text);
    ASSERT_TRUE(saved.status.ok()) << saved.status.message();
    EXPECT_TRUE(saved.bytes == file) << copies;
  }
}

// Past runs of kana, C1 controls and ASCII long enough for the vector steps
// and the quick check, a malformed sequence still fails where it starts.
TEST(EucJpMs, MalformedBytesFailAtTheirOffsetAfterAnyText) {
  const std::string unit =
      "\xA4\xA2\x85\xA5\xAB"
      "a\x8F\xF4\xFB\x8E\xB1";
  for (const std::string bad : {"\xA0", "\xFF", "\x8E\x80", "\x8E\xE0", "\xA4",
                                "\x8F\xF3\xA1", "\x8F\xA2"}) {
    for (const std::size_t units : {0, 1, 40, 700}) {
      std::string before;
      for (std::size_t i = 0; i < units; ++i) before += unit;
      TempDir dir;
      const Decoded decoded =
          DecodeWithStream(dir, textstream::kEucJpMs, before + bad + "\n");
      EXPECT_EQ(decoded.status.code(), textstream::StatusCode::kMalformedInput)
          << Hex(bad) << " after " << units;
      EXPECT_TRUE(
          NamesNumber(decoded.status.message(), "byte offset ", before.size()))
          << decoded.status.message();
    }
  }
}

}  // namespace
}  // namespace textstream_test
