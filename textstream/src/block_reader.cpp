#include "block_reader.h"

#include <algorithm>

#include "pieces.h"

namespace textstream::detail {
namespace {

// A block is one piece per worker: on few cores it then stays in the cache
// between being read and being decoded, and little fresh memory is touched
// for it.
std::size_t ReadBlockBytes() { return WorkerCount() * kMinPieceBytes; }
// For files whose size is not known up front (a pipe, a file in /proc).
constexpr std::size_t kMinReadBlockBytes = std::size_t{64} << 10;

}  // namespace

SlicedRead ReadInSlices(FileReader& file, WorkerPool& pool, std::uint64_t at,
                        unsigned char* to, std::size_t length) {
  const std::size_t count = PieceCount(length, kMinPieceBytes);
  const std::size_t slice = length / count;
  auto slice_size = [&](std::size_t k) {
    return k + 1 < count ? slice : length - k * slice;
  };
  std::vector<std::size_t> got(count);
  std::vector<Status> status(count, Status::Ok());
  pool.Run(count, [&](std::size_t k) {
    status[k] =
        file.ReadAt(at + k * slice, to + k * slice, slice_size(k), got[k]);
  });
  // What was read without a gap: a slice that came up short ends it, and the
  // file ends there unless a later slice found bytes (it grew while being
  // read).
  SlicedRead read;
  for (std::size_t k = 0; k < count; ++k) {
    if (!status[k].ok()) {
      read.status = status[k];
      return read;
    }
    read.got += got[k];
    if (got[k] == slice_size(k)) continue;
    read.at_end = true;
    for (std::size_t later = k + 1; later < count; ++later) {
      if (got[later] != 0) read.at_end = false;
    }
    break;
  }
  return read;
}

BlockReader::BlockReader(FileReader& file, std::size_t size_hint,
                         WorkerPool& pool)
    // One more than the size, so that a file that keeps its size is known to
    // be at its end after the first read.
    : file_(file),
      pool_(pool),
      capacity_(
          std::clamp(size_hint + 1, kMinReadBlockBytes, ReadBlockBytes())) {
  blocks_.emplace_back(capacity_);
  if (!file_.positional()) {
    blocks_.emplace_back(capacity_);
    StartInOrder(blocks_[0]);
  }
}

ReadBlock& BlockReader::Take() {
  if (file_.positional()) return ReadSlices(blocks_[0]);
  pending_.Join();
  ReadBlock& ready = blocks_[current_];
  current_ ^= 1;
  if (ready.status.ok() && !ready.at_end) StartInOrder(blocks_[current_]);
  return ready;
}

ReadBlock& BlockReader::ReadSlices(ReadBlock& block) {
  const SlicedRead read =
      ReadInSlices(file_, pool_, offset_, block.body(), capacity_);
  block.got = read.got;
  block.at_end = read.at_end;
  block.status = read.status;
  if (read.status.ok()) offset_ += read.got;
  return block;
}

void BlockReader::StartInOrder(ReadBlock& block) {
  auto read = [this, &block] {
    block.status = file_.Read(block.body(), capacity_, block.got);
    block.at_end = block.got < capacity_;
  };
  if (capacity_ < ReadBlockBytes()) {
    read();
  } else {
    pending_.Run(read);
  }
}

}  // namespace textstream::detail
