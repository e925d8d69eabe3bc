// Parts of a codec's description (codec.h) that several charsets share.
#pragma once

#include <bit>
#include <cstring>
#include <optional>

#include "codecs/codec.h"
#include "common/unicode.h"

namespace textstream::detail::TEXTSTREAM_ISA {

// LF is never part of a multi-byte sequence of UTF-8, Shift_JIS or EUC-JP,
// so a piece may start right after one.
inline std::optional<std::size_t> CutAfterLineFeed(const unsigned char* bytes,
                                                   std::size_t from,
                                                   std::size_t limit) {
  const void* lf = std::memchr(bytes + from, '\n', limit - from);
  if (lf == nullptr) return std::nullopt;
  return static_cast<std::size_t>(static_cast<const unsigned char*>(lf) -
                                  bytes) +
         1;
}

// A charset that carries nothing from one piece to the next.
inline bool MayFollowAnyEnd(const DecodeState& /*end*/) { return true; }

// A stateless encoder may stop anywhere but between the halves of a pair.
inline bool CutOutsidePair(char16_t before) { return !IsHighSurrogate(before); }

// The build whose code this build's tables take for every charset but
// UTF-8. The AVX-512 build has code of its own for UTF-8 alone: compiled
// for AVX-512, the other codecs (whose vector steps are AVX2's) measured no
// faster than the AVX2 build, some a little slower, so it runs the AVX2
// build's and does not compile its own; what it runs on a processor with
// AVX-512 is then exactly what runs where there is AVX2 alone.
#if defined(TEXTSTREAM_AVX512_BUILD)
namespace others = ::textstream::detail::avx2;
#else
namespace others = ::textstream::detail::TEXTSTREAM_ISA;
#endif

// UTF-16 in the machine's own byte order is a text's memory as it stands.
constexpr AsIsCheckFn AsIsCheckIn(std::endian order) {
  return order == std::endian::native ? others::FindUnpairedSurrogate : nullptr;
}

// Checked with vectors where the build has them.
#if defined(__AVX2__)
inline constexpr QuickCheckFn kUtf8QuickCheck = QuickCheckUtf8;
inline constexpr QuickCheckFn kShiftJisQuickCheck = others::QuickCheckShiftJis;
inline constexpr QuickCheckFn kEucJpQuickCheck = others::QuickCheckEucJp;
inline constexpr QuickCheckFn kEucJpMsQuickCheck = others::QuickCheckEucJpMs;
#else
inline constexpr QuickCheckFn kUtf8QuickCheck = nullptr;
inline constexpr QuickCheckFn kShiftJisQuickCheck = nullptr;
inline constexpr QuickCheckFn kEucJpQuickCheck = nullptr;
inline constexpr QuickCheckFn kEucJpMsQuickCheck = nullptr;
#endif

}  // namespace textstream::detail::TEXTSTREAM_ISA
