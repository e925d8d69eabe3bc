// UTF-8: strict decoding (no overlong forms, surrogates or values past
// U+10FFFF) and encoding with a leading byte-order mark.
#include "ascii.h"
#include "codec.h"
#include "unicode.h"

namespace textstream::detail::TEXTSTREAM_ISA {

DecodeResult DecodeUtf8(const unsigned char* in, std::size_t size,
                        char16_t* out, DecodeState& state) {
  const unsigned char* const begin = in;
  const unsigned char* const end = in + size;
  char16_t* const out_begin = out;
  if (state.at_start && size >= 3 && in[0] == 0xEF && in[1] == 0xBB &&
      in[2] == 0xBF)
    in += 3;

  auto fail = [&](const unsigned char* at) {
    return DecodeResult{static_cast<std::size_t>(out - out_begin),
                        static_cast<std::size_t>(at - begin)};
  };
  auto continuation = [](unsigned char b) { return b >= 0x80 && b <= 0xBF; };

  while (in != end) {
    WidenAsciiRun(in, end, out);
    // Japanese text is mostly three-byte forms in a row: take them in a
    // tight loop, checking the value rather than each byte's range.
    while (end - in >= 3 && (in[0] & 0xF0) == 0xE0 && (in[1] & 0xC0) == 0x80 &&
           (in[2] & 0xC0) == 0x80) {
      const char16_t c = static_cast<char16_t>(
          (in[0] & 0x0F) << 12 | (in[1] & 0x3F) << 6 | (in[2] & 0x3F));
      if (c < 0x800 || (c & 0xF800) == 0xD800)
        return fail(in);  // overlong, surrogate
      *out++ = c;
      in += 3;
    }
    if (in == end) break;
    const unsigned char lead = *in;
    if (lead < 0x80) continue;
    const std::size_t left = static_cast<std::size_t>(end - in) - 1;
    if (lead >= 0xC2 && lead <= 0xDF) {
      if (left < 1 || !continuation(in[1])) return fail(in);
      *out++ = static_cast<char16_t>((lead & 0x1F) << 6 | (in[1] & 0x3F));
      in += 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;
      const unsigned char high = lead == 0xED ? 0x9F : 0xBF;
      if (left < 1 || in[1] < low || in[1] > high) return fail(in);
      if (left < 2 || !continuation(in[2])) return fail(in);
      *out++ = static_cast<char16_t>((lead & 0x0F) << 12 | (in[1] & 0x3F) << 6 |
                                     (in[2] & 0x3F));
      in += 3;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      const unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
      const unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
      if (left < 1 || in[1] < low || in[1] > high) return fail(in);
      if (left < 2 || !continuation(in[2])) return fail(in);
      if (left < 3 || !continuation(in[3])) return fail(in);
      const char32_t c = (lead & 0x07) << 18 | (in[1] & 0x3F) << 12 |
                         (in[2] & 0x3F) << 6 | (in[3] & 0x3F);
      *out++ = static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      *out++ = static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
      in += 4;
    } else {
      return fail(in);
    }
  }
  return DecodeResult{static_cast<std::size_t>(out - out_begin), std::nullopt};
}

namespace {

class Utf8Encoder final : public Encoder {
 public:
  std::size_t Prefix(unsigned char* out) override {
    out[0] = 0xEF;
    out[1] = 0xBB;
    out[2] = 0xBF;
    return 3;
  }

  std::optional<Unencodable> Encode(std::u16string_view chunk,
                                    unsigned char*& out) override {
    const char16_t* in = chunk.data();
    const char16_t* const end = in + chunk.size();
    while (in != end) {
      NarrowAsciiRun(in, end, out);
      // Japanese text is mostly three-byte forms in a row.
      for (; in != end && *in >= 0x800 && (*in & 0xF800) != 0xD800; ++in) {
        *out++ = static_cast<unsigned char>(0xE0 | *in >> 12);
        *out++ = static_cast<unsigned char>(0x80 | (*in >> 6 & 0x3F));
        *out++ = static_cast<unsigned char>(0x80 | (*in & 0x3F));
      }
      if (in == end) break;
      const char32_t u = *in;
      if (u < 0x80) continue;
      if (u < 0x800) {
        *out++ = static_cast<unsigned char>(0xC0 | u >> 6);
        *out++ = static_cast<unsigned char>(0x80 | (u & 0x3F));
        ++in;
      } else if (!IsHighSurrogate(u) && !IsLowSurrogate(u)) {
        *out++ = static_cast<unsigned char>(0xE0 | u >> 12);
        *out++ = static_cast<unsigned char>(0x80 | (u >> 6 & 0x3F));
        *out++ = static_cast<unsigned char>(0x80 | (u & 0x3F));
        ++in;
      } else if (IsHighSurrogate(u) && end - in >= 2 && IsLowSurrogate(in[1])) {
        const char32_t c = CombineSurrogates(u, in[1]);
        *out++ = static_cast<unsigned char>(0xF0 | c >> 18);
        *out++ = static_cast<unsigned char>(0x80 | (c >> 12 & 0x3F));
        *out++ = static_cast<unsigned char>(0x80 | (c >> 6 & 0x3F));
        *out++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
        in += 2;
      } else {
        return Unencodable{static_cast<std::size_t>(in - chunk.data()), u};
      }
    }
    return std::nullopt;
  }
};

}  // namespace

std::unique_ptr<Encoder> MakeUtf8Encoder() {
  return std::make_unique<Utf8Encoder>();
}

}  // namespace textstream::detail::TEXTSTREAM_ISA
