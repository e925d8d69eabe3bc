// Charset names for saving UTF-8 and UTF-16 without the byte-order mark the
// component otherwise writes first. Loading in one of them is loading in the
// charset it is named after.
#pragma once

#include <string_view>

namespace textstream {

inline constexpr std::u16string_view kUtf8WithoutBom = u"utf-8-nobom";
inline constexpr std::u16string_view kUtf16LeWithoutBom = u"unicode-nobom";
inline constexpr std::u16string_view kUtf16BeWithoutBom = u"unicodeFFFE-nobom";

}  // namespace textstream
