// The ASCII-compatible multi-byte charsets decoded run by run with AVX2.
// Japanese text switches between ASCII and two-byte characters every few
// characters, and a branch that ends a run after as many characters as it
// has is what costs most. Here each step takes a run of ASCII and then a
// run of two-byte characters, either perhaps empty, with work that does not
// depend on their lengths: the ASCII is widened a vector at a time, and 16
// byte pairs are looked up whatever the run holds.
//
// A lookup is not checked as it is made: a pair that is not a character
// has the entry 0 and leaves a 0 in the output, which is checked for a few
// thousand bytes at a time. Where one is found (a malformed sequence or a
// NUL), those bytes are decoded again one character at a time, which
// decides every error. A byte that is neither ASCII nor capable of leading
// a pair (a charset's single-byte forms, EUC-JP's three-byte ones) is
// decoded one character at a time as well.
//
// A charset's rules give, besides those multibyte.h asks for:
//
//   // Sign bit set in each byte that leads a two-byte character when it
//   // stands where a character starts.
//   static Bytes LeadCapable(Bytes bytes);
//
// The steps are AVX2's alone (each takes 32 bytes, and the kinds of two
// steps' bytes make one 64-bit mask), written over byte_vectors.h's types.
#pragma once

#include "codecs/simd/byte_vectors.h"
#include "codecs/simd/pair_lookup.h"
#include "common/isa.h"

#if defined(__AVX2__)
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace textstream::detail::TEXTSTREAM_ISA {

inline constexpr std::ptrdiff_t kStepBytes = 32;
static_assert(Bytes::kCount == kStepBytes);
inline constexpr int kStepPairs = kStepBytes / 2;
// Two steps to each window, whose kinds of bytes are read at once.
inline constexpr std::ptrdiff_t kWindowBytes = 128;
// Bytes decoded between checks: their output stays in the first-level
// cache for the check, and a stretch decoded again costs little.
inline constexpr std::ptrdiff_t kCheckedBytes = 2048;
// Bytes decoded one character at a time from a byte the steps do not take.
inline constexpr std::ptrdiff_t kSingleBytesRun = 16;

// How many of the 16 byte pairs of a step lead with a capable byte, from
// the first on.
inline int LeadingPairs(std::uint64_t capable) {
  const std::uint64_t not_leading = ~capable & 0x55555555u;
  return __builtin_ctzll(not_leading | std::uint64_t{1} << 2 * kStepPairs) / 2;
}

// A bit for each of 128 bytes, in two halves.
struct WindowBits {
  std::uint64_t low = 0;
  std::uint64_t high = 0;

  // The 64 bits from `offset`, at most 64, on.
  std::uint64_t From(int offset) const {
    // Shifts of at most 32 each, as a shift by 64 is not defined.
    const int half = offset / 2;
    const int rest = offset - half;
    return low >> half >> rest | high << (32 - half) << (32 - rest);
  }
};

// The bytes from 0x80, and those capable of leading a pair, of the 128 at
// `window`.
struct ByteKinds {
  WindowBits not_ascii;
  WindowBits capable;
};

template <typename Rules>
inline ByteKinds KindsOf(const unsigned char* window) {
  Bytes bytes[kWindowBytes / kStepBytes];
  for (int at = 0; at < kWindowBytes / kStepBytes; ++at)
    bytes[at] = Bytes::Load(window + at * kStepBytes);
  return {
      {SignBits(bytes[0], bytes[1]), SignBits(bytes[2], bytes[3])},
      {SignBits(Rules::LeadCapable(bytes[0]), Rules::LeadCapable(bytes[1])),
       SignBits(Rules::LeadCapable(bytes[2]), Rules::LeadCapable(bytes[3]))}};
}

// Decodes the ASCII at `in`, up to 32 bytes of it, then as pairs the bytes
// from there on that start with a capable byte, up to 16 pairs; either
// perhaps none. `not_ascii` and `capable` are the kinds of the 64 bytes at
// `in`, known beforehand so that no step waits for a read at where the last
// one ended. Moves both pointers on; false when the byte after the ASCII is
// neither ASCII nor capable of leading. `out` must have room for 48 units.
inline bool DecodeStep(const unsigned char*& in, char16_t*& out,
                       const char16_t* table, std::uint64_t not_ascii,
                       std::uint64_t capable) {
  StoreWidened(Bytes::Load(in), out);
  const int ascii = __builtin_ctzll(not_ascii | std::uint64_t{1} << kStepBytes);
  const int pairs = LeadingPairs(capable >> ascii);
  in += ascii;
  out += ascii;
  // In PairTables::decode_as_loaded: each index is then a single load.
  LookUpPairs<kStepPairs>(table, in, out);
  in += 2 * pairs;
  out += pairs;
  return pairs != 0 || (not_ascii >> ascii & 1) == 0;
}

// Steps from `in` while it is no further than `limit`, which leaves a
// window to read; false when a step finds a byte it does not take.
template <typename Rules>
inline bool StepUpTo(const unsigned char*& in, const unsigned char* limit,
                     char16_t*& out, const char16_t* table) {
  while (in <= limit) {
    const ByteKinds kinds = KindsOf<Rules>(in);
    const unsigned char* const window = in;
    if (!DecodeStep(in, out, table, kinds.not_ascii.low, kinds.capable.low))
      return false;
    const auto offset = static_cast<int>(in - window);  // at most 64
    if (!DecodeStep(in, out, table, kinds.not_ascii.From(offset),
                    kinds.capable.From(offset)))
      return false;
  }
  return true;
}

// Decodes step by step while a window is left, the first character
// starting at `in`; false at a malformed sequence, with `in` at it and
// `out` past the characters before it.
template <typename Rules, typename OneCharacter>
inline bool DecodeSteps(const unsigned char*& in, const unsigned char* end,
                        char16_t*& out, const char16_t* table,
                        OneCharacter one_character) {
  // Shorter after a stretch decoded again, so that text with many rare
  // forms is not decoded twice over; longer again after each clean one.
  std::ptrdiff_t checked_bytes = kCheckedBytes;
  while (end - in >= kWindowBytes) {
    const unsigned char* const checked_in = in;
    char16_t* const checked_out = out;
    const unsigned char* const limit =
        in + std::min(end - kWindowBytes - in, checked_bytes);
    const bool stepped = StepUpTo<Rules>(in, limit, out, table);
    const bool clean = !HasZeroUnit(checked_out, out);
    checked_bytes =
        clean ? std::min(2 * checked_bytes, kCheckedBytes) : kWindowBytes;
    if (!clean) {
      // Decoded again up to where the steps got, or past it where they
      // were wrong about where a character starts.
      const unsigned char* const stepped_to = in;
      in = checked_in;
      out = checked_out;
      while (in < stepped_to) {
        if (!one_character(in, out)) return false;
      }
    } else if (!stepped) {
      // Single-byte forms come in runs (halfwidth katakana), which the
      // steps would stop at again after each character.
      for (const unsigned char* const stop = in + kSingleBytesRun; in < stop;) {
        if (!one_character(in, out)) return false;
      }
    }
  }
  return true;
}

}  // namespace textstream::detail::TEXTSTREAM_ISA

#endif
