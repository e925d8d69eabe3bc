// UTF-8: strict decoding (no overlong forms, surrogates or values past
// U+10FFFF) and encoding with a leading byte-order mark. The scalar steps
// here take one character each and word every error; the vector builds'
// kernels (utf8_avx2.h, utf8_avx512.h) take the runs they can between them.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "codecs/codec.h"
#include "codecs/simd/ascii.h"
#include "common/unicode.h"

#if defined(__AVX512BW__)
#include "codecs/simd/utf8_avx512.h"
#elif defined(__AVX2__)
#include "codecs/simd/utf8_avx2.h"
#endif

namespace textstream::detail::TEXTSTREAM_ISA {
namespace {

#if defined(__AVX512BW__)
namespace kernels = utf8_avx512;
#elif defined(__AVX2__)
namespace kernels = utf8_avx2;
#endif

bool IsContinuation(unsigned char b) { return b >= 0x80 && b <= 0xBF; }

// Decodes the character at `in`, moving on; false, with `in` where it was,
// when the bytes there are not one.
inline bool DecodeCharacter(const unsigned char*& in, const unsigned char* end,
                            char16_t*& out) {
  const unsigned char lead = *in;
  const std::size_t left = static_cast<std::size_t>(end - in) - 1;
  if (lead < 0x80) {
    *out++ = lead;
    in += 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    if (left < 1 || !IsContinuation(in[1])) return false;
    *out++ = static_cast<char16_t>((lead & 0x1F) << 6 | (in[1] & 0x3F));
    in += 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;
    const unsigned char high = lead == 0xED ? 0x9F : 0xBF;
    if (left < 1 || in[1] < low || in[1] > high) return false;
    if (left < 2 || !IsContinuation(in[2])) return false;
    *out++ = static_cast<char16_t>((lead & 0x0F) << 12 | (in[1] & 0x3F) << 6 |
                                   (in[2] & 0x3F));
    in += 3;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    const unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
    const unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
    if (left < 1 || in[1] < low || in[1] > high) return false;
    if (left < 2 || !IsContinuation(in[2])) return false;
    if (left < 3 || !IsContinuation(in[3])) return false;
    const char32_t c = (lead & 0x07) << 18 | (in[1] & 0x3F) << 12 |
                       (in[2] & 0x3F) << 6 | (in[3] & 0x3F);
    PutSurrogatePair(c, out);
    in += 4;
  } else {
    return false;
  }
  return true;
}

// Encodes the character at `in`, moving on; a lone surrogate is returned,
// with `in` where it was.
inline std::optional<char32_t> EncodeCharacter(const char16_t*& in,
                                               const char16_t* end,
                                               unsigned char*& out) {
  const char32_t u = *in;
  if (u < 0x80) {
    *out++ = static_cast<unsigned char>(u);
    ++in;
  } else if (u < 0x800) {
    *out++ = static_cast<unsigned char>(0xC0 | u >> 6);
    *out++ = static_cast<unsigned char>(0x80 | (u & 0x3F));
    ++in;
  } else if (!IsSurrogate(u)) {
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
    return u;
  }
  return std::nullopt;
}

#if defined(__AVX512BW__)
// The kernel takes whole blocks; where it stops (an error, a four-byte
// form, the last bytes), one block's worth is decoded a character at a
// time before it tries again, so a rare form costs one block of scalar
// steps and an error is found by them.
bool DecodeCharacters(const unsigned char* begin, const unsigned char*& in,
                      const unsigned char* end, char16_t*& out) {
  while (in != end) {
    // The kernel reads the three bytes before a block.
    if (in - begin >= 3) kernels::DecodeUtf8Blocks(in, end, out);
    const unsigned char* const until =
        in + std::min<std::ptrdiff_t>(end - in, 64);
    while (in < until) {
      if (!DecodeCharacter(in, end, out)) return false;
    }
  }
  return true;
}
#else
bool DecodeCharacters(const unsigned char*, const unsigned char*& in,
                      const unsigned char* end, char16_t*& out) {
  while (in != end) {
    WidenAsciiRun(in, end, out);
#if defined(__AVX2__)
    kernels::DecodeThreeByteRun(in, end, out);
    kernels::DecodeMixedRun(in, end, out);
#endif
    // Japanese text is mostly three-byte forms in a row: take them in a
    // tight loop, checking the value rather than each byte's range.
    while (end - in >= 3 && (in[0] & 0xF0) == 0xE0 && (in[1] & 0xC0) == 0x80 &&
           (in[2] & 0xC0) == 0x80) {
      const char16_t c = static_cast<char16_t>(
          (in[0] & 0x0F) << 12 | (in[1] & 0x3F) << 6 | (in[2] & 0x3F));
      if (c < 0x800 || (c & 0xF800) == 0xD800)
        return false;  // overlong, surrogate
      *out++ = c;
      in += 3;
    }
    if (in == end) break;
    if (!DecodeCharacter(in, end, out)) return false;
  }
  return true;
}
#endif

}  // namespace

DecodeResult DecodeUtf8(const unsigned char* in, std::size_t size,
                        char16_t* out, DecodeState& state) {
  const unsigned char* const begin = in;
  const unsigned char* const end = in + size;
  char16_t* const out_begin = out;
  if (state.at_start && size >= 3 && in[0] == 0xEF && in[1] == 0xBB &&
      in[2] == 0xBF)
    in += 3;
  const bool whole = DecodeCharacters(begin, in, end, out);
  DecodeResult result{static_cast<std::size_t>(out - out_begin), std::nullopt};
  if (!whole) result.error_offset = static_cast<std::size_t>(in - begin);
  return result;
}

#if defined(__AVX2__)
namespace {

// The bytes before a form that the end of `in` cuts short.
std::size_t WholeForms(const unsigned char* in, std::size_t size) {
  for (std::size_t back = 1; back <= 3 && back <= size; ++back) {
    const unsigned char byte = in[size - back];
    if ((byte & 0xC0) == 0x80) continue;  // a continuation: look further
    const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
    return byte >= 0xC0 && length > back ? size - back : size;
  }
  return size;
}

}  // namespace

std::size_t QuickCheckUtf8(const unsigned char* in, std::size_t size,
                           DecodeState& state, std::size_t& units) {
  std::size_t mark = 0;
  if (state.at_start) {
    if (size < 3) return 0;
    if (in[0] == 0xEF && in[1] == 0xBB && in[2] == 0xBF) mark = 1;
  }
  size = WholeForms(in, size);
  std::size_t found = 0;
  if (!kernels::CheckUtf8(in, size, found)) return 0;
  units += found - mark;
  return size;
}
#endif

namespace {

// Encodes [in, end) at `out`, the kernel's runs and a character at a time
// between them, as in DecodeCharacters; false at a lone surrogate, with
// `in` at it.
bool EncodeCharacters(const char16_t*& in, const char16_t* end,
                      unsigned char*& out_at, char32_t& lone) {
  // In a register: for all the compiler knows, a byte stored could be part
  // of the pointer itself, which it would then read again every time.
  unsigned char* out = out_at;
  while (in != end) {
#if defined(__AVX512BW__)
    kernels::EncodeUtf8Blocks(in, end, out);
    const char16_t* const until =
        in + std::min<std::ptrdiff_t>(end - in, kernels::kEncodeUnits);
    while (in < until) {
      if (const auto bad = EncodeCharacter(in, end, out)) {
        lone = *bad;
        out_at = out;
        return false;
      }
    }
#else
    NarrowAsciiRun(in, end, out);
#if defined(__AVX2__)
    kernels::EncodeMixedRun(in, end, out);
#endif
    // Japanese text is mostly three-byte forms in a row.
    for (; in != end && *in >= 0x800 && (*in & 0xF800) != 0xD800; ++in) {
      *out++ = static_cast<unsigned char>(0xE0 | *in >> 12);
      *out++ = static_cast<unsigned char>(0x80 | (*in >> 6 & 0x3F));
      *out++ = static_cast<unsigned char>(0x80 | (*in & 0x3F));
    }
    if (in == end) break;
    if (const auto bad = EncodeCharacter(in, end, out)) {
      lone = *bad;
      out_at = out;
      return false;
    }
#endif
  }
  out_at = out;
  return true;
}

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
    char32_t lone = 0;
    if (EncodeCharacters(in, in + chunk.size(), out, lone)) return std::nullopt;
    return Unencodable{static_cast<std::size_t>(in - chunk.data()), lone};
  }
};

}  // namespace

std::unique_ptr<Encoder> MakeUtf8Encoder() {
  return std::make_unique<Utf8Encoder>();
}

}  // namespace textstream::detail::TEXTSTREAM_ISA
