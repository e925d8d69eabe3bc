// A file is loaded a block at a time (block_reader.h), and each block is
// cut into pieces (pieces.h) that are decoded side by side into the text.
#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "block_reader.h"
#include "file_io.h"
#include "load_in_place.h"
#include "messages.h"
#include "parallel.h"
#include "pieces.h"
#include "transcode.h"

namespace textstream::detail {
namespace {

// Makes the kernel map the pages of [from, to) now, on this thread, in one
// call rather than one fault per page (several times cheaper), and for a
// big text side by side on every worker. Only pages that start in the range
// are asked for: the range is free space, but the page it starts in may hold
// text already.
template <typename T>
void PrefaultFreeSpace(T* from, T* to) {
  constexpr std::uintptr_t kPage = 4096;
  const auto first =
      (reinterpret_cast<std::uintptr_t>(from) + kPage - 1) & ~(kPage - 1);
  const auto end =
      (reinterpret_cast<std::uintptr_t>(to) + kPage - 1) & ~(kPage - 1);
  if (first >= end) return;
  if (::madvise(reinterpret_cast<void*>(first), end - first,
                MADV_POPULATE_WRITE) == 0)
    return;
  // An older kernel: touch each page.
  for (std::uintptr_t at = first; at < reinterpret_cast<std::uintptr_t>(to);
       at += kPage) {
    *reinterpret_cast<volatile unsigned char*>(at) = 0;
  }
}

Status Malformed(const std::filesystem::path& path, const Codec& codec,
                 const unsigned char* at, std::size_t available,
                 std::size_t offset) {
  return Status::Failure(
      StatusCode::kMalformedInput,
      MalformedInputMessage(path, codec.name, at, available, offset));
}

}  // namespace

Status LoadText(const std::filesystem::path& path, const Codec& codec,
                TextBuffer& text) {
  FileReader file;
  std::size_t size_hint = 0;
  if (Status opened = file.Open(path, size_hint); !opened.ok()) return opened;
  WorkerPool pool;
  if (codec.in_place_mark != nullptr && file.positional() &&
      size_hint >= 2 * kMinPieceBytes &&
      LoadInPlace(file, size_hint, codec, pool, text)) {
    return Status::Ok();
  }

  // No charset makes more characters than bytes, so a text sized to the file
  // grows only if the file does while it is read.
  const std::size_t per_unit = codec.bytes_per_unit;
  TextBuffer loaded(size_hint / per_unit + 1);
  BlockReader reader(file, size_hint, pool);
  DecodeState state;
  std::size_t units = 0;
  std::size_t block_offset = 0;  // in the file, of the block's first byte
  unsigned char carry[kMaxSequenceBytes];
  std::size_t carried = 0;  // bytes of a sequence cut by the last block
  for (bool at_end = false; !at_end;) {
    ReadBlock& read = reader.Take();
    if (!read.status.ok()) return read.status;
    at_end = read.at_end;
    unsigned char* const block = read.body() - carried;
    std::memcpy(block, carry, carried);
    const std::size_t size = carried + read.got;
    const std::size_t room = size / per_unit + 1;
    if (units + room > loaded.size())
      loaded.resize(std::max(units + room, loaded.size() * 2));

    // Piece k decodes to where its bytes start, relative to the block's
    // output and scaled by the fewest bytes a unit takes, so the pieces never
    // overlap; they are closed up afterwards.
    const std::vector<std::size_t> starts = ByteCuts(codec, block, size);
    char16_t* const block_out = loaded.data() + units;
    std::vector<DecodeResult> results(starts.size());
    std::vector<DecodeState> states(starts.size(),
                                    DecodeState{.at_start = false});
    states[0] = state;
    pool.Run(starts.size(), [&](std::size_t k) {
      const std::size_t end = k + 1 < starts.size() ? starts[k + 1] : size;
      char16_t* const out = block_out + starts[k] / per_unit;
      PrefaultFreeSpace(out, block_out + end / per_unit);
      results[k] =
          codec.decode(block + starts[k], end - starts[k], out, states[k]);
    });

    carried = 0;
    for (std::size_t k = 0; k < starts.size(); ++k) {
      if (k > 0 && !codec.cut.may_follow(states[k - 1])) {
        return Malformed(path, codec, block + starts[k], size - starts[k],
                         block_offset + starts[k]);
      }
      // An empty file leaves `loaded` without storage to point at.
      char16_t* const piece_out = block_out + starts[k] / per_unit;
      if (results[k].units != 0 && piece_out != loaded.data() + units) {
        std::memmove(loaded.data() + units, piece_out,
                     results[k].units * sizeof(char16_t));
      }
      units += results[k].units;
      if (!results[k].error_offset) continue;
      const std::size_t at = starts[k] + *results[k].error_offset;
      const bool maybe_cut_short =
          k + 1 == starts.size() && !at_end && size - at < kMaxSequenceBytes;
      if (!maybe_cut_short) {
        return Malformed(path, codec, block + at, size - at, block_offset + at);
      }
      carried = size - at;
      std::memcpy(carry, block + at, carried);
    }
    state = states.back();
    state.at_start = false;
    block_offset += size - carried;
  }
  loaded.resize(units);
  text.swap(loaded);
  return Status::Ok();
}

}  // namespace textstream::detail
