// A file is loaded a block at a time (block_reader.h), and each block is
// cut into pieces (pieces.h) that are decoded side by side into the text.
#include "load.h"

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

// Decodes a file's blocks, in order, into one text.
class BlockDecoder {
 public:
  // No charset makes more characters than bytes, so a text sized to the
  // file grows only if the file does while it is read.
  BlockDecoder(const std::filesystem::path& path, const Codec& codec,
               std::size_t size_hint)
      : path_(path),
        codec_(codec),
        loaded_(size_hint / codec.bytes_per_unit + 1) {}

  // Decodes the block after the bytes of a sequence the last one cut short.
  Status Decode(ReadBlock& read, WorkerPool& pool);

  void TakeText(TextBuffer& text) {
    loaded_.resize(units_);
    text.swap(loaded_);
  }

 private:
  Status Malformed(const unsigned char* at, std::size_t available,
                   std::size_t offset) const {
    return Status::Failure(
        StatusCode::kMalformedInput,
        MalformedInputMessage(path_, codec_.name, at, available, offset));
  }

  const std::filesystem::path& path_;
  const Codec& codec_;
  TextBuffer loaded_;
  std::size_t units_ = 0;
  DecodeState state_;
  std::size_t block_offset_ = 0;  // in the file, of the block's first byte
  unsigned char carry_[kMaxSequenceBytes];
  std::size_t carried_ = 0;  // bytes of a sequence cut by the last block
};

Status BlockDecoder::Decode(ReadBlock& read, WorkerPool& pool) {
  const std::size_t per_unit = codec_.bytes_per_unit;
  unsigned char* const block = read.body() - carried_;
  std::memcpy(block, carry_, carried_);
  const std::size_t size = carried_ + read.got;
  const std::size_t room = size / per_unit + 1;
  if (units_ + room > loaded_.size())
    loaded_.resize(std::max(units_ + room, loaded_.size() * 2));

  // Piece k decodes to where its bytes start, relative to the block's output
  // and scaled by the fewest bytes a unit takes, so the pieces never overlap;
  // they are closed up afterwards.
  const std::vector<std::size_t> starts = ByteCuts(codec_, block, size);
  char16_t* const block_out = loaded_.data() + units_;
  std::vector<DecodeResult> results(starts.size());
  std::vector<DecodeState> states(starts.size(),
                                  DecodeState{.at_start = false});
  states[0] = state_;
  pool.Run(starts.size(), [&](std::size_t k) {
    const std::size_t end = k + 1 < starts.size() ? starts[k + 1] : size;
    char16_t* const out = block_out + starts[k] / per_unit;
    PrefaultFreeSpace(out, block_out + end / per_unit);
    results[k] =
        codec_.decode(block + starts[k], end - starts[k], out, states[k]);
  });

  carried_ = 0;
  for (std::size_t k = 0; k < starts.size(); ++k) {
    if (k > 0 && !codec_.cut.may_follow(states[k - 1])) {
      return Malformed(block + starts[k], size - starts[k],
                       block_offset_ + starts[k]);
    }
    // An empty file leaves `loaded_` without storage to point at.
    char16_t* const piece_out = block_out + starts[k] / per_unit;
    if (results[k].units != 0 && piece_out != loaded_.data() + units_) {
      std::memmove(loaded_.data() + units_, piece_out,
                   results[k].units * sizeof(char16_t));
    }
    units_ += results[k].units;
    if (!results[k].error_offset) continue;
    const std::size_t at = starts[k] + *results[k].error_offset;
    const bool maybe_cut_short =
        k + 1 == starts.size() && !read.at_end && size - at < kMaxSequenceBytes;
    if (!maybe_cut_short) {
      return Malformed(block + at, size - at, block_offset_ + at);
    }
    carried_ = size - at;
    std::memcpy(carry_, block + at, carried_);
  }
  state_ = states.back();
  state_.at_start = false;
  block_offset_ += size - carried_;
  return Status::Ok();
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

  BlockDecoder decoder(path, codec, size_hint);
  BlockReader reader(file, size_hint, pool);
  for (bool at_end = false; !at_end;) {
    ReadBlock& read = reader.Take();
    if (!read.status.ok()) return read.status;
    at_end = read.at_end;
    if (Status decoded = decoder.Decode(read, pool); !decoded.ok())
      return decoded;
  }
  decoder.TakeText(text);
  return Status::Ok();
}

}  // namespace textstream::detail
