// Runs of ASCII, which dominate most real text, taken a vector at a time.
//
// Each step stores a whole vector and then moves on by the part of it that
// was ASCII: what lies beyond is overwritten by the next step. So the output
// must have room for one unit (one byte) per input unit (byte) still to come,
// which every caller's worst-case sizing gives.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codecs/simd/byte_vectors.h"
#include "common/isa.h"

#if defined(__AVX2__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace textstream::detail::TEXTSTREAM_ISA {

#if defined(__AVX2__)
inline constexpr std::ptrdiff_t kRunBytes = 32;

// Widens 32 bytes; returns the mask of the bytes `stops` picks.
template <typename Stops>
inline unsigned WidenStep(const unsigned char* in, char16_t* out, Stops stops) {
  const __m256i bytes =
      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
  WidenBytes(bytes, out);
  return SignBits(stops(bytes));
}

// Bytes at or above 0x80, and escape, shift-out and shift-in.
inline __m256i NotPlainBytes(__m256i bytes) {
  const __m256i escape = _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(0x1B));
  const __m256i shift = _mm256_cmpeq_epi8(
      _mm256_and_si256(bytes, _mm256_set1_epi8(static_cast<char>(0xFE))),
      _mm256_set1_epi8(0x0E));
  return _mm256_or_si256(bytes, _mm256_or_si256(escape, shift));
}

// Narrows 32 units; returns a mask with two bits for each unit not below
// U+0080 (with kPlain, also for escape, shift-out and shift-in).
template <bool kPlain>
inline std::uint64_t NarrowStep(const char16_t* in, unsigned char* out) {
  const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
  const __m256i b =
      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 16));
  _mm256_storeu_si256(
      reinterpret_cast<__m256i*>(out),
      _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8));
  const auto kept = [](__m256i units) {
    const __m256i high_bits = _mm256_set1_epi16(static_cast<short>(0xFF80));
    __m256i ascii = _mm256_cmpeq_epi16(_mm256_and_si256(units, high_bits),
                                       _mm256_setzero_si256());
    if constexpr (kPlain) {
      const __m256i special = _mm256_or_si256(
          _mm256_cmpeq_epi16(units, _mm256_set1_epi16(0x1B)),
          _mm256_cmpeq_epi16(
              _mm256_and_si256(units,
                               _mm256_set1_epi16(static_cast<short>(0xFFFE))),
              _mm256_set1_epi16(0x0E)));
      ascii = _mm256_andnot_si256(special, ascii);
    }
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(ascii));
  };
  return ~(std::uint64_t{kept(b)} << 32 | kept(a));
}
#elif defined(__SSE2__)
inline constexpr std::ptrdiff_t kRunBytes = 16;

template <typename Stops>
inline unsigned WidenStep(const unsigned char* in, char16_t* out, Stops stops) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
  const __m128i zero = _mm_setzero_si128();
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                   _mm_unpacklo_epi8(bytes, zero));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8),
                   _mm_unpackhi_epi8(bytes, zero));
  return static_cast<unsigned>(_mm_movemask_epi8(stops(bytes)));
}

inline __m128i NotPlainBytes(__m128i bytes) {
  const __m128i escape = _mm_cmpeq_epi8(bytes, _mm_set1_epi8(0x1B));
  const __m128i shift = _mm_cmpeq_epi8(
      _mm_and_si128(bytes, _mm_set1_epi8(static_cast<char>(0xFE))),
      _mm_set1_epi8(0x0E));
  return _mm_or_si128(bytes, _mm_or_si128(escape, shift));
}

template <bool kPlain>
inline std::uint64_t NarrowStep(const char16_t* in, unsigned char* out) {
  const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
  const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 8));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(a, b));
  const auto kept = [](__m128i units) {
    const __m128i high_bits = _mm_set1_epi16(static_cast<short>(0xFF80));
    __m128i ascii =
        _mm_cmpeq_epi16(_mm_and_si128(units, high_bits), _mm_setzero_si128());
    if constexpr (kPlain) {
      const __m128i special = _mm_or_si128(
          _mm_cmpeq_epi16(units, _mm_set1_epi16(0x1B)),
          _mm_cmpeq_epi16(
              _mm_and_si128(units, _mm_set1_epi16(static_cast<short>(0xFFFE))),
              _mm_set1_epi16(0x0E)));
      ascii = _mm_andnot_si128(special, ascii);
    }
    return static_cast<std::uint32_t>(_mm_movemask_epi8(ascii));
  };
  return ~(std::uint64_t{kept(b)} << 16 | kept(a)) & 0xFFFFFFFF;
}
#endif

// Widens the leading bytes of [in, end) that `is_plain` accepts and `stops`
// (the same test, on a vector) does not pick, advancing both pointers.
template <typename IsPlain, typename Stops>
inline void WidenRun(const unsigned char*& in, const unsigned char* end,
                     char16_t*& out, IsPlain is_plain, Stops stops) {
#if defined(__SSE2__)
  while (end - in >= kRunBytes) {
    const unsigned stop = WidenStep(in, out, stops);
    if (stop != 0) {
      const int plain = __builtin_ctz(stop);
      in += plain;
      out += plain;
      return;
    }
    in += kRunBytes;
    out += kRunBytes;
  }
#else
  (void)stops;
#endif
  while (in != end && is_plain(*in)) *out++ = *in++;
}

inline void WidenAsciiRun(const unsigned char*& in, const unsigned char* end,
                          char16_t*& out) {
  WidenRun(
      in, end, out, [](unsigned char b) { return b < 0x80; },
      // A byte from 0x80 has its sign bit set: the bytes are their own stops.
      [](auto bytes) { return bytes; });
}

// ASCII without escape, shift-out and shift-in, which a stateful charset
// gives meanings of its own.
inline void WidenPlainAsciiRun(const unsigned char*& in,
                               const unsigned char* end, char16_t*& out) {
  WidenRun(
      in, end, out,
      [](unsigned char b) {
        return b < 0x80 && b != 0x1B && b != 0x0E && b != 0x0F;
      },
      [](auto bytes) { return NotPlainBytes(bytes); });
}

// Narrows the leading units of [in, end) that `is_plain` accepts (and
// NarrowStep<kPlain> keeps) into `out`, advancing both.
template <bool kPlain, typename IsPlain>
inline void NarrowRun(const char16_t*& in, const char16_t* end,
                      unsigned char*& out, IsPlain is_plain) {
#if defined(__SSE2__)
  while (end - in >= kRunBytes) {
    const std::uint64_t stop = NarrowStep<kPlain>(in, out);
    if (stop != 0) {
      const int ascii = __builtin_ctzll(stop) / 2;
      in += ascii;
      out += ascii;
      return;
    }
    in += kRunBytes;
    out += kRunBytes;
  }
#endif
  while (in != end && is_plain(*in)) *out++ = static_cast<unsigned char>(*in++);
}

// Narrows the leading code units below U+0080 of [in, end) into `out`.
inline void NarrowAsciiRun(const char16_t*& in, const char16_t* end,
                           unsigned char*& out) {
  NarrowRun<false>(in, end, out, [](char16_t u) { return u < 0x80; });
}

// The same without escape, shift-out and shift-in.
inline void NarrowPlainAsciiRun(const char16_t*& in, const char16_t* end,
                                unsigned char*& out) {
  NarrowRun<true>(in, end, out, [](char16_t u) {
    return u < 0x80 && u != 0x1B && u != 0x0E && u != 0x0F;
  });
}

}  // namespace textstream::detail::TEXTSTREAM_ISA
