// One conversion from start to end: the source's blocks transcoded and
// written in turn, block n + 2 read while n + 1 is transcoded and n written.
#pragma once

#include "block_source.h"
#include "file_io.h"
#include "textstream/status.h"
#include "transcoder.h"

namespace textstream::detail {

// `file` has begun; it is committed when every block went through, and
// otherwise left to its destructor, which keeps an earlier file.
Status RunPipeline(BlockSource& source, BlockTranscoder& transcoder,
                   AtomicFileWriter& file);

}  // namespace textstream::detail
