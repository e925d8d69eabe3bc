// One conversion from start to end: the source's blocks transcoded and
// written in turn, block n + 2 read while n + 1 is transcoded and n written.
#pragma once

#include "files/file_writer.h"
#include "pipeline/block_source.h"
#include "pipeline/block_writer.h"
#include "pipeline/transcoder.h"
#include "textstream/status.h"

namespace textstream::detail {

// Writes every block into `file`, which has begun, and leaves committing it
// to the caller; on a failure its destructor keeps an earlier file.
// `observe`, when set, sees every byte written, in order.
Status RunPipeline(BlockSource& source, BlockTranscoder& transcoder,
                   FileWriter& file, const BlockWriter::Observer& observe = {});

}  // namespace textstream::detail
