// Pieces of the AVX2 decoders that take 64 bytes at a time: the bytes'
// kinds as 64-bit masks, and packing the characters found into the output.
#pragma once

#include "common/isa.h"

#if defined(__AVX2__)
#include <immintrin.h>

#include <cstdint>

namespace textstream::detail::TEXTSTREAM_ISA {

// One bit per byte of a 64-byte block.
inline std::uint64_t BitsOf(__m256i low, __m256i high) {
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(low)) |
         std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(high))}
             << 32;
}

// For each set of eight 16-bit lanes (a mask), the shuffle that packs the
// chosen lanes to the front in order.
struct LanePacking {
  constexpr LanePacking() {
    for (unsigned mask = 0; mask < 256; ++mask) {
      unsigned at = 0;
      for (unsigned lane = 0; lane < 8; ++lane) {
        if ((mask >> lane & 1) == 0) continue;
        shuffles[mask][at++] = static_cast<unsigned char>(2 * lane);
        shuffles[mask][at++] = static_cast<unsigned char>(2 * lane + 1);
      }
      while (at != 16) shuffles[mask][at++] = 0x80;
    }
  }
  alignas(16) unsigned char shuffles[256][16] = {};
};

inline constexpr LanePacking kLanePacking;

// Stores the lanes of `units` that `mask` chooses, packed, and moves on.
inline void PutChosenLanes(__m128i units, unsigned mask, char16_t*& out) {
  const __m128i shuffle = _mm_load_si128(
      reinterpret_cast<const __m128i*>(kLanePacking.shuffles[mask]));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                   _mm_shuffle_epi8(units, shuffle));
  out += __builtin_popcount(mask);
}

}  // namespace textstream::detail::TEXTSTREAM_ISA

#endif
