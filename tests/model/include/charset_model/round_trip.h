// The one-way mappings of a save and a load: what comes back of a text.
#pragma once

#include <string>
#include <string_view>

#include "charset_model/charset.h"

namespace charset_model {

// The character that reading back a saved `code_point` gives: the
// JIS-standard forms become the Windows forms in the JIS charsets, yen and
// overline become \ and ~ in Shift_JIS and EUC-JP, halfwidth katakana become
// fullwidth in ISO-2022-JP.
char32_t ReadBack(Charset charset, char32_t code_point);

// The same for a whole text of characters the charset holds.
std::u16string AfterRoundTrip(Charset charset, std::u16string_view text);

}  // namespace charset_model
