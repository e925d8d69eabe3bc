// Two-byte characters looked up a step at a time, unchecked, and the check
// that finds afterwards whether any lookup missed: what the block steps of
// Shift_JIS and EUC-JP (multibyte_blocks.h) and ISO-2022-JP's kanji runs
// (iso_2022_jp_steps.h) share. A table entry is 0 for two bytes that are no
// character, so a miss leaves a 0 in the output; checking a few thousand
// units at once costs far less than a branch on every pair, and the
// stretch where a 0 shows is decoded again one character at a time.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "codecs/simd/byte_vectors.h"
#include "common/isa.h"

#if defined(TEXTSTREAM_BYTE_VECTORS)
namespace textstream::detail::TEXTSTREAM_ISA {

// Looks up the `kPairs` byte pairs at `in` into `out` in a table indexed as
// PairTables::decode_as_loaded (the first byte low), each index with
// `kHighBits` set: ISO-2022-JP's pairs are EUC-JP's with the high bit of
// each byte cleared.
template <int kPairs, std::uint16_t kHighBits = 0>
inline void LookUpPairs(const char16_t* table, const unsigned char* in,
                        char16_t* out) {
  for (int pair = 0; pair < kPairs; ++pair) {
    std::uint16_t index;
    std::memcpy(&index, in + 2 * pair, 2);
    out[pair] = table[index | kHighBits];
  }
}

// Whether any of the units in [from, to) is 0.
inline bool HasZeroUnit(const char16_t* from, const char16_t* to) {
  Units zeros = Units::Zero();
  for (; to - from >= Units::kCount; from += Units::kCount)
    zeros = zeros | (Units::Load(from) == Units::Zero());
  if (Any(zeros)) return true;
  return std::find(from, to, u'\0') != to;
}

}  // namespace textstream::detail::TEXTSTREAM_ISA
#endif
