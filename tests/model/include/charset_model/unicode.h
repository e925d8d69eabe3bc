// Code points and UTF-16, the way the stream holds text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace charset_model {

inline constexpr char32_t kHalfwidthKatakanaFirst = 0xFF61;
inline constexpr char32_t kHalfwidthKatakanaLast = 0xFF9F;

inline bool IsSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }
inline bool IsHalfwidthKatakana(char32_t c) {
  return c >= kHalfwidthKatakanaFirst && c <= kHalfwidthKatakanaLast;
}

// A code point beyond the BMP as a surrogate pair; any other as one unit.
void AppendCodePoint(char32_t c, std::u16string& out);
// The code point of `text` at `i`: a surrogate pair as one, a lone surrogate
// as itself. Returns the number of units it takes.
std::size_t CodePointAt(std::u16string_view text, std::size_t i, char32_t& c);

std::u16string FromCodePoints(std::u32string_view code_points);
std::u32string ToCodePoints(std::u16string_view text);

}  // namespace charset_model
