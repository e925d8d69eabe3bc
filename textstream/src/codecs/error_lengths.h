// How the Encoding Standard's decoders go on past a malformed sequence: how
// many of its bytes one error takes (the rest are read again as the start
// of what follows), for the charsets whose decoders carry nothing from one
// character to the next; ISO-2022-JP's, which does, is beside its decoder.
#pragma once

#include <cstddef>

#include "codecs/codec.h"

namespace textstream::detail {

// `at` is where the decoder found the sequence malformed, `available` the
// bytes from there to the end of the input (at least 1).
std::size_t Utf8ErrorLength(const unsigned char* at, std::size_t available,
                            DecodeState& state);
std::size_t Utf16LeErrorLength(const unsigned char* at, std::size_t available,
                               DecodeState& state);
std::size_t Utf16BeErrorLength(const unsigned char* at, std::size_t available,
                               DecodeState& state);
std::size_t ShiftJisErrorLength(const unsigned char* at, std::size_t available,
                                DecodeState& state);
std::size_t EucJpErrorLength(const unsigned char* at, std::size_t available,
                             DecodeState& state);
std::size_t EucJpMsErrorLength(const unsigned char* at, std::size_t available,
                               DecodeState& state);

}  // namespace textstream::detail
