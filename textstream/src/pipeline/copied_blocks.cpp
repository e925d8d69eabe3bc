/*
 * Passes the source's bytes on unchanged, each run copied into a block of one piece.
 */
#include "pipeline/copied_blocks.h"

#include <cstring>

namespace textstream::detail {

Status CopiedBlocks::Next(EncodedBlock& out, bool& last) {
  const unsigned char* bytes = nullptr;
  std::size_t size = 0;
  if (Status read = source_.Next(bytes, size, last); !read.ok()) return read;
  EncodedPiece& piece = out.pieces[0];
  // The buffer only grows, so `piece.size` tells how much of it counts.
  if (piece.bytes.size() < size) piece.bytes.resize(size);
  if (size != 0) std::memcpy(piece.bytes.data(), bytes, size);
  piece.size = size;
  piece.failure.reset();
  out.count = 1;
  source_.Taken(size);
  return Status::Ok();
}

}  // namespace textstream::detail
