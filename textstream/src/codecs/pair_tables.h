// Tables that take a charset's common forms in one step: every two-byte
// sequence, and every BMP character, looked up whole. Each charset's are
// built from its exact rules for one character at a time (see multibyte.h),
// so the tables can only say what those rules say; the build does it, once
// (tablegen/pair_tablegen.cpp), and the tables are constant data: a process
// spends nothing on them at its start, and shares their pages.
#pragma once

#include <cstdint>

namespace textstream::detail {

struct PairTables {
  // PairIndex(bytes) -> the character; 0 when the two bytes are not one
  // two-byte character (ASCII, a single-byte form, a longer or a bad one).
  char16_t decode[0x10000];
  // BMP character -> its bytes: below 0x100 one byte, from 0x100 two (lead
  // byte high); 0 for ASCII, which the vector runs take, and for what the
  // one-character rules must see (surrogates, longer forms, unencodable
  // characters).
  std::uint16_t encode[0x10000];
  // decode's entries with the two bytes the other way round (the first
  // byte low), as a 16-bit load gives them on x86, for the AVX2 steps.
  char16_t decode_as_loaded[0x10000];
};

// Two bytes as one index, the first byte high.
inline unsigned PairIndex(const unsigned char* bytes) {
  return bytes[0] << 8 | bytes[1];
}

const PairTables& ShiftJisPairTables();
const PairTables& EucJpPairTables();
const PairTables& EucJpMsPairTables();

// The tables as each charset's rules give them, for the build's generator.
void BuildShiftJisPairTables(PairTables& tables);
void BuildEucJpPairTables(PairTables& tables);
void BuildEucJpMsPairTables(PairTables& tables);

}  // namespace textstream::detail
