// The decoders behind Decode, one per family of charsets.
#pragma once

#include <cstddef>
#include <string_view>

#include "charset_model/decode.h"

namespace charset_model::detail {

using Bytes = std::basic_string_view<unsigned char>;

inline Decoded Failed(Decoded decoded, std::size_t at) {
  decoded.error_offset = at;
  return decoded;
}

Decoded DecodeUtf8(Bytes in);
Decoded DecodeUtf16(Bytes in, bool big_endian);
Decoded DecodeShiftJis(Bytes in);
Decoded DecodeEucJp(Bytes in);
Decoded DecodeIso2022Jp(Bytes in);

}  // namespace charset_model::detail
