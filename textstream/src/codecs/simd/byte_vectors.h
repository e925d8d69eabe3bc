// The thin vector types the vector steps are written over: `Bytes`, a
// vector of bytes, and `Units`, a vector of UTF-16 units of the same size,
// with the few operations the steps take (load, splat, compare, the bitwise
// ones, an unsigned range test, the sign bits as a mask, widening bytes to
// units and narrowing units to bytes). Each build has one pair of them,
// chosen here once: 32 bytes with AVX2 (the AVX2 and AVX-512 builds), 16
// with SSE2 (the x86-64 baseline, so the portable build); without either,
// none, and TEXTSTREAM_BYTE_VECTORS stays undefined so that a step falls
// back to its scalar loop. A step written over them is the same on every
// instruction set but for its width (Bytes::kCount).
//
// What only AVX2 has (a shuffle, a blend) is not here: the steps that need
// it use its registers (`.v`) and are AVX2's alone.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/isa.h"

#if defined(__AVX2__)
#include <immintrin.h>
#define TEXTSTREAM_BYTE_VECTORS 1
#elif defined(__SSE2__)
#include <emmintrin.h>
#define TEXTSTREAM_BYTE_VECTORS 1
#endif

#if defined(TEXTSTREAM_BYTE_VECTORS)
namespace textstream::detail::TEXTSTREAM_ISA {

#if defined(__AVX2__)
using Register = __m256i;
#else
using Register = __m128i;
#endif

// One bit per byte of a vector.
using ByteMask = std::uint32_t;

// A register's worth of bytes.
struct Bytes {
  static constexpr std::ptrdiff_t kCount = sizeof(Register);
  Register v;
  static Bytes Load(const unsigned char* in);
  static Bytes Splat(unsigned char byte);
};

// A register's worth of UTF-16 units: half as many as Bytes holds, so that
// Bytes widen to two of them and two narrow to one Bytes.
struct Units {
  static constexpr std::ptrdiff_t kCount = sizeof(Register) / 2;
  Register v;
  static Units Load(const char16_t* in);
  static Units LoadBytes(const unsigned char* in);
  static Units Splat(char16_t unit);
  static Units Zero();
};

#if defined(__AVX2__)
inline Bytes Bytes::Load(const unsigned char* in) {
  return {_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in))};
}
inline Bytes Bytes::Splat(unsigned char byte) {
  return {_mm256_set1_epi8(static_cast<char>(byte))};
}
inline Units Units::Load(const char16_t* in) {
  return {_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in))};
}
inline Units Units::Splat(char16_t unit) {
  return {_mm256_set1_epi16(static_cast<short>(unit))};
}
inline Units Units::Zero() { return {_mm256_setzero_si256()}; }

inline Bytes operator&(Bytes a, Bytes b) {
  return {_mm256_and_si256(a.v, b.v)};
}
inline Bytes operator|(Bytes a, Bytes b) { return {_mm256_or_si256(a.v, b.v)}; }
inline Units operator&(Units a, Units b) {
  return {_mm256_and_si256(a.v, b.v)};
}
inline Units operator|(Units a, Units b) { return {_mm256_or_si256(a.v, b.v)}; }

// `a` without the bits of `b`.
inline Bytes AndNot(Bytes a, Bytes b) {
  return {_mm256_andnot_si256(b.v, a.v)};
}
inline Units AndNot(Units a, Units b) {
  return {_mm256_andnot_si256(b.v, a.v)};
}

// All ones in each byte (unit) where `a` and `b` are equal.
inline Bytes operator==(Bytes a, Bytes b) {
  return {_mm256_cmpeq_epi8(a.v, b.v)};
}
inline Units operator==(Units a, Units b) {
  return {_mm256_cmpeq_epi16(a.v, b.v)};
}

inline Bytes operator-(Bytes a, Bytes b) { return {_mm256_sub_epi8(a.v, b.v)}; }
// The smaller of each pair of bytes, compared unsigned.
inline Bytes UnsignedMin(Bytes a, Bytes b) {
  return {_mm256_min_epu8(a.v, b.v)};
}

// One bit per byte: its sign bit.
inline ByteMask SignBits(Bytes bytes) {
  return static_cast<ByteMask>(_mm256_movemask_epi8(bytes.v));
}
// Two bits per unit, the sign bits of its bytes: both set or both clear for
// a comparison's result.
inline ByteMask SignBits(Units units) {
  return static_cast<ByteMask>(_mm256_movemask_epi8(units.v));
}

// Whether any unit of a comparison's result is set.
inline bool Any(Units comparison) {
  return !_mm256_testz_si256(comparison.v, comparison.v);
}

// Each unit with its two bytes swapped.
inline Units SwapBytes(Units units) {
  return {_mm256_or_si256(_mm256_slli_epi16(units.v, 8),
                          _mm256_srli_epi16(units.v, 8))};
}

// The units as they lie in memory at `in`, and stored so at `out`.
inline Units Units::LoadBytes(const unsigned char* in) {
  return {_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in))};
}
inline void StoreBytes(Units units, unsigned char* out) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), units.v);
}

// Stores the bytes as as many UTF-16 units at `out`.
inline void StoreWidened(Bytes bytes, char16_t* out) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                      _mm256_cvtepu8_epi16(_mm256_castsi256_si128(bytes.v)));
  _mm256_storeu_si256(
      reinterpret_cast<__m256i*>(out + Units::kCount),
      _mm256_cvtepu8_epi16(_mm256_extracti128_si256(bytes.v, 1)));
}

// Stores the units of `low` then `high` as bytes at `out`; a unit from
// U+0100 on becomes 0xFF.
inline void StoreNarrowed(Units low, Units high, unsigned char* out) {
  // The pack works within each 128-bit half: put the halves back in order.
  _mm256_storeu_si256(
      reinterpret_cast<__m256i*>(out),
      _mm256_permute4x64_epi64(_mm256_packus_epi16(low.v, high.v), 0xD8));
}
#else
inline Bytes Bytes::Load(const unsigned char* in) {
  return {_mm_loadu_si128(reinterpret_cast<const __m128i*>(in))};
}
inline Bytes Bytes::Splat(unsigned char byte) {
  return {_mm_set1_epi8(static_cast<char>(byte))};
}
inline Units Units::Load(const char16_t* in) {
  return {_mm_loadu_si128(reinterpret_cast<const __m128i*>(in))};
}
inline Units Units::Splat(char16_t unit) {
  return {_mm_set1_epi16(static_cast<short>(unit))};
}
inline Units Units::Zero() { return {_mm_setzero_si128()}; }

inline Bytes operator&(Bytes a, Bytes b) { return {_mm_and_si128(a.v, b.v)}; }
inline Bytes operator|(Bytes a, Bytes b) { return {_mm_or_si128(a.v, b.v)}; }
inline Units operator&(Units a, Units b) { return {_mm_and_si128(a.v, b.v)}; }
inline Units operator|(Units a, Units b) { return {_mm_or_si128(a.v, b.v)}; }

inline Bytes AndNot(Bytes a, Bytes b) { return {_mm_andnot_si128(b.v, a.v)}; }
inline Units AndNot(Units a, Units b) { return {_mm_andnot_si128(b.v, a.v)}; }

inline Bytes operator==(Bytes a, Bytes b) { return {_mm_cmpeq_epi8(a.v, b.v)}; }
inline Units operator==(Units a, Units b) {
  return {_mm_cmpeq_epi16(a.v, b.v)};
}

inline Bytes operator-(Bytes a, Bytes b) { return {_mm_sub_epi8(a.v, b.v)}; }
inline Bytes UnsignedMin(Bytes a, Bytes b) { return {_mm_min_epu8(a.v, b.v)}; }

inline ByteMask SignBits(Bytes bytes) {
  return static_cast<ByteMask>(_mm_movemask_epi8(bytes.v));
}
inline ByteMask SignBits(Units units) {
  return static_cast<ByteMask>(_mm_movemask_epi8(units.v));
}

inline bool Any(Units comparison) { return SignBits(comparison) != 0; }

inline Units SwapBytes(Units units) {
  return {_mm_or_si128(_mm_slli_epi16(units.v, 8), _mm_srli_epi16(units.v, 8))};
}

inline Units Units::LoadBytes(const unsigned char* in) {
  return {_mm_loadu_si128(reinterpret_cast<const __m128i*>(in))};
}
inline void StoreBytes(Units units, unsigned char* out) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), units.v);
}

inline void StoreWidened(Bytes bytes, char16_t* out) {
  const __m128i zero = _mm_setzero_si128();
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                   _mm_unpacklo_epi8(bytes.v, zero));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + Units::kCount),
                   _mm_unpackhi_epi8(bytes.v, zero));
}

inline void StoreNarrowed(Units low, Units high, unsigned char* out) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                   _mm_packus_epi16(low.v, high.v));
}
#endif

// What follows is written once for every build.

// One bit per byte of `low` then `high`.
inline std::uint64_t SignBits(Bytes low, Bytes high) {
  return SignBits(low) | std::uint64_t{SignBits(high)} << Bytes::kCount;
}

// All ones in each byte from `first` to `last`, compared unsigned: bytes
// below `first` wrap round to above the span.
inline Bytes Within(Bytes bytes, unsigned char first, unsigned char last) {
  const Bytes from_first = bytes - Bytes::Splat(first);
  const Bytes span = Bytes::Splat(static_cast<unsigned char>(last - first));
  return UnsignedMin(from_first, span) == from_first;
}

}  // namespace textstream::detail::TEXTSTREAM_ISA
#endif
