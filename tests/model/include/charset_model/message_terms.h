// How the component's messages name a character and a place in a file or a
// text, for checks that a message says the right one.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace charset_model {

// "U+3042": four to six uppercase hexadecimal digits.
std::string CodePointName(char32_t code_point);

// Whether `message` has `label` followed by exactly the number `n` ("byte
// offset 12" but not "byte offset 123").
bool NamesNumber(std::string_view message, std::string_view label,
                 std::size_t n);

// Whether `message` has `name` ("U+00E9") not followed by a further hex
// digit ("U+00E9A" names another character).
bool NamesCodePoint(std::string_view message, std::string_view name);

}  // namespace charset_model
