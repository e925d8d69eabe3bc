// Decoders that follow the Encoding Standard's byte-at-a-time state machines
// literally, with none of the component's fast paths.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "charset_model/charset.h"

namespace charset_model {

struct Decoded {
  std::u16string text;  // up to the error, when there is one
  std::optional<std::size_t> error_offset;  // first byte of the bad sequence
};

// A leading byte-order mark of the charset's own form is skipped.
Decoded Decode(Charset charset, std::string_view bytes);

// ISO-2022-JP as the decoder goes on past errors in replacement mode: each
// error is one U+FFFD, and the bytes it gives back are read again in the set
// it returns to.
std::u16string DecodeIso2022JpReplacing(std::string_view bytes);

}  // namespace charset_model
