// UTF-8 decoding: the byte-order mark skipped at the start, the kernels'
// runs (utf8_kernels.h) and a character at a time between them
// (utf8_characters.h), which finds the first error and says where it is.
#include <algorithm>
#include <cstddef>

#include "codecs/codec.h"
#include "codecs/simd/ascii.h"
#include "codecs/utf8_characters.h"
#include "codecs/utf8_kernels.h"

namespace textstream::detail::TEXTSTREAM_ISA {
namespace {

#if defined(__AVX512BW__)
// The kernel takes whole blocks; where it stops (an error, a four-byte
// form, the last bytes), one block's worth is decoded a character at a
// time before it tries again, so a rare form costs one block of scalar
// steps and an error is found by them.
bool DecodeCharacters(const unsigned char* begin, const unsigned char*& in,
                      const unsigned char* end, char16_t*& out) {
  while (in != end) {
    // The kernel reads the three bytes before a block.
    if (in - begin >= 3) utf8_kernels::DecodeUtf8Blocks(in, end, out);
    const unsigned char* const until =
        in + std::min<std::ptrdiff_t>(end - in, 64);
    while (in < until) {
      if (!utf8::DecodeCharacter(in, end, out)) return false;
    }
  }
  return true;
}
#else
// ASCII and the kernels' runs (none in the portable build) as long as they
// go, then the three-byte forms they leave, then one character of any
// other kind.
bool DecodeCharacters(const unsigned char*, const unsigned char*& in,
                      const unsigned char* end, char16_t*& out) {
  while (in != end) {
    WidenAsciiRun(in, end, out);
    utf8_kernels::DecodeThreeByteRun(in, end, out);
    utf8_kernels::DecodeMixedRun(in, end, out);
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
    if (!utf8::DecodeCharacter(in, end, out)) return false;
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

}  // namespace textstream::detail::TEXTSTREAM_ISA
