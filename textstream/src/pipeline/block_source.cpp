#include "pipeline/block_source.h"

#include <algorithm>
#include <cstring>

#include "codecs/codec.h"
#include "files/memory_available.h"

namespace textstream::detail {
namespace {

constexpr std::size_t kMinReadBytes = std::size_t{64} << 10;
static_assert(kMaxSequenceBytes <= 16);

// What one more worker adds to the address space: its stack, the heap the C
// library gives each thread, and its share of two blocks of input and two of
// encoded output, which may take up to Encoder::kMaxBytesPerUnit per byte.
constexpr std::uint64_t kBytesPerWorker =
    (std::uint64_t{8} << 20) + (std::uint64_t{64} << 20) +
    2 * kPieceBytes * (1 + Encoder::kMaxBytesPerUnit);

}  // namespace

std::size_t ThreadsMemoryAllows(std::size_t wanted) {
  // Half of what may be used is left to the rest of the process.
  return std::clamp<std::uint64_t>(MemoryAvailable() / 2 / kBytesPerWorker, 1,
                                   std::max<std::size_t>(wanted, 1));
}

std::size_t StreamWorkers() {
  static const std::size_t workers = ThreadsMemoryAllows(WorkerCount());
  return workers;
}

BlockSource::BlockSource(std::string_view held, FileReader* file,
                         std::uint64_t file_offset, std::uint64_t size_hint)
    : held_(held), file_(file), file_offset_(file_offset) {
  // One more byte than a regular file holds, so that its one block is known
  // to be its last. A file of less than a piece needs no count of the
  // workers, whose reading of the cgroup's files would be most of a small
  // conversion's system calls.
  const std::uint64_t left =
      size_hint > file_offset ? size_hint - file_offset : 0;
  const bool sized = file != nullptr && file->positional();
  read_bytes_ = sized && left < kPieceBytes ? kPieceBytes : BlockBytes();
  if (sized && left < read_bytes_)
    read_bytes_ = std::max<std::size_t>(kMinReadBytes, left + 1);
}

BlockSource::~BlockSource() { reader_.Join(); }

Status BlockSource::Next(const unsigned char*& bytes, std::size_t& size,
                         bool& last) {
  if (held_at_ < held_.size()) {
    bytes = reinterpret_cast<const unsigned char*>(held_.data()) + held_at_;
    // A block is never less than a piece.
    const std::size_t left = held_.size() - held_at_;
    size = left <= kPieceBytes ? left : std::min(left, BlockBytes());
    last = held_at_ + size == held_.size() && FileIsEmpty();
  } else if (file_ != nullptr) {
    if (Status read = NextFromFile(bytes, size, last); !read.ok()) return read;
  } else {
    bytes = nullptr;
    size = 0;
    last = true;
  }
  handed_ = bytes;
  handed_size_ = size;
  return Status::Ok();
}

void BlockSource::Taken(std::size_t used) {
  const bool from_held = held_at_ < held_.size();
  if (!from_held) {
    carried_ = handed_ + used;
    carried_size_ = handed_size_ - used;
    return;
  }
  held_at_ += used;
  // What the end of the held bytes cut short goes on in the file's first
  // block; short of that end, the next held block simply starts there.
  if (file_ != nullptr && held_at_ + (handed_size_ - used) == held_.size()) {
    carried_ = handed_ + used;
    carried_size_ = handed_size_ - used;
    held_at_ = held_.size();
  }
}

// Whether nothing follows the held bytes, so that an input the caller read
// whole is one last block, which starts no thread. The file's first block is
// read for it, and handed out next.
bool BlockSource::FileIsEmpty() {
  if (file_ == nullptr) return true;
  if (current_ < 0 && !read_ahead_) {
    Allocate(blocks_[0]);
    Read(blocks_[0]);
    read_ahead_ = true;
  }
  const FileBlock& first = blocks_[0];
  return read_ahead_ && first.status.ok() && first.got == 0 && first.at_end;
}

Status BlockSource::NextFromFile(const unsigned char*& bytes, std::size_t& size,
                                 bool& last) {
  const int next = current_ < 0 ? 0 : current_ ^ 1;
  if (reading_) {
    reader_.Join();
    reading_ = false;
  } else if (read_ahead_) {
    read_ahead_ = false;
  } else {
    Allocate(blocks_[next]);
    Read(blocks_[next]);
  }
  current_ = next;
  FileBlock& block = blocks_[current_];
  if (!block.status.ok()) return block.status;
  // A file rewritten while it was read would give a text that never existed.
  if (block.at_end) {
    if (Status same = file_->CheckUnchanged(); !same.ok()) return same;
  }
  // A cut sequence is under kMaxSequenceBytes, well inside the room.
  unsigned char* const start = block.buffer.data() + kCarryRoom - carried_size_;
  if (carried_size_ != 0) std::memmove(start, carried_, carried_size_);
  bytes = start;
  size = carried_size_ + block.got;
  last = block.at_end;
  carried_size_ = 0;
  // The next block is read while this one is transcoded; on one core a
  // pipe's only when it is due: its reading just waits for the writer, which
  // needs that core, and a thread would add two switches a block. A file's
  // reading may wait for the disk, which a thread overlaps still.
  if (!last && (WorkerCount() > 1 || file_->positional())) {
    FileBlock& following = blocks_[current_ ^ 1];
    Allocate(following);
    reading_ = true;
    reader_.Run([this, &following] { Read(following); });
  }
  return Status::Ok();
}

void BlockSource::Allocate(FileBlock& block) const {
  if (block.buffer.empty()) block.buffer.resize(kCarryRoom + read_bytes_);
}

// May run on the reading thread: it allocates nothing.
void BlockSource::Read(FileBlock& block) {
  unsigned char* const into = block.buffer.data() + kCarryRoom;
  block.got = 0;
  block.status = file_->positional()
                     ? file_->ReadAt(file_offset_, into, read_bytes_, block.got)
                     : file_->Read(into, read_bytes_, block.got);
  file_offset_ += block.got;
  block.at_end = block.got < read_bytes_;
}

}  // namespace textstream::detail
