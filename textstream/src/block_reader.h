// Reading a file a block at a time for the loader (load.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "buffer.h"
#include "codec.h"
#include "file_io.h"
#include "parallel.h"
#include "textstream/status.h"

namespace textstream::detail {

// What reading part of a regular file in slices found.
struct SlicedRead {
  std::size_t got = 0;  // bytes read without a gap
  bool at_end = false;  // nothing follows them in the file
  Status status = Status::Ok();
};

// Reads [at, at + length) of a positional file into `to`, each worker a
// slice from its own place in the file, which copies it several times faster
// than one thread can.
SlicedRead ReadInSlices(FileReader& file, WorkerPool& pool, std::uint64_t at,
                        unsigned char* to, std::size_t length);

// A block read from the file, with room in front for the few bytes of a
// sequence the previous block cut short.
struct ReadBlock {
  static constexpr std::size_t kHeadroom = kMaxSequenceBytes;
  explicit ReadBlock(std::size_t capacity) : bytes(kHeadroom + capacity) {}

  ByteBuffer bytes;
  std::size_t got = 0;
  bool at_end = false;  // nothing follows in the file
  Status status = Status::Ok();

  unsigned char* body() { return bytes.data() + kHeadroom; }
};

// Reads a file a block at a time. A regular file is read in slices by all
// the workers at once. Anything else (a pipe) is read in order, the next
// block on another thread while the current one decodes. A file smaller than
// a block is read into one sized to it.
class BlockReader {
 public:
  BlockReader(FileReader& file, std::size_t size_hint, WorkerPool& pool);
  ~BlockReader() { pending_.Join(); }
  BlockReader(const BlockReader&) = delete;
  BlockReader& operator=(const BlockReader&) = delete;

  // The next block. Its memory is reused by the next call.
  ReadBlock& Take();

 private:
  ReadBlock& ReadSlices(ReadBlock& block);
  void StartInOrder(ReadBlock& block);

  FileReader& file_;
  WorkerPool& pool_;
  const std::size_t capacity_;
  std::vector<ReadBlock> blocks_;
  int current_ = 0;
  std::uint64_t offset_ = 0;  // of the next block, when read by slices
  Background pending_;
};

}  // namespace textstream::detail
