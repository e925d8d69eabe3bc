// What the encoders write: the Encoding Standard's encoders for the JIS
// charsets with the component's additions (Shift_JIS's user-defined area,
// EUC-JP's JIS X 0212, the JIS-standard forms of seven characters).
#pragma once

#include <optional>
#include <string>

#include "charset_model/charset.h"

namespace charset_model {

// The seven characters whose mapping differs between the JIS standard and
// Windows: the index files hold the Windows form.
struct JisStandardForm {
  char32_t jis;
  char32_t windows;
};
inline constexpr JisStandardForm kJisStandardForms[] = {
    {0x301C, 0xFF5E},  // WAVE DASH, FULLWIDTH TILDE
    {0x2016, 0x2225},  // DOUBLE VERTICAL LINE, PARALLEL TO
    {0x2212, 0xFF0D},  // MINUS SIGN, FULLWIDTH HYPHEN-MINUS
    {0x00A2, 0xFFE0},  // CENT SIGN
    {0x00A3, 0xFFE1},  // POUND SIGN
    {0x00AC, 0xFFE2},  // NOT SIGN
    {0x2014, 0x2015},  // EM DASH, HORIZONTAL BAR
};

// The Windows form of a JIS-standard form; every other character as it is.
char32_t WindowsForm(char32_t code_point);

// The bytes a JIS charset writes for a text that is just `code_point`;
// nothing when the charset cannot hold it. Throws for a Unicode charset.
std::optional<std::string> BytesAlone(Charset charset, char32_t code_point);

// Whether a save in `charset` accepts the character.
bool Holds(Charset charset, char32_t code_point);

}  // namespace charset_model
