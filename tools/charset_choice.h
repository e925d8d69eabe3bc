// The component's charsets for a request: the names the user typed, checked
// once before any file is read, and the byte-order mark each side takes.
#pragma once

#include <string_view>

#include "command_line.h"

namespace textconv {

// What a conversion reads each file in.
struct InputCharset {
  bool automatic = false;       // -f auto: found from each file's bytes
  bool unmarked_utf16 = false;  // -f utf-16: the order a byte-order mark says
  std::u16string_view charset;  // otherwise
};

// Throw UsageError for a name of no charset, or of one that is refused.
InputCharset InputCharsetOf(const Request& request);
// The component's charset to save in, with or without a byte-order mark as
// the request says.
std::u16string_view OutputCharsetOf(const Request& request);

// The order of an unmarked UTF-16 input that begins with `head`:
// big-endian after FE FF, else little-endian (with or without FF FE).
std::u16string_view Utf16ByOrderMark(std::string_view head);

}  // namespace textconv
