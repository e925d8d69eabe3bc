// File names as the system stores them (any bytes but NUL) and as the
// component takes them (UTF-16), mapped both ways without loss.
//
// Valid UTF-8 becomes the characters it spells; every byte that is not part
// of valid UTF-8 becomes the lone low surrogate U+DC00 plus that byte
// (U+DC80..U+DCFF), the way some language runtimes carry undecodable names,
// and turns back into the same byte. So any name read from the system, from
// a command line or a folder listing, reaches the same file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "textstream/export.h"

namespace textstream {

TEXTSTREAM_EXPORT std::u16string PathFromNative(std::string_view native);

// The system's bytes for a UTF-16 path; nothing for a path holding a lone
// surrogate that no byte maps to, or a NUL.
TEXTSTREAM_EXPORT std::optional<std::string> NativeFromPath(
    std::u16string_view path);

// A system name as a person should read it in a message: valid UTF-8 as it
// is, other bytes and control characters as \xHH.
TEXTSTREAM_EXPORT std::string ReadableNative(std::string_view native);

}  // namespace textstream
