// Tables generated at build time from the Unicode Character Database
// (tablegen/normalization_tablegen.cpp): what normalization needs to know of
// each code point. Hangul syllables are left to their arithmetic.
#pragma once

#include <cstddef>
#include <cstdint>

namespace textstream::tables {

// The quick-check answers of one form, as the database's
// DerivedNormalizationProps.txt gives them.
inline constexpr std::uint8_t kNfcNo = 1;
inline constexpr std::uint8_t kNfcMaybe = 2;
inline constexpr std::uint8_t kNfkcNo = 4;
inline constexpr std::uint8_t kNfkcMaybe = 8;

struct NormalizationRecord {
  std::uint8_t combining_class;
  std::uint8_t quick_check;  // kNfc... | kNfkc...; 0 is Yes for both
  // Offsets in kDecompositions of the full canonical and compatibility
  // decompositions (a count, then the code points); 0 where the code point
  // decomposes to itself.
  std::uint16_t canonical;
  std::uint16_t compatibility;
};

inline constexpr std::size_t kNormalizationBlock = 128;
inline constexpr std::size_t kNormalizationBlocks =
    0x110000 / kNormalizationBlock;

// code point / kNormalizationBlock -> the block of its records
extern const std::uint16_t kNormalizationIndex[kNormalizationBlocks];
extern const NormalizationRecord kNormalizationRecords[];
extern const char32_t kDecompositions[];

// The primary composites: two code points that compose, and what they make,
// in a table of open addressing (an empty slot is all zeros), each pair from
// the slot of its hash on.
struct Composition {
  char32_t first;
  char32_t second;
  char32_t composite;
};
inline constexpr std::size_t kCompositionSlots = 4096;
inline std::size_t CompositionHash(char32_t first, char32_t second) {
  return ((first * 0x9E3779B1u) ^ (second * 0x85EBCA77u)) >> 20 &
         (kCompositionSlots - 1);
}
extern const Composition kCompositions[kCompositionSlots];
extern const std::size_t kCompositionCount;

inline const NormalizationRecord& NormalizationOf(char32_t c) {
  return kNormalizationRecords[kNormalizationIndex[c / kNormalizationBlock] *
                                   kNormalizationBlock +
                               c % kNormalizationBlock];
}

}  // namespace textstream::tables
