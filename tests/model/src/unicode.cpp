/*
 * Converts between code points and UTF-16 units. The two whole-text functions loop over the
 * single-character ones, and lone surrogates pass through both ways unchanged.
 */
#include "charset_model/unicode.h"

namespace charset_model {

void AppendCodePoint(char32_t c, std::u16string& out) {
  if (c >= 0x10000) {
    // U+1F600 leaves 0xF600 after the subtraction: the upper bits 0x3D give D83D, the lower ten
    // 0x200 give DE00.
    out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
    out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
  } else {
    out += static_cast<char16_t>(c);
  }
}

std::size_t CodePointAt(std::u16string_view text, std::size_t i, char32_t& c) {
  // `i` must be below the size of `text`. Callers advance by the returned count, which is what
  // steps over the second half of a pair.
  c = text[i];
  if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() &&
      text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
    c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
    return 2;
  }
  return 1;
}

std::u16string FromCodePoints(std::u32string_view code_points) {
  std::u16string text;
  for (const char32_t c : code_points) AppendCodePoint(c, text);
  return text;
}

std::u32string ToCodePoints(std::u16string_view text) {
  std::u32string code_points;
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = 0;
    i += CodePointAt(text, i, c);
    code_points += c;
  }
  return code_points;
}

}  // namespace charset_model
