// UTF-8 a character at a time: the steps the decoder and the encoder take
// between their kernels' runs, and the ones that find and word every error.
// Strict: no overlong forms, surrogates or values past U+10FFFF.
//
// In the portable and AVX2 builds a whole three-byte form never reaches
// these steps (their tight loops take every one first, so only a malformed
// one does); the AVX-512 build's scalar blocks take every kind, so the steps
// stay whole for all three.
#pragma once

#include <cstddef>
#include <optional>

#include "common/isa.h"
#include "common/unicode.h"

namespace textstream::detail::TEXTSTREAM_ISA::utf8 {

inline bool IsContinuation(unsigned char b) { return b >= 0x80 && b <= 0xBF; }

// Decodes the character at `in`, moving on; false, with `in` where it was,
// when the bytes there are not one.
inline bool DecodeCharacter(const unsigned char*& in, const unsigned char* end,
                            char16_t*& out) {
  const unsigned char lead = *in;
  const std::size_t left = static_cast<std::size_t>(end - in) - 1;
  if (lead < 0x80) {
    *out++ = lead;
    in += 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    if (left < 1 || !IsContinuation(in[1])) return false;
    *out++ = static_cast<char16_t>((lead & 0x1F) << 6 | (in[1] & 0x3F));
    in += 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;
    const unsigned char high = lead == 0xED ? 0x9F : 0xBF;
    if (left < 1 || in[1] < low || in[1] > high) return false;
    if (left < 2 || !IsContinuation(in[2])) return false;
    *out++ = static_cast<char16_t>((lead & 0x0F) << 12 | (in[1] & 0x3F) << 6 |
                                   (in[2] & 0x3F));
    in += 3;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    const unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
    const unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
    if (left < 1 || in[1] < low || in[1] > high) return false;
    if (left < 2 || !IsContinuation(in[2])) return false;
    if (left < 3 || !IsContinuation(in[3])) return false;
    const char32_t c = (lead & 0x07) << 18 | (in[1] & 0x3F) << 12 |
                       (in[2] & 0x3F) << 6 | (in[3] & 0x3F);
    PutSurrogatePair(c, out);
    in += 4;
  } else {
    return false;
  }
  return true;
}

// Encodes the character at `in`, moving on; a lone surrogate is returned,
// with `in` where it was.
inline std::optional<char32_t> EncodeCharacter(const char16_t*& in,
                                               const char16_t* end,
                                               unsigned char*& out) {
  const char32_t u = *in;
  if (u < 0x80) {
    *out++ = static_cast<unsigned char>(u);
    ++in;
  } else if (u < 0x800) {
    *out++ = static_cast<unsigned char>(0xC0 | u >> 6);
    *out++ = static_cast<unsigned char>(0x80 | (u & 0x3F));
    ++in;
  } else if (!IsSurrogate(u)) {
    *out++ = static_cast<unsigned char>(0xE0 | u >> 12);
    *out++ = static_cast<unsigned char>(0x80 | (u >> 6 & 0x3F));
    *out++ = static_cast<unsigned char>(0x80 | (u & 0x3F));
    ++in;
  } else if (IsHighSurrogate(u) && end - in >= 2 && IsLowSurrogate(in[1])) {
    const char32_t c = CombineSurrogates(u, in[1]);
    *out++ = static_cast<unsigned char>(0xF0 | c >> 18);
    *out++ = static_cast<unsigned char>(0x80 | (c >> 12 & 0x3F));
    *out++ = static_cast<unsigned char>(0x80 | (c >> 6 & 0x3F));
    *out++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
    in += 2;
  } else {
    return u;
  }
  return std::nullopt;
}

}  // namespace textstream::detail::TEXTSTREAM_ISA::utf8
