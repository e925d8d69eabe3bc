// A loaded text's encoded blocks for a save (pipeline.h): each block is cut
// into pieces (pieces.h) that are encoded straight from the text side by
// side, so its characters are neither decoded nor copied on the way.
#pragma once

#include <cstddef>
#include <string_view>

#include "codecs/codec.h"
#include "pipeline/block_writer.h"
#include "pipeline/parallel.h"
#include "pipeline/piece_encoders.h"
#include "pipeline/pipeline.h"
#include "textstream/status.h"

namespace textstream::detail {

// A block is one piece per worker: on few cores it then stays in the cache
// between being encoded and being written, and little fresh memory is
// touched for it.
std::size_t SaveBlockUnits();

class TextBlocks final : public EncodedBlocks {
 public:
  TextBlocks(const Codec& target, std::u16string_view text)
      : target_(target), text_(text), encoders_(target) {}

  std::size_t Prefix(unsigned char* out) override {
    return encoders_.carried().Prefix(out);
  }
  std::size_t Finish(unsigned char* out) override {
    return encoders_.carried().Finish(out);
  }
  // A character the target lacks fails with its line and column.
  Status Next(EncodedBlock& out, bool& last) override;

 private:
  std::size_t BlockEnd() const;
  Status EncodeBlock(std::size_t end, EncodedBlock& block);

  const Codec& target_;
  const std::u16string_view text_;
  std::size_t begin_ = 0;  // of the next block
  PieceEncoders encoders_;
  WorkerPool pool_;
};

}  // namespace textstream::detail
