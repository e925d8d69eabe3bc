// How a block of bytes or of text is cut into pieces that the workers
// (parallel.h) decode or encode side by side. The cuts fall where the charset
// lets the pieces be processed independently (Codec::cut), so the result,
// and the first error reported, are exactly those of working through the
// block from its start.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <string_view>
#include <vector>

#include "codecs/codec.h"
#include "pipeline/parallel.h"

namespace textstream::detail {

// Smaller pieces cost more to hand out than they save. A piece of text is
// smaller still, as a save holds two blocks of encoded pieces (one being
// written), so what every worker adds to memory stays small.
inline constexpr std::size_t kMinPieceBytes = std::size_t{1} << 20;
inline constexpr std::size_t kMinPieceUnits = std::size_t{256} << 10;

// Pieces of at least `min_piece`, at most one per worker.
inline std::size_t PieceCount(std::size_t size, std::size_t min_piece) {
  return std::clamp<std::size_t>(size / min_piece, 1, WorkerCount());
}

// Where the pieces of `bytes` start: first 0, ascending; the last piece runs
// to `size`. Pieces are at least `min_piece` (a block that is already a
// piece per worker of a stream asks for those).
std::vector<std::size_t> ByteCuts(const Codec& codec,
                                  const unsigned char* bytes, std::size_t size,
                                  std::size_t min_piece = kMinPieceBytes);
// The same, cut only where `may_cut(offset)` also allows it.
std::vector<std::size_t> ByteCuts(
    const Codec& codec, const unsigned char* bytes, std::size_t size,
    std::size_t min_piece, const std::function<bool(std::size_t)>& may_cut);

// Where the pieces of `text` start, in the same way.
std::vector<std::size_t> TextCuts(const Codec& codec, std::u16string_view text);

}  // namespace textstream::detail
