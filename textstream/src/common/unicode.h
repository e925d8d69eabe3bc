// UTF-16 facts every codec and message needs: surrogates and code points.
#pragma once

#include <string>

#include "common/isa.h"

// In each build's own namespace, so the AVX2 build's copies stay its own.
namespace textstream::detail::TEXTSTREAM_ISA {

inline bool IsHighSurrogate(char32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
inline bool IsLowSurrogate(char32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }
inline bool IsSurrogate(char32_t u) { return (u & 0xFFFFF800) == 0xD800; }

inline char32_t CombineSurrogates(char32_t high, char32_t low) {
  return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
}

// The character that starts at `at`: a whole surrogate pair, or the unit
// itself (a lone surrogate included).
inline char32_t CodePointAt(const char16_t* at, const char16_t* end) {
  if (IsHighSurrogate(at[0]) && end - at >= 2 && IsLowSurrogate(at[1])) {
    return CombineSurrogates(at[0], at[1]);
  }
  return at[0];
}

// Writes the pair for a code point past U+FFFF.
inline void PutSurrogatePair(char32_t c, char16_t*& out) {
  *out++ = static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
  *out++ = static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
}

// Appends the UTF-8 form of a code point, for messages and file names.
inline void AppendUtf8(char32_t c, std::string& out) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | c >> 6);
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | c >> 12);
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | c >> 18);
    out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace textstream::detail::TEXTSTREAM_ISA
