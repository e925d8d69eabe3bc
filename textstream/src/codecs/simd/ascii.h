// Runs of ASCII, which dominate most real text, taken a vector at a time.
//
// Each step stores a whole vector and then moves on by the part of it that
// was ASCII: what lies beyond is overwritten by the next step. So the output
// must have room for one unit (one byte) per input unit (byte) still to come,
// which every caller's worst-case sizing gives.
//
// The steps are written once over the build's vector types (byte_vectors.h):
// 32 bytes at a time in the AVX2 and AVX-512 builds, 16 in the portable one.
// A build without vectors takes the runs a byte at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codecs/simd/byte_vectors.h"
#include "common/isa.h"

namespace textstream::detail::TEXTSTREAM_ISA {

#if defined(TEXTSTREAM_BYTE_VECTORS)
inline constexpr std::ptrdiff_t kRunBytes = Bytes::kCount;

// Widens a vector of bytes; returns the mask of the bytes `stops` picks.
template <typename Stops>
inline ByteMask WidenStep(const unsigned char* in, char16_t* out, Stops stops) {
  const Bytes bytes = Bytes::Load(in);
  StoreWidened(bytes, out);
  return SignBits(stops(bytes));
}

// Bytes at or above 0x80, and escape, shift-out and shift-in.
inline Bytes NotPlainBytes(Bytes bytes) {
  const Bytes escape = bytes == Bytes::Splat(0x1B);
  const Bytes shift = (bytes & Bytes::Splat(0xFE)) == Bytes::Splat(0x0E);
  return bytes | escape | shift;
}

// All ones in each unit below U+0080 (with kPlain, but escape, shift-out
// and shift-in).
template <bool kPlain>
inline Units KeptUnits(Units units) {
  const Units ascii = (units & Units::Splat(0xFF80)) == Units::Zero();
  if constexpr (!kPlain) return ascii;
  const Units special = (units == Units::Splat(0x1B)) |
                        ((units & Units::Splat(0xFFFE)) == Units::Splat(0x0E));
  return AndNot(ascii, special);
}

// Narrows a vector's worth of units (two vectors of them); returns a mask
// with two bits for each unit KeptUnits<kPlain> does not keep.
template <bool kPlain>
inline std::uint64_t NarrowStep(const char16_t* in, unsigned char* out) {
  const Units low = Units::Load(in);
  const Units high = Units::Load(in + Units::kCount);
  StoreNarrowed(low, high, out);
  const std::uint64_t kept = SignBits(KeptUnits<kPlain>(low)) |
                             std::uint64_t{SignBits(KeptUnits<kPlain>(high))}
                                 << Bytes::kCount;
  // Two bits for each of the kRunBytes units: all 64 with AVX2.
  constexpr std::uint64_t kAll = ~std::uint64_t{0} >> (64 - 2 * kRunBytes);
  return ~kept & kAll;
}
#endif

// Widens the leading bytes of [in, end) that `is_plain` accepts and `stops`
// (the same test, on a vector) does not pick, advancing both pointers.
template <typename IsPlain, typename Stops>
inline void WidenRun(const unsigned char*& in, const unsigned char* end,
                     char16_t*& out, IsPlain is_plain, Stops stops) {
#if defined(TEXTSTREAM_BYTE_VECTORS)
  while (end - in >= kRunBytes) {
    const ByteMask stop = WidenStep(in, out, stops);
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
#if defined(TEXTSTREAM_BYTE_VECTORS)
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
