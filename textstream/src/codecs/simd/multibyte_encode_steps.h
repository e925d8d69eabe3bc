// Shift_JIS and EUC-JP written eight characters at a time with AVX2, for
// text whose ASCII and two-byte characters alternate every few characters
// (a dictionary, a table): a branch that ends a run after as many
// characters as it has is what costs most there. Each step looks the eight
// up whatever they are, puts ASCII and the two-byte codes side by side, and
// packs out the empty byte of each ASCII character with one shuffle; so its
// work does not depend on where the runs end.
//
// A step that finds a character the table does not hold as two bytes (a
// single-byte form, a longer one, one the charset lacks) leaves all eight
// to the one-character rules; a step of ASCII alone hands on to the ASCII
// runs (ascii.h), which take long ones far faster.
#pragma once

#include "common/isa.h"

#if defined(__AVX2__)
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

namespace textstream::detail::TEXTSTREAM_ISA {

inline constexpr std::ptrdiff_t kEncodeStepUnits = 8;

// For each set of the eight characters that are ASCII (a mask), the shuffle
// that keeps the first byte of those and both bytes of the others, in
// order; and how many bytes that keeps.
struct NarrowPacking {
  constexpr NarrowPacking() {
    for (unsigned mask = 0; mask < 256; ++mask) {
      unsigned at = 0;
      for (unsigned unit = 0; unit < 8; ++unit) {
        shuffles[mask][at++] = static_cast<unsigned char>(2 * unit);
        if ((mask >> unit & 1) == 0)
          shuffles[mask][at++] = static_cast<unsigned char>(2 * unit + 1);
      }
      lengths[mask] = static_cast<unsigned char>(at);
      while (at != 16) shuffles[mask][at++] = 0x80;
    }
  }
  alignas(16) unsigned char shuffles[256][16] = {};
  unsigned char lengths[256] = {};
};

inline constexpr NarrowPacking kNarrowPacking;

// Writes the eight characters at `in` from `table` (PairTables::encode),
// 16 bytes stored at `out`; returns the mask of those that are ASCII, or
// -1 (nothing kept) when one of the others is not two bytes in the table.
inline int EncodeStep(const char16_t* in, const std::uint16_t* table,
                      unsigned char* out) {
  const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
  const __m128i codes = _mm_setr_epi16(
      static_cast<short>(table[in[0]]), static_cast<short>(table[in[1]]),
      static_cast<short>(table[in[2]]), static_cast<short>(table[in[3]]),
      static_cast<short>(table[in[4]]), static_cast<short>(table[in[5]]),
      static_cast<short>(table[in[6]]), static_cast<short>(table[in[7]]));
  const __m128i zero = _mm_setzero_si128();
  const __m128i ascii = _mm_cmpeq_epi16(
      _mm_and_si128(units, _mm_set1_epi16(static_cast<short>(0xFF80))), zero);
  const __m128i one_byte = _mm_cmpeq_epi16(
      _mm_and_si128(codes, _mm_set1_epi16(static_cast<short>(0xFF00))), zero);
  if (_mm_movemask_epi8(_mm_andnot_si128(ascii, one_byte)) != 0) return -1;
  // The lead byte first, as the bytes are written.
  const __m128i lead_first = _mm_shuffle_epi8(
      codes,
      _mm_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14));
  const __m128i both = _mm_blendv_epi8(lead_first, units, ascii);
  const int mask = _mm_movemask_epi8(_mm_packs_epi16(ascii, zero));
  const __m128i shuffle = _mm_load_si128(
      reinterpret_cast<const __m128i*>(kNarrowPacking.shuffles[mask]));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                   _mm_shuffle_epi8(both, shuffle));
  return mask;
}

// Steps from `in` while the characters mix ASCII and two-byte codes,
// advancing both pointers; stops after a step of ASCII alone, and before
// one that the table does not take whole.
inline void EncodeMixedSteps(const char16_t*& in, const char16_t* end,
                             unsigned char*& out, const std::uint16_t* table) {
  const char16_t* at = in;
  unsigned char* to = out;
  while (end - at >= kEncodeStepUnits) {
    const int mask = EncodeStep(at, table, to);
    if (mask < 0) break;
    at += kEncodeStepUnits;
    to += kNarrowPacking.lengths[mask];
    if (mask == 0xFF) break;
  }
  in = at;
  out = to;
}

}  // namespace textstream::detail::TEXTSTREAM_ISA

#endif
