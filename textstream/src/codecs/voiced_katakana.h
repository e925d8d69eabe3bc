// The fullwidth katakana ISO-2022-JP writes for the halfwidth ones it lacks,
// and the voiced ones nkf makes of a halfwidth katakana and the halfwidth
// sound mark after it: shared by the ISO-2022-JP encoder and nkf's -X.
#pragma once

#include "codecs/tables.h"

namespace textstream::detail {

inline constexpr char32_t kHalfwidthKanaFirst = 0xFF61;  // ｡
inline constexpr char32_t kHalfwidthKanaLast = 0xFF9F;   // ﾟ
inline constexpr char32_t kHalfwidthVoicedMark = 0xFF9E;
inline constexpr char32_t kHalfwidthSemiVoicedMark = 0xFF9F;

inline bool IsHalfwidthKana(char32_t c) {
  return c >= kHalfwidthKanaFirst && c <= kHalfwidthKanaLast;
}

// The fullwidth form of the halfwidth `c`, from the Encoding Standard's index.
inline char32_t FullwidthKana(char32_t c) {
  return tables::kIso2022JpKatakana[c - kHalfwidthKanaFirst];
}

// What a halfwidth kana and the sound mark after it make, fullwidth, or 0:
// nkf joins the voiced mark to ｶ to ﾄ, ﾊ to ﾎ and ｳ, and the semi-voiced
// mark to ﾊ to ﾎ.
inline char32_t VoicedKana(char32_t base, char32_t mark) {
  const bool ka_to_to = base >= 0xFF76 && base <= 0xFF84;  // ｶ..ﾄ
  const bool ha_to_ho = base >= 0xFF8A && base <= 0xFF8E;  // ﾊ..ﾎ
  if (mark == kHalfwidthVoicedMark) {
    if (base == 0xFF73) return 0x30F4;  // ｳﾞ: ヴ
    if (ka_to_to || ha_to_ho) return FullwidthKana(base) + 1;
  }
  if (mark == kHalfwidthSemiVoicedMark && ha_to_ho)
    return FullwidthKana(base) + 2;
  return 0;
}

// Whether a sound mark after the halfwidth `base` may join it.
inline bool TakesSoundMark(char32_t base) {
  return VoicedKana(base, kHalfwidthVoicedMark) != 0;
}

}  // namespace textstream::detail
