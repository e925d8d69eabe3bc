/*
 * Writes a filled block's pieces in order while the other block becomes the one to fill; with
 * overlap, Ok says nothing yet about this block's write.
 */
#include "block_writer.h"

namespace textstream::detail {

Status BlockWriter::Send() {
  if (Status previous = Wait(); !previous.ok()) return previous;
  EncodedBlock& block = blocks_[filling_];
  filling_ ^= 1;
  auto write = [this, &block] {
    for (std::size_t k = 0; k < block.count && status_.ok(); ++k) {
      status_ = file_.Write(block.pieces[k].bytes.data(), block.pieces[k].size);
    }
  };
  if (overlap_) {
    pending_.Run(write);
    return Status::Ok();
  }
  write();
  return status_;
}

}  // namespace textstream::detail
