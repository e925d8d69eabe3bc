// Fast paths for runs of ASCII, which dominate most real text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace textstream::detail {

// Widens the leading ASCII bytes of [in, end) into `out`, advancing both.
inline void WidenAsciiRun(const unsigned char*& in, const unsigned char* end,
                          char16_t*& out) {
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  while (end - in >= 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    const int high = _mm_movemask_epi8(bytes);
    if (high != 0) {
      const int ascii = __builtin_ctz(static_cast<unsigned>(high));
      for (int i = 0; i < ascii; ++i) *out++ = in[i];
      in += ascii;
      return;
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                     _mm_unpacklo_epi8(bytes, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8),
                     _mm_unpackhi_epi8(bytes, zero));
    in += 16;
    out += 16;
  }
#endif
  while (in != end && *in < 0x80) *out++ = *in++;
}

// Narrows the leading code units below U+0080 of [in, end) into `out`.
inline void NarrowAsciiRun(const char16_t*& in, const char16_t* end,
                           unsigned char*& out) {
#if defined(__SSE2__)
  const __m128i high_bits = _mm_set1_epi16(static_cast<short>(0xFF80));
  while (end - in >= 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 8));
    const __m128i any = _mm_and_si128(_mm_or_si128(a, b), high_bits);
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(any, _mm_setzero_si128())) != 0xFFFF)
      break;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(a, b));
    in += 16;
    out += 16;
  }
#endif
  while (in != end && *in < 0x80) *out++ = static_cast<unsigned char>(*in++);
}

inline bool IsHighSurrogate(char32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
inline bool IsLowSurrogate(char32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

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

}  // namespace textstream::detail
