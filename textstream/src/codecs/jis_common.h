// Pieces shared by the three JIS-based charsets.
#pragma once

#include <cstdint>

#include "common/isa.h"

namespace textstream::detail::TEXTSTREAM_ISA {

// Text from non-Windows systems uses the JIS standard's Unicode forms for
// seven characters; the tables hold the Windows forms, so writing maps one to
// the other. Reading always gives the Windows form.
inline char32_t ToWindowsForm(char32_t c) {
  switch (c) {
    case 0x301C:
      return 0xFF5E;  // WAVE DASH -> FULLWIDTH TILDE
    case 0x2016:
      return 0x2225;  // DOUBLE VERTICAL LINE -> PARALLEL TO
    case 0x2212:
      return 0xFF0D;  // MINUS SIGN -> FULLWIDTH HYPHEN-MINUS
    case 0x00A2:
      return 0xFFE0;  // CENT SIGN
    case 0x00A3:
      return 0xFFE1;  // POUND SIGN
    case 0x00AC:
      return 0xFFE2;  // NOT SIGN
    case 0x2014:
      return 0x2015;  // EM DASH -> HORIZONTAL BAR
    default:
      return c;
  }
}

inline constexpr char32_t kHalfwidthKatakanaFirst = 0xFF61;
inline constexpr char32_t kHalfwidthKatakanaLast = 0xFF9F;

inline bool IsHalfwidthKatakana(char32_t c) {
  return c >= kHalfwidthKatakanaFirst && c <= kHalfwidthKatakanaLast;
}

}  // namespace textstream::detail::TEXTSTREAM_ISA
