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

}  // namespace charset_model
