// A quick check (QuickCheckFn) for the ASCII-compatible multi-byte charsets,
// 64 bytes at a time without a branch per character: which bytes are lead
// bytes follows from the bytes' kinds by carry arithmetic, and only the
// pairs whose lead byte has gaps among its trail bytes are looked up.
//
// A charset's rules (multibyte.h) add three tests of one byte and the lead
// bytes of its commonest pairs:
//
//   static bool IsLeadByte(unsigned char b);   // starts a pair
//   static bool IsTrailByte(unsigned char b);  // may end one
//   static bool IsSingleByte(unsigned char b); // a character on its own
//   static constexpr unsigned char kCommonLeads[] = {...};
//
// Everything else (which pairs are characters) comes from its pair table.
// Whatever else a charset has (EUC-JP's three-byte form, a malformed byte)
// ends what the check vouches for; the decoder then takes over.
//
// The check is AVX2's alone (the byte sets are a shuffle and a blend); its
// loads, compares and masks are byte_vectors.h's.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "codecs/codec.h"
#include "codecs/pair_tables.h"
#include "codecs/simd/byte_vectors.h"

#if defined(__AVX2__)
#include <immintrin.h>

namespace textstream::detail::TEXTSTREAM_ISA {

static_assert(Bytes::kCount == 32);

// Membership of bytes in a set of the 256 values, a vector at a time: the
// low nibble picks a byte whose bits say which high nibbles are in.
class ByteSet {
 public:
  template <typename Contains>
  explicit ByteSet(Contains contains) {
    std::array<char, 32> low{};
    std::array<char, 32> high{};
    for (unsigned b = 0; b < 256; ++b) {
      if (!contains(static_cast<unsigned char>(b))) continue;
      const unsigned nibble = b & 0x0F;
      auto& half = b < 0x80 ? low : high;
      half[nibble] = half[nibble + 16] |= static_cast<char>(1 << (b >> 4 & 7));
    }
    low_ = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(low.data()));
    high_ = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(high.data()));
  }

  // What every set asks of a vector of bytes: the low nibbles, and the bit
  // of each byte's high nibble.
  struct Nibbles {
    explicit Nibbles(Bytes bytes)
        : bytes(bytes.v),
          low(_mm256_and_si256(bytes.v, _mm256_set1_epi8(0x0F))),
          bit(_mm256_shuffle_epi8(
              _mm256_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32,
                               64, -128, 1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4,
                               8, 16, 32, 64, -128),
              _mm256_and_si256(_mm256_srli_epi16(bytes.v, 4),
                               _mm256_set1_epi8(0x0F)))) {}
    __m256i bytes;
    __m256i low;
    __m256i bit;
  };

  // 0xFF where the byte is in the set.
  Bytes Of(const Nibbles& in) const {
    const __m256i row =
        _mm256_blendv_epi8(_mm256_shuffle_epi8(low_, in.low),
                           _mm256_shuffle_epi8(high_, in.low), in.bytes);
    return Bytes{_mm256_and_si256(row, in.bit)} == Bytes{in.bit};
  }

 private:
  __m256i low_;
  __m256i high_;
};

// The kinds of a charset's bytes, built from its rules once.
template <typename Rules>
struct CheckedKinds {
  ByteSet lead{[](unsigned char b) { return Rules::IsLeadByte(b); }};
  ByteSet trail{[](unsigned char b) { return Rules::IsTrailByte(b); }};
  ByteSet single{[](unsigned char b) { return Rules::IsSingleByte(b); }};
  // Lead bytes that make a character with every trail byte.
  ByteSet full{[](unsigned char b) {
    if (!Rules::IsLeadByte(b)) return false;
    for (unsigned t = 0; t < 256; ++t) {
      if (Rules::IsTrailByte(static_cast<unsigned char>(t)) &&
          Rules::Tables().decode[b << 8 | t] == 0)
        return false;
    }
    return true;
  }};

  // For each of the charset's common lead bytes that lack some trails
  // (kCommonLeads: its hiragana, katakana and punctuation), the longest run
  // of trail bytes that all make characters with it: such a pair needs no
  // lookup. Bytes that are no trail byte at all may lie within a run, as the
  // trail check refuses them anyway.
  struct TrailRun {
    unsigned char lead = 0;
    unsigned char first = 0;
    unsigned char span = 0;  // trail - first, at most
    unsigned characters = 0;
  };
  std::array<TrailRun, std::size(Rules::kCommonLeads)> runs = [] {
    std::array<TrailRun, std::size(Rules::kCommonLeads)> longest{};
    for (std::size_t k = 0; k < longest.size(); ++k) {
      const unsigned lead = Rules::kCommonLeads[k];
      TrailRun run{.lead = static_cast<unsigned char>(lead)};
      for (unsigned trail = 0; trail < 256; ++trail) {
        const bool is_trail =
            Rules::IsTrailByte(static_cast<unsigned char>(trail));
        if (is_trail && Rules::Tables().decode[lead << 8 | trail] == 0) {
          run.characters = 0;
          continue;
        }
        if (run.characters == 0) {
          if (!is_trail) continue;
          run.first = static_cast<unsigned char>(trail);
        }
        run.span = static_cast<unsigned char>(trail - run.first);
        run.characters += is_trail ? 1 : 0;
        if (run.characters > longest[k].characters) longest[k] = run;
      }
    }
    return longest;
  }();

  // One bit per pair (lead << 8 | trail): whether it is a character. Small
  // enough to stay in the first-level cache, where the charset's own table
  // of characters is not.
  std::array<std::uint64_t, 0x10000 / 64> pairs = [] {
    std::array<std::uint64_t, 0x10000 / 64> bits{};
    for (unsigned pair = 0; pair < 0x10000; ++pair) {
      if (Rules::Tables().decode[pair] != 0)
        bits[pair >> 6] |= std::uint64_t{1} << (pair & 63);
    }
    return bits;
  }();

  static const CheckedKinds& Get() {
    static const CheckedKinds kinds;
    return kinds;
  }
};

// Which of the lead-byte candidates `candidates` are lead bytes: the first
// of each run of them, and every second one after it, as each lead byte
// takes the next byte as its trail whatever that byte is.
inline std::uint64_t LeadsOf(std::uint64_t candidates) {
  constexpr std::uint64_t kOdd = 0xAAAAAAAAAAAAAAAA;
  const std::uint64_t starts = candidates & ~(candidates << 1);
  // Adding a run's start bit to the run clears the whole run: so the runs
  // that start at an odd place.
  const std::uint64_t odd_runs =
      ((candidates + (starts & kOdd)) ^ candidates) & candidates;
  return candidates & (odd_runs ^ ~kOdd);
}

// Checks the first `valid` of 64 bytes (the rest is padding), which follow a
// lead byte when `trail_first`. Returns false when the check cannot vouch
// for them; otherwise adds their characters and says whether the last one
// is a lead byte. A lead byte in the last place reads its trail from
// block[64]. Past the end of the text (`at_end`), such a lead byte is cut
// off: it is left out and `cut` set.
template <typename Rules>
[[gnu::always_inline]] inline bool CheckBlock(const unsigned char* block,
                                              std::size_t valid, bool at_end,
                                              bool& trail_first,
                                              std::size_t& units, bool& cut) {
  const CheckedKinds<Rules>& kinds = CheckedKinds<Rules>::Get();
  const Bytes low = Bytes::Load(block);
  const Bytes high = Bytes::Load(block + Bytes::kCount);
  const ByteSet::Nibbles low_nibbles(low);
  const ByteSet::Nibbles high_nibbles(high);
  auto mask_of = [&](const ByteSet& set) {
    return SignBits(set.Of(low_nibbles), set.Of(high_nibbles));
  };
  const std::uint64_t in_text =
      valid == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << valid) - 1;
  const std::uint64_t carried = trail_first ? 1 : 0;
  std::uint64_t leads = LeadsOf(mask_of(kinds.lead) & in_text & ~carried);
  const std::uint64_t last = std::uint64_t{1} << (valid - 1);
  cut = at_end && (leads & last) != 0;
  if (cut) leads &= ~last;
  const std::uint64_t trails = (leads << 1 | carried) & in_text;
  const std::uint64_t singles = ~(leads | trails) & in_text & ~(cut ? last : 0);
  const std::uint64_t bad =
      (trails & ~mask_of(kinds.trail)) | (singles & ~mask_of(kinds.single));
  if (bad != 0) return false;
  // The pairs of lead bytes that do not take every trail byte, unless in
  // one of the runs, looked up without a branch on each.
  std::uint64_t gaps = leads & ~mask_of(kinds.full);
  for (const auto& run : kinds.runs) {
    if (run.characters == 0) continue;
    const Bytes lead = Bytes::Splat(run.lead);
    auto in_run = [&](Bytes bytes) {
      return Within(bytes, run.first,
                    static_cast<unsigned char>(run.first + run.span));
    };
    const std::uint64_t is_lead = SignBits(low == lead, high == lead);
    gaps &= ~(is_lead & SignBits(in_run(low), in_run(high)) >> 1);
  }
  std::uint64_t mapped = 1;
  for (; gaps != 0; gaps &= gaps - 1) {
    const int at = std::countr_zero(gaps);
    const unsigned pair = block[at] << 8 | block[at + 1];
    mapped &= kinds.pairs[pair >> 6] >> (pair & 63);
  }
  if ((mapped & 1) == 0) return false;
  units += static_cast<std::size_t>(std::popcount(singles | leads));
  trail_first = (leads & last) != 0;
  return true;
}

template <typename Rules>
std::size_t QuickCheckMultiByte(const unsigned char* in, std::size_t size,
                                DecodeState& /*stateless*/,
                                std::size_t& units) {
  if (size == 0) return 0;
  std::size_t found = 0;
  bool trail_first = false;
  bool cut = false;
  std::size_t at = 0;
  // While more follows, so a lead byte at a block's end has its trail.
  for (; size - at > 64; at += 64) {
    if (!CheckBlock<Rules>(in + at, 64, false, trail_first, found, cut))
      return 0;
  }
  unsigned char rest[65] = {};
  std::memcpy(rest, in + at, size - at);
  if (!CheckBlock<Rules>(rest, size - at, true, trail_first, found, cut))
    return 0;
  units += found;
  return cut ? size - 1 : size;
}

}  // namespace textstream::detail::TEXTSTREAM_ISA

#endif
