// EUC-JP as the Encoding Standard defines it, strict in both directions,
// plus writing JIS X 0212 characters in the three-byte form it reads.
#include "ascii.h"
#include "codec.h"
#include "jis_common.h"
#include "tables.h"

namespace textstream::detail {
namespace {

constexpr unsigned char kSingleShift2 = 0x8E;  // halfwidth katakana follows
constexpr unsigned char kSingleShift3 = 0x8F;  // JIS X 0212 follows

bool IsRowOrCell(unsigned char b) { return b >= 0xA1 && b <= 0xFE; }

// Japanese text runs of JIS X 0208 characters between its ASCII runs; they
// are taken here without the checks for the rarer forms, which the general
// loop makes when a run ends.
void DecodeJis0208Run(const unsigned char*& in, const unsigned char* end,
                      char16_t*& out) {
  while (end - in >= 2 && IsRowOrCell(in[0]) && IsRowOrCell(in[1])) {
    const char16_t c =
        tables::kJis0208Decode[(in[0] - 0xA1) * 94 + in[1] - 0xA1];
    if (c == 0) return;
    *out++ = c;
    in += 2;
  }
}

// What the general loop treats first is left to it: U+00A5, U+203E,
// halfwidth katakana, and the JIS forms it maps to the Windows ones.
void EncodeJis0208Run(const char16_t*& in, const char16_t* end,
                      unsigned char*& out) {
  for (; in != end && *in >= 0x80 && ToWindowsForm(*in) == *in; ++in) {
    const char16_t c = *in;
    if (c == 0xA5 || c == 0x203E || IsHalfwidthKatakana(c)) return;
    const std::uint16_t bytes = tables::kJis0208Encode[c];
    if (bytes == 0) return;
    *out++ = static_cast<unsigned char>(bytes >> 8);
    *out++ = static_cast<unsigned char>(bytes);
  }
}

class EucJpEncoder final : public Encoder {
 public:
  std::optional<Unencodable> Encode(std::u16string_view chunk,
                                    unsigned char*& out) override {
    const char16_t* in = chunk.data();
    const char16_t* const end = in + chunk.size();
    while (in != end) {
      NarrowAsciiRun(in, end, out);
      EncodeJis0208Run(in, end, out);
      if (in == end) break;
      if (*in < 0x80) continue;
      const char32_t c = ToWindowsForm(*in);
      if (c == 0xA5) {
        *out++ = 0x5C;
      } else if (c == 0x203E) {
        *out++ = 0x7E;
      } else if (IsHalfwidthKatakana(c)) {
        *out++ = kSingleShift2;
        *out++ = static_cast<unsigned char>(c - kHalfwidthKatakanaFirst + 0xA1);
      } else if (const std::uint16_t bytes = tables::kJis0208Encode[c]) {
        *out++ = static_cast<unsigned char>(bytes >> 8);
        *out++ = static_cast<unsigned char>(bytes);
      } else if (const std::uint16_t extra = tables::kJis0212Encode[c]) {
        *out++ = kSingleShift3;
        *out++ = static_cast<unsigned char>(extra >> 8);
        *out++ = static_cast<unsigned char>(extra);
      } else {
        return Unencodable{static_cast<std::size_t>(in - chunk.data()),
                           CodePointAt(in, end)};
      }
      ++in;
    }
    return std::nullopt;
  }
};

}  // namespace

DecodeResult DecodeEucJp(const unsigned char* in, std::size_t size,
                         char16_t* out, DecodeState&) {
  const unsigned char* const begin = in;
  const unsigned char* const end = in + size;
  char16_t* const out_begin = out;
  while (in != end) {
    WidenAsciiRun(in, end, out);
    DecodeJis0208Run(in, end, out);
    if (in == end) break;
    if (*in < 0x80) continue;
    const unsigned char b = *in;
    const std::size_t left = static_cast<std::size_t>(end - in);
    char16_t c = 0;
    std::size_t length = 2;
    if (b == kSingleShift2) {
      if (left >= 2 && in[1] >= 0xA1 && in[1] <= 0xDF) {
        c = static_cast<char16_t>(kHalfwidthKatakanaFirst - 0xA1 + in[1]);
      }
    } else if (b == kSingleShift3) {
      length = 3;
      if (left >= 3 && IsRowOrCell(in[1]) && IsRowOrCell(in[2])) {
        c = tables::kJis0212Decode[(in[1] - 0xA1) * 94 + in[2] - 0xA1];
      }
    } else if (IsRowOrCell(b) && left >= 2 && IsRowOrCell(in[1])) {
      c = tables::kJis0208Decode[(b - 0xA1) * 94 + in[1] - 0xA1];
    }
    if (c == 0) break;
    *out++ = c;
    in += length;
  }
  DecodeResult result{static_cast<std::size_t>(out - out_begin), std::nullopt};
  if (in != end) result.error_offset = static_cast<std::size_t>(in - begin);
  return result;
}

std::unique_ptr<Encoder> MakeEucJpEncoder() {
  return std::make_unique<EucJpEncoder>();
}

}  // namespace textstream::detail
