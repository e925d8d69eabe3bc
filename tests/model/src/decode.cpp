/*
 * Picks the decoder for a charset and returns its result unchanged.
 */
#include "charset_model/decode.h"

#include "decoders.h"

namespace charset_model {

Decoded Decode(Charset charset, std::string_view bytes) {
  // The view copies nothing. Unsigned elements make bytes from 0x80 up compare as 128 to 255,
  // where a signed char would be negative and miss the decoders' ranges.
  const detail::Bytes in(reinterpret_cast<const unsigned char*>(bytes.data()),
                         bytes.size());
  switch (charset) {
    case Charset::kEucJp:
      return detail::DecodeEucJp(in);
    case Charset::kIso2022Jp:
      return detail::DecodeIso2022Jp(in);
    case Charset::kShiftJis:
      return detail::DecodeShiftJis(in);
    case Charset::kUtf16Be:
      return detail::DecodeUtf16(in, true);
    case Charset::kUtf16Le:
      return detail::DecodeUtf16(in, false);
    case Charset::kUtf8:
      return detail::DecodeUtf8(in);
  }
  return {};
}

}  // namespace charset_model
