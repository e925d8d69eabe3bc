// The AVX2 kernels of the UTF-8 codec (chosen in utf8_kernels.h): runs of
// three-byte forms and of ASCII mixed with them, decoded and encoded several
// at a time, and the validation behind the quick check. Each stops where its
// kind of run ends and leaves the rest, and the wording of any error, to the
// scalar steps (utf8_characters.h).
#pragma once

#include <immintrin.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "codecs/simd/byte_vectors.h"
#include "codecs/simd/lane_packing.h"
#include "codecs/simd/utf8_check_tables.h"
#include "common/isa.h"

namespace textstream::detail::TEXTSTREAM_ISA {
namespace utf8_avx2 {

// Decodes three-byte forms eight at a time while the next 24 bytes are
// eight of them, each above U+07FF and not a surrogate; the scalar loop
// takes the rest and words any error.
inline void DecodeThreeByteRun(const unsigned char*& in,
                               const unsigned char* end, char16_t*& out) {
  // Per 128-bit lane, four forms from 12 bytes; the last four bytes unused.
  const __m256i mask = _mm256_broadcastsi128_si256(_mm_setr_epi8(
      -16, -64, -64, -16, -64, -64, -16, -64, -64, -16, -64, -64, 0, 0, 0, 0));
  const __m256i expected = _mm256_broadcastsi128_si256(
      _mm_setr_epi8(-32, -128, -128, -32, -128, -128, -32, -128, -128, -32,
                    -128, -128, 0, 0, 0, 0));
  // Each form's last two bytes as one unit (second byte high), and its lead.
  const __m256i low_bytes = _mm256_broadcastsi128_si256(
      _mm_setr_epi8(2, 1, 5, 4, 8, 7, 11, 10, -1, -1, -1, -1, -1, -1, -1, -1));
  const __m256i lead_bytes = _mm256_broadcastsi128_si256(_mm_setr_epi8(
      0, -1, 3, -1, 6, -1, 9, -1, -1, -1, -1, -1, -1, -1, -1, -1));
  while (end - in >= 28) {
    const __m256i bytes = _mm256_inserti128_si256(
        _mm256_castsi128_si256(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(in))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 12)), 1);
    const __m256i shape =
        _mm256_cmpeq_epi8(_mm256_and_si256(bytes, mask), expected);
    if (_mm256_movemask_epi8(shape) != -1) return;
    const __m256i low = _mm256_shuffle_epi8(bytes, low_bytes);
    const __m256i lead = _mm256_shuffle_epi8(bytes, lead_bytes);
    const __m256i units = _mm256_or_si256(
        _mm256_slli_epi16(_mm256_and_si256(lead, _mm256_set1_epi16(0x0F)), 12),
        _mm256_or_si256(
            _mm256_srli_epi16(_mm256_and_si256(low, _mm256_set1_epi16(0x3F00)),
                              2),
            _mm256_and_si256(low, _mm256_set1_epi16(0x3F))));
    // Overlong (below U+0800) or a surrogate.
    const __m256i top =
        _mm256_and_si256(units, _mm256_set1_epi16(static_cast<short>(0xF800)));
    const __m256i bad = _mm256_or_si256(
        _mm256_cmpeq_epi16(top, _mm256_setzero_si256()),
        _mm256_cmpeq_epi16(top, _mm256_set1_epi16(static_cast<short>(0xD800))));
    if ((_mm256_movemask_epi8(bad) & 0x00FF00FF) != 0) return;
    _mm_storeu_si128(
        reinterpret_cast<__m128i*>(out),
        _mm256_castsi256_si128(_mm256_permute4x64_epi64(units, 0b00001000)));
    in += 24;
    out += 8;
  }
}

// The characters starting in the 12 bytes at `in`: ASCII as it is, a
// three-byte form decoded; false for an overlong form or a surrogate.
inline bool DecodeTwelveBytes(const unsigned char* in, unsigned starts,
                              char16_t*& out) {
  const __m256i first = _mm256_cvtepu8_epi16(
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(in)));
  const __m256i second = _mm256_cvtepu8_epi16(
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 1)));
  const __m256i third = _mm256_cvtepu8_epi16(
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2)));
  const __m256i three = _mm256_or_si256(
      _mm256_slli_epi16(_mm256_and_si256(first, _mm256_set1_epi16(0x0F)), 12),
      _mm256_or_si256(_mm256_slli_epi16(
                          _mm256_and_si256(second, _mm256_set1_epi16(0x3F)), 6),
                      _mm256_and_si256(third, _mm256_set1_epi16(0x3F))));
  const __m256i is_lead =
      _mm256_cmpeq_epi16(_mm256_and_si256(first, _mm256_set1_epi16(0xF0)),
                         _mm256_set1_epi16(0xE0));
  const __m256i top =
      _mm256_and_si256(three, _mm256_set1_epi16(static_cast<short>(0xF800)));
  const __m256i bad = _mm256_and_si256(
      is_lead,
      _mm256_or_si256(_mm256_cmpeq_epi16(top, _mm256_setzero_si256()),
                      _mm256_cmpeq_epi16(
                          top, _mm256_set1_epi16(static_cast<short>(0xD800)))));
  if (_mm256_movemask_epi8(bad) != 0) return false;
  const __m256i units = _mm256_blendv_epi8(first, three, is_lead);
  PutChosenLanes(_mm256_castsi256_si128(units), starts & 0xFF, out);
  PutChosenLanes(_mm256_extracti128_si256(units, 1), starts >> 8 & 0x0F, out);
  return true;
}

// Decodes text that mixes ASCII and three-byte forms (Japanese prose with
// markup and punctuation) without a branch between the two kinds: the
// bytes' kinds are found 64 at a time, then the characters that start in
// each 12 bytes are decoded together. Returns at anything else (two- and
// four-byte forms, malformed bytes), and near the end, for the scalar loop.
inline void DecodeMixedRun(const unsigned char*& in, const unsigned char* end,
                           char16_t*& out) {
  constexpr std::uint64_t kChecked = (std::uint64_t{1} << 62) - 1;
  while (end - in >= 80) {
    const Bytes low = Bytes::Load(in);
    const Bytes high = Bytes::Load(in + Bytes::kCount);
    // Bytes whose top bits (`top`) are `bits`.
    const auto shaped = [&](unsigned char top, unsigned char bits) {
      return SignBits((low & Bytes::Splat(top)) == Bytes::Splat(bits),
                      (high & Bytes::Splat(top)) == Bytes::Splat(bits));
    };
    const std::uint64_t ascii = ~SignBits(low, high);
    const std::uint64_t continuation = shaped(0xC0, 0x80);
    const std::uint64_t lead = shaped(0xF0, 0xE0);
    const std::uint64_t starts = ~continuation;
    // Every byte ASCII, a three-byte lead or one of its two continuations.
    if (((ascii | lead) & kChecked) != (starts & kChecked) ||
        (continuation & kChecked) != ((lead << 1 | lead << 2) & kChecked))
      return;
    int at = 0;
    while (at < 48) {
      if (!DecodeTwelveBytes(in + at, static_cast<unsigned>(starts >> at),
                             out)) {
        in += at;
        return;
      }
      at += __builtin_ctzll(starts >> at & ~std::uint64_t{0xFFF});
    }
    in += at;
  }
}

inline __m256i Table(const utf8_check::Table& table) {
  return _mm256_broadcastsi128_si256(
      _mm_load_si128(reinterpret_cast<const __m128i*>(table.data())));
}

class Utf8Validator {
 public:
  // Bits set where `block`, following the block before, is not UTF-8.
  __m256i Errors(__m256i block) {
    const __m256i before = _mm256_permute2x128_si256(previous_, block, 0x21);
    previous_ = block;
    const __m256i prev1 = _mm256_alignr_epi8(block, before, 15);
    const __m256i prev2 = _mm256_alignr_epi8(block, before, 14);
    const __m256i prev3 = _mm256_alignr_epi8(block, before, 13);
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    const __m256i special = _mm256_and_si256(
        _mm256_and_si256(
            _mm256_shuffle_epi8(
                first_high_,
                _mm256_and_si256(_mm256_srli_epi16(prev1, 4), nibble)),
            _mm256_shuffle_epi8(first_low_, _mm256_and_si256(prev1, nibble))),
        _mm256_shuffle_epi8(
            second_high_,
            _mm256_and_si256(_mm256_srli_epi16(block, 4), nibble)));
    const __m256i third =
        _mm256_subs_epu8(prev2, _mm256_set1_epi8(utf8_check::kThirdByteBias));
    const __m256i fourth =
        _mm256_subs_epu8(prev3, _mm256_set1_epi8(utf8_check::kFourthByteBias));
    const __m256i must_continue =
        _mm256_and_si256(_mm256_or_si256(third, fourth),
                         _mm256_set1_epi8(static_cast<char>(0x80)));
    return _mm256_xor_si256(must_continue, special);
  }

 private:
  __m256i previous_ = _mm256_setzero_si256();
  const __m256i first_high_ = Table(utf8_check::kFirstHigh);
  const __m256i first_low_ = Table(utf8_check::kFirstLow);
  const __m256i second_high_ = Table(utf8_check::kSecondHigh);
};

// The units a valid block decodes to: one per byte that starts a form, and
// a second for each four-byte form (a surrogate pair).
inline std::size_t UnitsOf(__m256i block) {
  const __m256i starts = _mm256_cmpgt_epi8(block, _mm256_set1_epi8(-65));
  const __m256i fours =
      _mm256_and_si256(_mm256_cmpgt_epi8(block, _mm256_set1_epi8(-17)),
                       _mm256_cmpgt_epi8(_mm256_setzero_si256(), block));
  return static_cast<std::size_t>(
      std::popcount(static_cast<unsigned>(_mm256_movemask_epi8(starts))) +
      std::popcount(static_cast<unsigned>(_mm256_movemask_epi8(fours))));
}

// Whether in[0, size) is UTF-8 as a whole, followed by ASCII; `found` gets
// the units it decodes to.
inline bool CheckUtf8(const unsigned char* in, std::size_t size,
                      std::size_t& found) {
  Utf8Validator validator;
  __m256i errors = _mm256_setzero_si256();
  std::size_t at = 0;
  for (; size - at >= 32; at += 32) {
    const __m256i block =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + at));
    errors = _mm256_or_si256(errors, validator.Errors(block));
    found += UnitsOf(block);
  }
  // The rest, followed by zeros (ASCII), so that a form cut short shows as
  // one not followed by its continuations.
  alignas(32) unsigned char rest[32] = {};
  std::memcpy(rest, in + at, size - at);
  const __m256i last =
      _mm256_load_si256(reinterpret_cast<const __m256i*>(rest));
  errors = _mm256_or_si256(errors, validator.Errors(last));
  found += UnitsOf(last) - (32 - (size - at));
  return _mm256_testz_si256(errors, errors);
}

// For each set of four 32-bit lanes holding one character's bytes (a mask
// of the ones that are ASCII), the shuffle that packs their bytes, one for
// an ASCII lane and three for the others, and how many bytes that makes.
struct BytePacking {
  constexpr BytePacking() {
    for (unsigned mask = 0; mask < 16; ++mask) {
      unsigned at = 0;
      for (unsigned lane = 0; lane < 4; ++lane) {
        const unsigned bytes = (mask >> lane & 1) != 0 ? 1 : 3;
        for (unsigned byte = 0; byte < bytes; ++byte)
          shuffles[mask][at++] = static_cast<unsigned char>(4 * lane + byte);
      }
      lengths[mask] = static_cast<unsigned char>(at);
      while (at != 16) shuffles[mask][at++] = 0x80;
    }
  }
  alignas(16) unsigned char shuffles[16][16] = {};
  unsigned char lengths[16] = {};
};

inline constexpr BytePacking kBytePacking;

inline void PutPackedBytes(__m128i lanes, unsigned ascii, unsigned char*& out) {
  const __m128i shuffle = _mm_load_si128(
      reinterpret_cast<const __m128i*>(kBytePacking.shuffles[ascii]));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                   _mm_shuffle_epi8(lanes, shuffle));
  out += kBytePacking.lengths[ascii];
}

// Encodes text that mixes ASCII and characters of three bytes, eight units
// at a time without a branch between the two kinds; returns at a unit of
// two bytes or a surrogate, for the scalar loop.
inline void EncodeMixedRun(const char16_t*& in, const char16_t* end,
                           unsigned char*& out) {
  for (; end - in >= 8; in += 8) {
    const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    const __m128i top =
        _mm_and_si128(units, _mm_set1_epi16(static_cast<short>(0xF800)));
    const __m128i ascii = _mm_cmpeq_epi16(
        _mm_and_si128(units, _mm_set1_epi16(static_cast<short>(0xFF80))),
        _mm_setzero_si128());
    const __m128i two_bytes =
        _mm_andnot_si128(ascii, _mm_cmpeq_epi16(top, _mm_setzero_si128()));
    const __m128i surrogate =
        _mm_cmpeq_epi16(top, _mm_set1_epi16(static_cast<short>(0xD800)));
    if (_mm_movemask_epi8(_mm_or_si128(two_bytes, surrogate)) != 0) return;

    const __m128i lead = _mm_blendv_epi8(
        _mm_or_si128(_mm_srli_epi16(units, 12), _mm_set1_epi16(0xE0)), units,
        ascii);
    const __m128i middle = _mm_or_si128(
        _mm_and_si128(_mm_srli_epi16(units, 6), _mm_set1_epi16(0x3F)),
        _mm_set1_epi16(0x80));
    const __m128i last = _mm_or_si128(
        _mm_and_si128(units, _mm_set1_epi16(0x3F)), _mm_set1_epi16(0x80));
    const __m128i first_two = _mm_or_si128(lead, _mm_slli_epi16(middle, 8));
    const auto ascii_bits =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(ascii, ascii)));
    PutPackedBytes(_mm_unpacklo_epi16(first_two, last), ascii_bits & 0xF, out);
    PutPackedBytes(_mm_unpackhi_epi16(first_two, last), ascii_bits >> 4 & 0xF,
                   out);
  }
}
}  // namespace utf8_avx2
}  // namespace textstream::detail::TEXTSTREAM_ISA
