// ISO-2022-JP's two common sets decoded a vector at a time: ASCII widened
// as ascii.h widens it, JIS X 0208 looked up a vector of pairs at a time as
// EUC-JP's pairs (pair_lookup.h), and the escapes between them taken inside
// the loop. Japanese text switches sets every few characters, so a switch
// must cost no call and no rescan: each step takes what its set holds of
// one vector, and where it stops short, the escape there (if it is one of
// the two) selects the set of the next step.
//
// What the steps do not take they leave where they stop: an escape to
// another set or one that selects none, two escapes in a row, shift-out and
// shift-in, a byte that is no part of the set (an error). The caller's
// one-character rules decide those, and every error.
//
// Written once over the build's vector types (byte_vectors.h): 32 bytes a
// step with AVX2, 16 in the portable build; none where neither exists.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "codecs/simd/ascii.h"
#include "codecs/simd/byte_vectors.h"
#include "codecs/simd/pair_lookup.h"
#include "common/isa.h"

#if defined(TEXTSTREAM_BYTE_VECTORS)
namespace textstream::detail::TEXTSTREAM_ISA {

// The bytes a step reads: a vector, and the escape that may stop it (read
// as four bytes) at its end.
inline constexpr std::ptrdiff_t kIso2022JpStepReach = Bytes::kCount + 4;
// Bytes decoded between checks for a missed lookup, as in
// multibyte_blocks.h.
inline constexpr std::ptrdiff_t kIso2022JpCheckedBytes = 2048;

// Where the steps are: in JIS X 0208 (else ASCII), and whether nothing has
// come since the last escape, as two in a row are malformed.
struct Iso2022JpStepState {
  bool kanji;
  bool after_escape;
};

// How many of the bytes at `in`, from the first, `stops` leaves out.
inline int LeadingBytes(ByteMask stops) {
  return __builtin_ctzll(std::uint64_t{stops} | std::uint64_t{1}
                                                    << Bytes::kCount);
}

// Widens a vector of bytes at `in` into `out`; returns how many of them,
// from the first, are plain ASCII.
inline int AsciiStep(const unsigned char* in, char16_t* out) {
  return LeadingBytes(
      WidenStep(in, out, [](Bytes bytes) { return NotPlainBytes(bytes); }));
}

// Looks up the byte pairs of a vector at `in` into `out`; returns how many
// of them, from the first, are two JIS X 0208 bytes. What a pair that is no
// character leaves is 0 (pair_lookup.h).
inline int KanjiStep(const unsigned char* in, char16_t* out,
                     const char16_t* euc_jp_table) {
  const ByteMask jis = SignBits(Within(Bytes::Load(in), 0x21, 0x7E));
  LookUpPairs<Bytes::kCount / 2, 0x8080>(euc_jp_table, in, out);
  return LeadingBytes(~jis) / 2;
}

enum class StepEscape { kNone, kToAscii, kToKanji };

// The escape at `in`, read as four bytes, if it selects ASCII or JIS X 0208.
inline StepEscape EscapeAt(const unsigned char* in) {
  std::uint32_t word;
  std::memcpy(&word, in, 4);
  word &= 0xFFFFFF;  // ESC and its two bytes, the first low
  if (word == 0x42281B) return StepEscape::kToAscii;  // ESC ( B
  // ESC $ B and ESC $ @, which differ in that one bit.
  if ((word | 0x020000) == 0x42241B) return StepEscape::kToKanji;
  return StepEscape::kNone;
}

// Steps from `in` while it is no further than `limit`, which leaves a
// step's reach; false where a step stops at what it does not take.
inline bool Iso2022JpStepUpTo(const unsigned char*& in,
                              const unsigned char* limit, char16_t*& out,
                              const char16_t* euc_jp_table,
                              Iso2022JpStepState& state) {
  while (in <= limit) {
    std::ptrdiff_t taken;
    if (state.kanji) {
      const int pairs = KanjiStep(in, out, euc_jp_table);
      out += pairs;
      taken = 2 * pairs;
    } else {
      taken = AsciiStep(in, out);
      out += taken;
    }
    in += taken;
    if (taken == Bytes::kCount) {
      state.after_escape = false;
      continue;
    }
    if (taken != 0) {
      state.after_escape = false;
    } else if (state.after_escape) {
      return false;
    }
    const StepEscape escape = EscapeAt(in);
    if (escape == StepEscape::kNone) return false;
    state = {escape == StepEscape::kToKanji, /*after_escape=*/true};
    in += 3;
  }
  return true;
}

// Decodes step by step in checked stretches while a step's reach is left.
// Returns where the caller's one-character rules must take over at least
// to: `in` where a step stopped or the bytes ran short, or, where a check
// found a missed lookup (a pair that is no character, or a NUL), the end of
// that stretch, with `in`, `out` and `state` back at its start.
inline const unsigned char* Iso2022JpSteps(const unsigned char*& in,
                                           const unsigned char* end,
                                           char16_t*& out,
                                           const char16_t* euc_jp_table,
                                           Iso2022JpStepState& state) {
  while (end - in >= kIso2022JpStepReach) {
    const unsigned char* const checked_in = in;
    char16_t* const checked_out = out;
    const Iso2022JpStepState checked_state = state;
    const unsigned char* const limit =
        in + std::min(end - kIso2022JpStepReach - in, kIso2022JpCheckedBytes);
    const bool stepped = Iso2022JpStepUpTo(in, limit, out, euc_jp_table, state);
    if (HasZeroUnit(checked_out, out)) {
      const unsigned char* const stepped_to = in;
      in = checked_in;
      out = checked_out;
      state = checked_state;
      return stepped_to;
    }
    if (!stepped) break;
  }
  return in;
}

}  // namespace textstream::detail::TEXTSTREAM_ISA
#endif
