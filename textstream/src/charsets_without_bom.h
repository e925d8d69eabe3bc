// The charsets of textstream/without_bom.h.
#pragma once

#include <string_view>

#include "codec.h"

namespace textstream::detail {

// nullptr for a name that is not one of them.
const Codec* FindCodecWithoutBom(std::u16string_view name);

}  // namespace textstream::detail
