// Packing the UTF-16 units an AVX2 decoder found into the output: the lanes
// a mask chooses, shuffled to the front. Only UTF-8's AVX2 decoder needs
// it: the characters it finds lie scattered over a vector.
#pragma once

#include "common/isa.h"

#if defined(__AVX2__)
#include <immintrin.h>

namespace textstream::detail::TEXTSTREAM_ISA {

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
