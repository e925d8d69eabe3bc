// The input of a conversion, handed out a block at a time: first bytes held
// in memory (a loaded file, or what the caller had already read), then the
// rest of a file, whose next block is read on another thread while the one
// before is transcoded. Its two buffers are reused from block to block, so
// memory stays the same whatever the input's size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "common/buffer.h"
#include "files/file_reader.h"
#include "pipeline/parallel.h"
#include "textstream/status.h"

namespace textstream::detail {

// The bytes one block transcodes at most: a piece per worker, each small
// enough that its bytes, text and encoding stay in a core's own cache.
inline constexpr std::size_t kPieceBytes = std::size_t{512} << 10;
// As many workers as the memory the process may use leaves room for (a
// limit such as ulimit -v), so that a conversion shrinks rather than fails.
std::size_t StreamWorkers();
// Of `wanted` threads that each convert (a worker, or a whole conversion
// beside others), as many as that memory leaves room for; at least 1.
std::size_t ThreadsMemoryAllows(std::size_t wanted);
inline std::size_t BlockBytes() { return StreamWorkers() * kPieceBytes; }

class BlockSource {
 public:
  // `held` comes first; then, when `file` is given, the file from
  // `file_offset` (a regular file) or from where it stands. `size_hint`, the
  // file's size when opened, keeps the buffers of a small file small.
  BlockSource(std::string_view held, FileReader* file,
              std::uint64_t file_offset = 0, std::uint64_t size_hint = 0);
  ~BlockSource();
  BlockSource(const BlockSource&) = delete;
  BlockSource& operator=(const BlockSource&) = delete;

  // The next block; `last` when nothing follows it.
  Status Next(const unsigned char*& bytes, std::size_t& size, bool& last);
  // Of the block handed out last, the first `used` bytes were taken; the rest
  // (a sequence its end may have cut short) starts the next block.
  void Taken(std::size_t used);

 private:
  // Room before each buffer's block for bytes carried from the block before,
  // a whole cache line so that the block is read into one (buffer.h).
  static constexpr std::size_t kCarryRoom = kBufferAlignment;

  struct FileBlock {
    ByteBuffer buffer;
    std::size_t got = 0;
    bool at_end = false;
    Status status = Status::Ok();
  };

  bool FileIsEmpty();
  Status NextFromFile(const unsigned char*& bytes, std::size_t& size,
                      bool& last);
  void Allocate(FileBlock& block) const;
  void Read(FileBlock& block);

  std::string_view held_;
  std::size_t held_at_ = 0;
  FileReader* file_;
  std::uint64_t file_offset_;
  std::size_t read_bytes_;  // asked of the file per block
  FileBlock blocks_[2];
  int current_ = -1;      // the block handed out last, or -1 before the first
  bool reading_ = false;  // the other block is being read in the background
  bool read_ahead_ = false;  // the first block was read before it was due
  const unsigned char* carried_ = nullptr;  // bytes not taken from the last
  std::size_t carried_size_ = 0;
  const unsigned char* handed_ = nullptr;  // the block handed out last
  std::size_t handed_size_ = 0;
  Background reader_;  // last: it stops before the buffers go
};

}  // namespace textstream::detail
