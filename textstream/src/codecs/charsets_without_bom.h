// The charsets of textstream/without_bom.h.
#pragma once

#include <string_view>

#include "codecs/codec.h"

namespace textstream::detail {

// Each build's table (isa.h) of the charsets that write no byte-order mark.
inline constexpr std::size_t kCodecsWithoutBomCount = 3;
namespace portable {
extern const Codec kCodecsWithoutBom[kCodecsWithoutBomCount];
}
namespace avx2 {
extern const Codec kCodecsWithoutBom[kCodecsWithoutBomCount];
}
namespace avx512 {
extern const Codec kCodecsWithoutBom[kCodecsWithoutBomCount];
}

// nullptr for a name that is not one of them.
const Codec* FindCodecWithoutBom(std::u16string_view name);

}  // namespace textstream::detail
