// The steps on 32 bytes at a time that more than one AVX2 decoder or quick
// check takes: the sign bits as a mask, the unsigned range test, widening
// to UTF-16 units.
#pragma once

#include "common/isa.h"

#if defined(__AVX2__)
#include <immintrin.h>

#include <cstdint>

namespace textstream::detail::TEXTSTREAM_ISA {

// One bit per byte of `bytes`: its sign bit.
inline std::uint32_t SignBits(__m256i bytes) {
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(bytes));
}

// One bit per byte of the 64 bytes `low` then `high`.
inline std::uint64_t SignBits(__m256i low, __m256i high) {
  return SignBits(low) | std::uint64_t{SignBits(high)} << 32;
}

// All ones in each byte from `first` to `last`, compared unsigned: bytes
// below `first` wrap round to above the span.
inline __m256i BytesWithin(__m256i bytes, unsigned char first,
                           unsigned char last) {
  const __m256i from_first =
      _mm256_sub_epi8(bytes, _mm256_set1_epi8(static_cast<char>(first)));
  const __m256i span = _mm256_set1_epi8(static_cast<char>(last - first));
  return _mm256_cmpeq_epi8(_mm256_min_epu8(from_first, span), from_first);
}

// Stores the 32 bytes as 32 UTF-16 units at `out`.
inline void WidenBytes(__m256i bytes, char16_t* out) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                      _mm256_cvtepu8_epi16(_mm256_castsi256_si128(bytes)));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 16),
                      _mm256_cvtepu8_epi16(_mm256_extracti128_si256(bytes, 1)));
}

}  // namespace textstream::detail::TEXTSTREAM_ISA

#endif
