/*
 * Appends encoded text to growing piece buffers and writes filled blocks to the file. Two blocks
 * take turns: while one is written, perhaps on another thread, the caller fills the other, and a
 * write that fails there is reported by the next Send or Wait.
 */
#include "pipeline/block_writer.h"

#include <algorithm>

namespace textstream::detail {

bool AppendEncoded(Encoder& encoder, std::u16string_view chunk,
                   std::size_t units_before, EncodedPiece& piece) {
  // Room for the worst case, since the encoder gets only a bare pointer and no limit.
  const std::size_t room = piece.size +
                           Encoder::kMaxBytesPerUnit * chunk.size() +
                           Encoder::kMaxFinishBytes;
  if (piece.bytes.size() < room)
    piece.bytes.resize(std::max(room, 2 * piece.bytes.size()));
  unsigned char* end = piece.bytes.data() + piece.size;
  std::optional<Unencodable> failed = encoder.Encode(chunk, end);
  piece.size = static_cast<std::size_t>(end - piece.bytes.data());
  if (!failed) return true;
  failed->index += units_before;
  piece.failure = failed;
  return false;
}

void AppendReleased(Encoder& encoder, EncodedPiece& piece) {
  const std::size_t room = piece.size + Encoder::kMaxFinishBytes;
  if (piece.bytes.size() < room)
    piece.bytes.resize(std::max(room, 2 * piece.bytes.size()));
  piece.size += encoder.Release(piece.bytes.data() + piece.size);
}

Status BlockWriter::Send(bool overlap) {
  if (Status previous = Wait(); !previous.ok()) return previous;
  // Bound before the flip, so the writer keeps this block while Filling() gives the other, which
  // Wait has just made idle.
  EncodedBlock& block = blocks_[filling_];
  filling_ ^= 1;
  auto write = [this, &block] {
    for (std::size_t k = 0; k < block.count && status_.ok(); ++k) {
      const EncodedPiece& piece = block.pieces[k];
      status_ = file_.Write(piece.bytes.data(), piece.size);
      if (observer_) observer_(piece.bytes.data(), piece.size);
    }
  };
  if (overlap) {
    pending_.Run(write);
    return Status::Ok();
  }
  write();
  return status_;
}

}  // namespace textstream::detail
