// The AVX-512 kernels of the UTF-8 codec (chosen in utf8_kernels.h), 64
// bytes or 32 units at a time without a branch per character: each step checks
// a whole block (the nibble lookups of utf8_check_tables.h), works out every
// character the block could hold side by side, and packs the real ones together
// with VBMI2's compress. A block a kernel cannot take (an error, a form it does
// not do) is left whole to the scalar steps, which then find the same
// error at the same place as the portable build.
#pragma once

#include <immintrin.h>

#include <bit>
#include <cstddef>
#include <cstdint>

#include "codecs/simd/utf8_check_tables.h"
#include "common/isa.h"

// GCC 12's own AVX-512 headers start many intrinsics' results from an
// "undefined" vector it initialises with itself, which -Wmaybe-uninitialized
// then reports wherever they are inlined (GCC bug 105593).
#pragma GCC diagnostic push
#if !defined(__clang__)  // which has no such warning, and warns of the name
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace textstream::detail::TEXTSTREAM_ISA {
namespace utf8_avx512 {

inline __m512i Table(const utf8_check::Table& table) {
  return _mm512_broadcast_i32x4(
      _mm_load_si128(reinterpret_cast<const __m128i*>(table.data())));
}

// Bits set where the 64 bytes of `block` are not UTF-8, given `prev1`,
// `prev2` and `prev3`: the same bytes one, two and three places back, so
// that the bytes before the block count.
inline __m512i Errors(__m512i block, __m512i prev1, __m512i prev2,
                      __m512i prev3) {
  const __m512i nibble = _mm512_set1_epi8(0x0F);
  const __m512i first_high = _mm512_shuffle_epi8(
      Table(utf8_check::kFirstHigh),
      _mm512_and_si512(_mm512_srli_epi16(prev1, 4), nibble));
  const __m512i first_low = _mm512_shuffle_epi8(
      Table(utf8_check::kFirstLow), _mm512_and_si512(prev1, nibble));
  const __m512i second_high = _mm512_shuffle_epi8(
      Table(utf8_check::kSecondHigh),
      _mm512_and_si512(_mm512_srli_epi16(block, 4), nibble));
  const __m512i special = _mm512_ternarylogic_epi64(first_high, first_low,
                                                    second_high, 0x80);  // and
  const __m512i third =
      _mm512_subs_epu8(prev2, _mm512_set1_epi8(utf8_check::kThirdByteBias));
  const __m512i fourth =
      _mm512_subs_epu8(prev3, _mm512_set1_epi8(utf8_check::kFourthByteBias));
  // (third | fourth) & 0x80, xor special.
  const __m512i must_continue =
      _mm512_and_si512(_mm512_or_si512(third, fourth),
                       _mm512_set1_epi8(static_cast<char>(0x80)));
  return _mm512_xor_si512(must_continue, special);
}

// Bytes 0x80..0xBF, which only continue a form.
inline __mmask64 Continuations(__m512i bytes) {
  return _mm512_cmplt_epi8_mask(bytes, _mm512_set1_epi8(-64));
}

// Leads of four-byte forms (and the bytes past them, never valid).
inline __mmask64 FourByteLeads(__m512i bytes) {
  return _mm512_cmpge_epu8_mask(bytes, _mm512_set1_epi8(-16));
}

// --- Checking -------------------------------------------------------------

// The units a valid block decodes to: one per byte that starts a form, and
// a second for each four-byte form (a surrogate pair).
inline std::size_t UnitsOf(__m512i block) {
  return static_cast<std::size_t>(std::popcount(~Continuations(block)) +
                                  std::popcount(FourByteLeads(block)));
}

// `block` one, two and three bytes back, the bytes before it from the end
// of `before`.
struct Back {
  Back(__m512i before, __m512i block) {
    // The block moved back by 16 bytes, the last 16 of `before` in front,
    // so that each 128-bit lane can take bytes from the one below.
    const __m512i lower = _mm512_alignr_epi32(block, before, 12);
    one = _mm512_alignr_epi8(block, lower, 15);
    two = _mm512_alignr_epi8(block, lower, 14);
    three = _mm512_alignr_epi8(block, lower, 13);
  }
  __m512i one, two, three;
};

// Whether in[0, size) is UTF-8 as a whole, followed by ASCII; `found` gets
// the units it decodes to.
inline bool CheckUtf8(const unsigned char* in, std::size_t size,
                      std::size_t& found) {
  __m512i errors = _mm512_setzero_si512();
  __m512i before = _mm512_setzero_si512();
  std::size_t at = 0;
  for (; size - at >= 64; at += 64) {
    const __m512i block = _mm512_loadu_si512(in + at);
    const Back back(before, block);
    errors =
        _mm512_or_si512(errors, Errors(block, back.one, back.two, back.three));
    found += UnitsOf(block);
    before = block;
  }
  // The rest, followed by zeros (ASCII), so that a form cut short shows as
  // one not followed by its continuations.
  const std::size_t rest = size - at;
  const __m512i last = _mm512_maskz_loadu_epi8(
      rest == 0 ? 0 : ~__mmask64{0} >> (64 - rest), in + at);
  const Back back(before, last);
  errors =
      _mm512_or_si512(errors, Errors(last, back.one, back.two, back.three));
  found += UnitsOf(last) - (64 - rest);
  return _mm512_test_epi8_mask(errors, errors) == 0;
}

// --- Decoding -------------------------------------------------------------

// Bytes a decoding step reads: its block and the two after it, which the
// forms that start at its end go on into.
inline constexpr std::ptrdiff_t kDecodeReach = 66;

// Which bytes of a block lead forms of two bytes or more, and of three or
// more.
struct Leads {
  explicit Leads(__m512i block)
      : two(_mm512_cmpge_epu8_mask(block, _mm512_set1_epi8(-64))),
        three(_mm512_cmpge_epu8_mask(block, _mm512_set1_epi8(-32))) {}
  __mmask64 two, three;
};

// The units of the forms starting at each of the 32 bytes at `in`, as if
// each byte were the lead of a form of the length its own value gives
// (`two` and `three` mark the leads of two and three bytes and more).
// Reads 34 bytes.
inline __m512i UnitsStartingAt(const unsigned char* in, __mmask32 two,
                               __mmask32 three) {
  const auto widened = [in](int ahead) {
    return _mm512_cvtepu8_epi16(
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + ahead)));
  };
  const __m512i first = widened(0);
  const __m512i low_six = _mm512_set1_epi16(0x3F);
  // first << 6 | second & 0x3F, then that << 6 | third & 0x3F: a 16-bit
  // lane keeps just the four bits a three-byte form's lead gives.
  const __m512i of_two = _mm512_ternarylogic_epi64(_mm512_slli_epi16(first, 6),
                                                   widened(1), low_six, 0xF8);
  const __m512i of_three = _mm512_ternarylogic_epi64(
      _mm512_slli_epi16(of_two, 6), widened(2), low_six, 0xF8);
  const __m512i units = _mm512_mask_mov_epi16(
      first, two, _mm512_and_si512(of_two, _mm512_set1_epi16(0x7FF)));
  return _mm512_mask_mov_epi16(units, three, of_three);
}

// Stores the units of the forms `starts` marks among the 32 bytes at `in`,
// packed, and moves on; 32 units are written.
inline void PutUnits(const unsigned char* in, __mmask32 starts,
                     const Leads& leads, int half, char16_t*& out) {
  const __m512i units =
      UnitsStartingAt(in, static_cast<__mmask32>(leads.two >> (32 * half)),
                      static_cast<__mmask32>(leads.three >> (32 * half)));
  _mm512_storeu_si512(out, _mm512_maskz_compress_epi16(starts, units));
  out += std::popcount(starts);
}

inline void WidenAscii(__m512i block, char16_t* out) {
  _mm512_storeu_si512(out, _mm512_cvtepu8_epi16(_mm512_castsi512_si256(block)));
  _mm512_storeu_si512(
      out + 32, _mm512_cvtepu8_epi16(_mm512_extracti64x4_epi64(block, 1)));
}

// Decodes blocks of 64 bytes while each is valid UTF-8 of one- to
// three-byte forms, writing at most one unit per byte read; stops at a
// block that holds an error or a four-byte form, and where fewer than
// kDecodeReach bytes are left. A form the block's end cuts is left to the
// next block, which starts at its lead, so every block starts a character.
// The three bytes before `in` are read (they end a character).
inline void DecodeUtf8Blocks(const unsigned char*& in_at,
                             const unsigned char* end, char16_t*& out_at) {
  // In registers: for all the compiler knows, a vector store could write
  // the pointers' own memory, which it would then read again every step.
  const unsigned char* in = in_at;
  char16_t* out = out_at;
  while (end - in >= kDecodeReach) {
    const __m512i block = _mm512_loadu_si512(in);
    if (_mm512_movepi8_mask(block) == 0) {
      WidenAscii(block, out);
      in += 64;
      out += 64;
      continue;
    }
    const __m512i errors =
        Errors(block, _mm512_loadu_si512(in - 1), _mm512_loadu_si512(in - 2),
               _mm512_loadu_si512(in - 3));
    if (_mm512_test_epi8_mask(errors, errors) != 0 || FourByteLeads(block) != 0)
      break;
    // A form that goes on past the block (its lead in the last byte, or a
    // lead of three in the last but one) is left to the next block, which
    // checks its continuations; this one cannot tell what follows it.
    const Leads leads(block);
    const auto cut =
        static_cast<int>((leads.two >> 63) + 2 * (leads.three >> 62 & 1));
    const __mmask64 starts = ~Continuations(block) & ~__mmask64{0} >> cut;
    PutUnits(in, static_cast<__mmask32>(starts), leads, 0, out);
    PutUnits(in + 32, static_cast<__mmask32>(starts >> 32), leads, 1, out);
    in += 64 - cut;
  }
  in_at = in;
  out_at = out;
}

// --- Encoding -------------------------------------------------------------

// Units an encoding step takes.
inline constexpr std::ptrdiff_t kEncodeUnits = 32;

// The shuffle that puts unit i of two vectors side by side in a 32-bit
// lane, for units `from` to `from` + 15.
inline __m512i SideBySide(int from) {
  alignas(64) std::uint16_t lanes[32] = {};
  for (int i = 0; i < 16; ++i) {
    lanes[2 * i] = static_cast<std::uint16_t>(from + i);
    lanes[2 * i + 1] = static_cast<std::uint16_t>(32 + from + i);
  }
  return _mm512_load_si512(lanes);
}

// Stores the bytes of 16 characters, one to a 32-bit lane from its first
// byte, packed: each lane's first byte and the others that are not zero
// (a form's continuations never are, the rest of a lane always is).
inline void PutPackedBytes(__m512i lanes, unsigned char*& out) {
  const __mmask64 kept =
      _mm512_test_epi8_mask(lanes, lanes) | 0x1111111111111111;
  _mm512_storeu_si512(out, _mm512_maskz_compress_epi8(kept, lanes));
  out += std::popcount(kept);
}

// The UTF-8 of 32 units, none a surrogate, packed at `out`, moving on; 128
// bytes are written.
inline void PutBytesOf(__m512i units, unsigned char*& out) {
  const __mmask32 past_ascii =
      _mm512_cmpge_epu16_mask(units, _mm512_set1_epi16(0x80));
  const __mmask32 past_two =
      _mm512_cmpge_epu16_mask(units, _mm512_set1_epi16(0x800));
  const __m512i low_six = _mm512_set1_epi16(0x3F);
  const __m512i continuation = _mm512_set1_epi16(0x80);
  // Each unit's lead byte (ASCII as it is), its continuation of the low six
  // bits, and of the six above them.
  const __m512i lead = _mm512_mask_mov_epi16(
      _mm512_mask_mov_epi16(units, past_ascii,
                            _mm512_or_si512(_mm512_srli_epi16(units, 6),
                                            _mm512_set1_epi16(0xC0))),
      past_two,
      _mm512_or_si512(_mm512_srli_epi16(units, 12), _mm512_set1_epi16(0xE0)));
  const __m512i low = _mm512_ternarylogic_epi64(units, low_six, continuation,
                                                0xEA);  // a & b | c
  const __m512i high = _mm512_ternarylogic_epi64(_mm512_srli_epi16(units, 6),
                                                 low_six, continuation, 0xEA);
  // A form's second byte is the six bits above the last six in three
  // bytes, the last six in two; its third, the last six in three.
  const __m512i second = _mm512_mask_mov_epi16(
      _mm512_maskz_mov_epi16(past_ascii, low), past_two, high);
  const __m512i third = _mm512_maskz_mov_epi16(past_two, low);
  const __m512i first_two = _mm512_or_si512(lead, _mm512_slli_epi16(second, 8));
  PutPackedBytes(_mm512_permutex2var_epi16(first_two, SideBySide(0), third),
                 out);
  PutPackedBytes(_mm512_permutex2var_epi16(first_two, SideBySide(16), third),
                 out);
}

// Encodes 32 units at a time while none is a surrogate, writing at most
// four bytes per unit read; stops at a block that holds one, and where
// fewer than 32 are left.
inline void EncodeUtf8Blocks(const char16_t*& in_at, const char16_t* end,
                             unsigned char*& out_at) {
  // In registers, as in DecodeUtf8Blocks.
  const char16_t* in = in_at;
  unsigned char* out = out_at;
  for (; end - in >= kEncodeUnits; in += kEncodeUnits) {
    const __m512i units = _mm512_loadu_si512(in);
    if (_mm512_cmpge_epu16_mask(units, _mm512_set1_epi16(0x80)) == 0) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                          _mm512_cvtepi16_epi8(units));
      out += kEncodeUnits;
      continue;
    }
    const __mmask32 surrogates = _mm512_cmpeq_epi16_mask(
        _mm512_and_si512(units, _mm512_set1_epi16(static_cast<short>(0xF800))),
        _mm512_set1_epi16(static_cast<short>(0xD800)));
    if (surrogates != 0) break;
    PutBytesOf(units, out);
  }
  in_at = in;
  out_at = out;
}

}  // namespace utf8_avx512
}  // namespace textstream::detail::TEXTSTREAM_ISA

#pragma GCC diagnostic pop
