/*
 * Reads the file into a local buffer sized for its text, has the pool decode each piece over its
 * own bytes, and swaps the buffer into `text` only once every piece has decoded.
 */
#include "pipeline/load_in_place.h"

#include <algorithm>
#include <vector>

#include "pipeline/pieces.h"
#include "pipeline/sliced_read.h"

namespace textstream::detail {

bool LoadInPlace(FileReader& file, std::size_t size, const Codec& codec,
                 WorkerPool& pool, TextBuffer& text) {
  unsigned char head[2];
  std::size_t got = 0;
  if (!file.ReadAt(0, head, 2, got).ok()) return false;
  const std::size_t offset = codec.in_place_mark(head, got);
  const std::size_t bytes = size - offset;
  // With an offset of 2, a size of 2,097,155 leaves 2,097,153 bytes, which cannot be whole
  // two-byte units.
  if (bytes % 2 != 0) return false;

  TextBuffer loaded(bytes / 2);
  auto* const raw = reinterpret_cast<unsigned char*>(loaded.data());
  const SlicedRead read = ReadInSlices(file, pool, offset, raw, bytes);
  unsigned char beyond;
  // Too few bytes mean the file shrank; a byte found at `size` means it grew.
  if (!read.status.ok() || read.got != bytes ||
      !file.ReadAt(size, &beyond, 1, got).ok() || got != 0) {
    return false;
  }

  const std::vector<std::size_t> starts = ByteCuts(codec, raw, bytes);
  // Chars, because std::vector<bool> packs neighbours into shared words, which workers writing
  // side by side would race on.
  std::vector<char> decoded(starts.size(), 0);
  pool.Run(starts.size(), [&](std::size_t k) {
    const std::size_t end = k + 1 < starts.size() ? starts[k + 1] : bytes;
    DecodeState state{.at_start = false};
    decoded[k] =
        !codec
             .decode(raw + starts[k], end - starts[k],
                     reinterpret_cast<char16_t*>(raw + starts[k]), state)
             .error_offset;
  });
  if (std::count(decoded.begin(), decoded.end(), 0) != 0) return false;
  text.swap(loaded);
  return true;
}

}  // namespace textstream::detail
