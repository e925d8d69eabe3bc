/*
 * Predicts the text that a save and a load give back, by applying ReadBack to each code point;
 * Unicode charsets return it unchanged. The text must hold only characters the charset has, as
 * nothing here checks that.
 */
#include "charset_model/round_trip.h"

#include "charset_model/encode.h"
#include "charset_model/indexes.h"
#include "charset_model/unicode.h"

namespace charset_model {

char32_t ReadBack(Charset charset, char32_t code_point) {
  if (IsUnicode(charset)) return code_point;
  // ISO-2022-JP keeps yen and overline through its Roman set, where the other two write plain 5C
  // and 7E.
  const bool single_byte_yen = charset != Charset::kIso2022Jp;
  if (single_byte_yen && code_point == 0xA5) return 0x5C;
  if (single_byte_yen && code_point == 0x203E) return 0x7E;
  if (!single_byte_yen && IsHalfwidthKatakana(code_point)) {
    return *JisIndexes::Get().katakana.CodePoint(code_point -
                                                 kHalfwidthKatakanaFirst);
  }
  return WindowsForm(code_point);
}

std::u16string AfterRoundTrip(Charset charset, std::u16string_view text) {
  if (IsUnicode(charset)) return std::u16string(text);
  std::u16string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = 0;
    i += CodePointAt(text, i, c);
    AppendCodePoint(ReadBack(charset, c), out);
  }
  return out;
}

}  // namespace charset_model
