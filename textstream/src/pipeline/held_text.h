// A loaded file kept as the bytes it was read as.
//
// A text that is only copied and saved never needs to exist as UTF-16: its
// bytes are checked when loaded (so every error is still found there) and
// decoded again, a cache-sized chunk at a time, only where characters are
// needed, straight into the charset it is saved in.
#pragma once

#include <cstddef>

#include "codecs/codec.h"
#include "common/buffer.h"

namespace textstream::detail {

struct HeldText {
  ByteBuffer bytes;              // the whole file, byte-order mark included
  const Codec* codec = nullptr;  // the bytes decode in it without error
  std::size_t units = 0;         // to this many code units
};

// The held text decoded whole, for callers that need its characters.
TextBuffer DecodeHeld(const HeldText& held);

}  // namespace textstream::detail
