// UTF-8 and UTF-16 as the Encoding Standard decodes them, but strict: the
// first malformed sequence ends the decoding.
#include "charset_model/unicode.h"
#include "decoders.h"

namespace charset_model::detail {

// `needed` is the number of continuation bytes the current lead asks for and `seen` how many have
// come; `c` gathers their bits. A failure inside a sequence is reported at its lead byte, not at
// the byte that broke it.
Decoded DecodeUtf8(Bytes in) {
  Decoded out;
  out.text.reserve(in.size());
  // A leading byte order mark is left out of the text, but error offsets still count its three
  // bytes.
  const bool mark =
      in.size() >= 3 && in[0] == 0xEF && in[1] == 0xBB && in[2] == 0xBF;
  std::size_t i = mark ? 3 : 0;
  std::size_t needed = 0, seen = 0, start = 0;
  unsigned lower = 0x80, upper = 0xBF;
  char32_t c = 0;
  for (; i < in.size(); ++i) {
    const unsigned b = in[i];
    if (needed == 0) {
      start = i;
      if (b <= 0x7F) {
        AppendCodePoint(b, out.text);
        continue;
      }
      if (b >= 0xC2 && b <= 0xDF) {
        needed = 1;
        c = b & 0x1F;
      } else if (b >= 0xE0 && b <= 0xEF) {
        // The first continuation byte has a narrower range after some leads: below A0 after E0, or
        // 90 after F0, the form would be overlong; above 9F after ED it would be a surrogate, and
        // above 8F after F4 it would pass U+10FFFF.
        if (b == 0xE0) lower = 0xA0;
        if (b == 0xED) upper = 0x9F;
        needed = 2;
        c = b & 0xF;
      } else if (b >= 0xF0 && b <= 0xF4) {
        if (b == 0xF0) lower = 0x90;
        if (b == 0xF4) upper = 0x8F;
        needed = 3;
        c = b & 0x7;
      } else {
        return Failed(out, i);
      }
      continue;
    }
    if (b < lower || b > upper) return Failed(out, start);
    // The narrowed range holds for the first continuation byte only.
    lower = 0x80;
    upper = 0xBF;
    // E3 81 82 goes from 3 to 0xC1 to 0x3042.
    c = c << 6 | (b & 0x3F);
    if (++seen == needed) {
      AppendCodePoint(c, out.text);
      needed = seen = 0;
    }
  }
  if (needed != 0) return Failed(out, start);
  return out;
}

// Copies units straight to the text and checks only that surrogates come in pairs and that no odd
// byte is left over.
Decoded DecodeUtf16(Bytes in, bool big_endian) {
  // Reads two bytes, so the caller must first make sure that both are there.
  auto unit = [&](std::size_t at) -> char16_t {
    return big_endian ? static_cast<char16_t>(in[at] << 8 | in[at + 1])
                      : static_cast<char16_t>(in[at] | in[at + 1] << 8);
  };
  Decoded out;
  out.text.reserve(in.size());
  // The mark is recognized only in the given byte order and is then dropped.
  std::size_t i = in.size() >= 2 && unit(0) == 0xFEFF ? 2 : 0;
  while (i < in.size()) {
    if (in.size() - i < 2) return Failed(out, i);
    const char16_t u = unit(i);
    if (u >= 0xDC00 && u <= 0xDFFF) return Failed(out, i);
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (in.size() - i < 4) return Failed(out, i);
      const char16_t low = unit(i + 2);
      // The offset is that of the high surrogate, although the unit after it is the wrong one.
      if (low < 0xDC00 || low > 0xDFFF) return Failed(out, i);
      out.text += u;
      out.text += low;
      i += 4;
    } else {
      out.text += u;
      i += 2;
    }
  }
  return out;
}

}  // namespace charset_model::detail
