/*
 * Runs on the caller's thread: prefix bytes go out first, then each block passes from source
 * through transcoder to writer, then the finish bytes and the commit. An empty input still makes
 * one pass, since `last` is tested only after a block.
 */
#include "pipeline.h"

#include "block_writer.h"

namespace textstream::detail {

Status RunPipeline(BlockSource& source, BlockTranscoder& transcoder,
                   AtomicFileWriter& file) {
  unsigned char edge[Encoder::kMaxPrefixBytes + Encoder::kMaxFinishBytes];
  if (Status put = file.Write(edge, transcoder.Prefix(edge)); !put.ok())
    return put;
  BlockWriter writer(file, /*overlap=*/false);
  for (bool last = false; !last;) {
    const unsigned char* bytes = nullptr;
    std::size_t size = 0;
    if (Status read = source.Next(bytes, size, last); !read.ok()) return read;
    std::size_t used = 0;
    if (Status done =
            transcoder.Transcode(bytes, size, last, writer.Filling(), used);
        !done.ok())
      return done;
    source.Taken(used);
    // Only an input of more than one block starts the writing thread.
    if (Status sent = writer.Send(/*overlap=*/!last); !sent.ok()) return sent;
  }
  // The finish bytes go straight to `file`, past the writer, so the blocks must be out first.
  if (Status written = writer.Wait(); !written.ok()) return written;
  if (Status put = file.Write(edge, transcoder.Finish(edge)); !put.ok())
    return put;
  return file.Commit();
}

}  // namespace textstream::detail
