// What kind of character each BMP code point is in Japanese text: the
// likelihood of a reading is built from these.
#pragma once

#include <cstdint>

namespace textstream::detail {

enum class CharClass : std::uint8_t {
  kOther,  // outside the Japanese repertoire (Hangul, most of Unicode)
  kAsciiLetter,
  kAsciiDigit,
  kSpace,
  kAsciiPunctuation,
  kLineBreakOrTab,
  kControl,  // C0 but tab and line ends, DEL, C1
  kNul,
  kHiragana,
  kKatakana,
  kJisPunctuation,   // JIS X 0208 row 1
  kJisSymbol,        // rows 2, 6, 7, 8: symbols, Greek, Cyrillic, box parts
  kFullwidthAlnum,   // row 3
  kKanjiLevel1,      // rows 16 to 47, the common kanji
  kKanjiLevel2,      // rows 48 to 84
  kVendorExtension,  // NEC row 13 and the NEC/IBM kanji (rows 89-92, 115-119)
  kHalfwidthKatakana,
  kJis0212Only,  // reached only through EUC-JP's three-byte form
  kLatin,        // Latin-1 supplement and Latin extended
  kPrivateUse,
  kSurrogate,  // half of a pair: a character beyond the BMP
  kCount
};

// Generated at build time from the Encoding Standard's JIS indexes; a
// table rather than a call, as every character of a reading is looked up.
extern const unsigned char kCharClasses[0x10000];

inline CharClass ClassOf(char16_t unit) {
  return static_cast<CharClass>(kCharClasses[unit]);
}

}  // namespace textstream::detail
