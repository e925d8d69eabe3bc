// Decoding in chunks through a small buffer: the text of a run of bytes is
// handed on a chunk at a time while the chunk is still in the cache, so it
// never takes memory of its own.
#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>

#include "codecs/codec.h"
#include "common/buffer.h"

namespace textstream::detail {

// Bytes decoded at a time: their text and what it is encoded into stay in a
// core's own cache.
inline constexpr std::size_t kChunkBytes = std::size_t{64} << 10;

struct ChunkedDecodeResult {
  std::size_t units = 0;  // handed on
  // As DecodeFn reports it, relative to `in`; a sequence cut short by the
  // end of `in` is one too.
  std::optional<std::size_t> error_offset;
};

// Decodes in[0, size) as one pass from `state` would, calling
// `take(text, units)` for each chunk's text; `take` returns false to stop.
// `chunk` holds a chunk's text, made room in on first use (no charset makes
// more units than bytes). A chunk that ends inside a sequence is not an
// error: decoding goes on from that sequence's start. Given a `quick` check,
// the bytes it vouches for are counted and never decoded, so `take` does
// not see their text.
template <typename Take>
ChunkedDecodeResult DecodeInChunks(DecodeFn decode, const unsigned char* in,
                                   std::size_t size, DecodeState& state,
                                   TextBuffer& chunk, Take&& take,
                                   QuickCheckFn quick = nullptr) {
  ChunkedDecodeResult result;
  if (chunk.size() < kChunkBytes) chunk.resize(kChunkBytes);
  for (std::size_t at = 0; at < size;) {
    const std::size_t length = std::min(kChunkBytes, size - at);
    if (quick != nullptr) {
      if (const std::size_t vouched =
              quick(in + at, length, state, result.units)) {
        state.at_start = false;
        at += vouched;
        continue;
      }
    }
    const DecodeResult decoded = decode(in + at, length, chunk.data(), state);
    state.at_start = false;
    if (decoded.units != 0) {
      result.units += decoded.units;
      if (!take(static_cast<const char16_t*>(chunk.data()), decoded.units))
        return result;
    }
    if (!decoded.error_offset) {
      at += length;
      continue;
    }
    const bool cut_by_chunk =
        at + length < size &&
        length - *decoded.error_offset < kMaxSequenceBytes;
    if (!cut_by_chunk) {
      result.error_offset = at + *decoded.error_offset;
      return result;
    }
    at += *decoded.error_offset;
  }
  return result;
}

}  // namespace textstream::detail
