// The charset names the component knows, as the callers pass them.
#pragma once

#include <string_view>

namespace textstream {

inline constexpr std::u16string_view kEucJp = u"euc-jp";
inline constexpr std::u16string_view kIso2022Jp = u"iso-2022-jp";
inline constexpr std::u16string_view kShiftJis = u"shift_jis";
inline constexpr std::u16string_view kUtf16Be = u"unicodeFFFE";
inline constexpr std::u16string_view kUtf16Le = u"unicode";
inline constexpr std::u16string_view kUtf8 = u"utf-8";
// eucJP-ms (glibc's EUC-JP-MS): EUC-JP with the IBM extensions and
// user-defined rows.
inline constexpr std::u16string_view kEucJpMs = u"eucjp-ms";

}  // namespace textstream
