// Bytes already in the target's charset, as conversions into it wrote them
// (texts converted one by one and joined), saved through the pipeline
// (pipeline.h) as they are: after the target's byte-order mark, and never
// decoded again.
#pragma once

#include <cstddef>
#include <memory>

#include "codecs/codec.h"
#include "pipeline/block_source.h"
#include "pipeline/block_writer.h"
#include "pipeline/pipeline.h"
#include "textstream/status.h"

namespace textstream::detail {

class CopiedBlocks final : public EncodedBlocks {
 public:
  CopiedBlocks(BlockSource& source, const Codec& target)
      : source_(source), encoder_(target.make_encoder()) {}
  std::size_t Prefix(unsigned char* out) override {
    return encoder_->Prefix(out);
  }
  std::size_t Finish(unsigned char* /*out*/) override { return 0; }
  Status Next(EncodedBlock& out, bool& last) override;

 private:
  BlockSource& source_;
  std::unique_ptr<Encoder> encoder_;  // for the byte-order mark
};

}  // namespace textstream::detail
