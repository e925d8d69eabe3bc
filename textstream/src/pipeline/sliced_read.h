// Reading part of a regular file on several threads at once.
#pragma once

#include <cstddef>
#include <cstdint>

#include "files/file_reader.h"
#include "pipeline/parallel.h"
#include "textstream/status.h"

namespace textstream::detail {

// What reading part of a regular file in slices found.
struct SlicedRead {
  std::size_t got = 0;  // bytes read without a gap
  bool at_end = false;  // nothing follows them in the file
  Status status = Status::Ok();
};

// Reads [at, at + length) of a positional file into `to` (free space: its
// pages are mapped in one call each), each worker a slice from its own place
// in the file, which copies it several times faster than one thread can.
SlicedRead ReadInSlices(FileReader& file, WorkerPool& pool, std::uint64_t at,
                        unsigned char* to, std::size_t length);

}  // namespace textstream::detail
