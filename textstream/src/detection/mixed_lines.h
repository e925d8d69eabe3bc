// A text whose lines are UTF-8 and another charset by turns (lines pasted
// from two files): no one charset reads it right, and naming either one
// would turn the other's lines into mojibake.
#pragma once

#include <optional>
#include <string_view>

namespace textstream::detail {

// The charset the lines that are not UTF-8 are in, when some lines are
// UTF-8 text (read better so than in that charset) and every other line
// beyond ASCII is that charset's.
std::optional<std::u16string_view> CharsetMixedWithUtf8(std::string_view bytes);

}  // namespace textstream::detail
