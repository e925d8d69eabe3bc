#include "pipeline/sliced_read.h"

#include <vector>

#include "common/buffer.h"
#include "pipeline/pieces.h"

namespace textstream::detail {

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
    PrefaultFreeSpace(to + k * slice, to + k * slice + slice_size(k));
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

}  // namespace textstream::detail
