/*
 * Gives each charset its UTF-16 name and tells the three Unicode charsets from the JIS ones, a
 * split that Holds and the round-trip functions test before they touch an index table.
 */
#include "charset_model/charset.h"

namespace charset_model {

std::u16string_view Name(Charset charset) {
  switch (charset) {
    case Charset::kEucJp:
      return u"euc-jp";
    case Charset::kIso2022Jp:
      return u"iso-2022-jp";
    case Charset::kShiftJis:
      return u"shift_jis";
    case Charset::kUtf16Be:
      return u"unicodeFFFE";
    case Charset::kUtf16Le:
      return u"unicode";
    case Charset::kUtf8:
      return u"utf-8";
  }
  return u"";
}

bool IsUnicode(Charset charset) {
  return charset == Charset::kUtf8 || charset == Charset::kUtf16Le ||
         charset == Charset::kUtf16Be;
}

}  // namespace charset_model
