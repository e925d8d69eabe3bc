// One save or conversion from start to end: the target's prefix, its
// blocks of pieces encoded side by side, each written while the next one is
// encoded, and its finish.
#pragma once

#include <cstddef>

#include "files/file_writer.h"
#include "pipeline/block_source.h"
#include "pipeline/block_writer.h"
#include "pipeline/transcoder.h"
#include "textstream/status.h"

namespace textstream::detail {

// Where the encoded blocks come from: a loaded text (text_blocks.h) or bytes
// transcoded as they are read (TranscodedBlocks below).
class EncodedBlocks {
 public:
  virtual ~EncodedBlocks() = default;
  // What the target writes before the text (a byte-order mark) and after it
  // (a return to ASCII); `out` holds Encoder::kMaxPrefixBytes or
  // kMaxFinishBytes.
  virtual std::size_t Prefix(unsigned char* out) = 0;
  virtual std::size_t Finish(unsigned char* out) = 0;
  // Encodes the next block into `out`; `last` when none follows it.
  virtual Status Next(EncodedBlock& out, bool& last) = 0;
};

// The source's blocks transcoded in turn: block n + 2 is read while n + 1
// is transcoded and n written.
class TranscodedBlocks final : public EncodedBlocks {
 public:
  TranscodedBlocks(BlockSource& source, BlockTranscoder& transcoder)
      : source_(source), transcoder_(transcoder) {}
  std::size_t Prefix(unsigned char* out) override {
    return transcoder_.Prefix(out);
  }
  std::size_t Finish(unsigned char* out) override {
    return transcoder_.Finish(out);
  }
  Status Next(EncodedBlock& out, bool& last) override;

 private:
  BlockSource& source_;
  BlockTranscoder& transcoder_;
};

// Writes every block into `file`, which has begun, and leaves committing it
// to the caller; on a failure its destructor keeps an earlier file.
// `observe`, when set, sees every byte written, in order.
Status RunPipeline(EncodedBlocks& blocks, FileWriter& file,
                   const BlockWriter::Observer& observe = {});

inline Status RunPipeline(BlockSource& source, BlockTranscoder& transcoder,
                          FileWriter& file,
                          const BlockWriter::Observer& observe = {}) {
  TranscodedBlocks blocks(source, transcoder);
  return RunPipeline(blocks, file, observe);
}

}  // namespace textstream::detail
