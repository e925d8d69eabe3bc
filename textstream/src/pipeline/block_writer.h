// Writing encoded text a block at a time (pipeline.h).
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "codecs/codec.h"
#include "common/buffer.h"
#include "files/file_writer.h"
#include "pipeline/parallel.h"
#include "textstream/status.h"

namespace textstream::detail {

// One piece of a block as its encoder left it.
struct EncodedPiece {
  ByteBuffer bytes;
  std::size_t size = 0;
  std::optional<Unencodable> failure;
  // The text stage met a segment longer than it holds.
  bool sequence_too_long = false;
};

// Encodes `chunk` after what `piece` holds, making room first. A character
// that cannot be encoded is kept as the piece's failure, its index counted
// from the piece's start (`units_before` is where the chunk starts in it),
// and false returned.
bool AppendEncoded(Encoder& encoder, std::u16string_view chunk,
                   std::size_t units_before, EncodedPiece& piece);
// Writes what `encoder` holds back (Encoder::Release) after what `piece`
// holds.
void AppendReleased(Encoder& encoder, EncodedPiece& piece);

// The encoded pieces of one block, in order.
struct EncodedBlock {
  // As many as there may be workers: counting them is left to a text of more
  // than one piece.
  std::vector<EncodedPiece> pieces = std::vector<EncodedPiece>(kMaxWorkers);
  std::size_t count = 0;
};

// Writes one block on another thread while the next one is encoded; a text
// of one block is written on the caller's thread.
class BlockWriter {
 public:
  explicit BlockWriter(FileWriter& file) : file_(file) {}
  ~BlockWriter() { pending_.Join(); }
  BlockWriter(const BlockWriter&) = delete;
  BlockWriter& operator=(const BlockWriter&) = delete;

  // The block being filled; the other one may still be on its way out.
  EncodedBlock& Filling() { return blocks_[filling_]; }

  // Waits for the previous block, then starts writing the filled one: on
  // the writing thread when `overlap`, else at once on the caller's.
  Status Send(bool overlap);

  Status Wait() {
    pending_.Join();
    return status_;
  }

  // Called with every run of bytes written, in order, on the thread that
  // writes them; it must not allocate.
  using Observer = std::function<void(const unsigned char*, std::size_t)>;
  void Observe(Observer observer) { observer_ = std::move(observer); }

 private:
  FileWriter& file_;
  EncodedBlock blocks_[2];
  int filling_ = 0;
  Background pending_;
  Status status_ = Status::Ok();
  Observer observer_;
};

}  // namespace textstream::detail
