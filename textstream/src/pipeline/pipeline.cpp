#include "pipeline/pipeline.h"

#include "pipeline/block_writer.h"

namespace textstream::detail {

namespace {

Status WriteEdge(FileWriter& file, const unsigned char* edge, std::size_t size,
                 const BlockWriter::Observer& observe) {
  if (observe) observe(edge, size);
  return file.Write(edge, size);
}

}  // namespace

Status RunPipeline(BlockSource& source, BlockTranscoder& transcoder,
                   FileWriter& file, const BlockWriter::Observer& observe) {
  unsigned char edge[Encoder::kMaxPrefixBytes + Encoder::kMaxFinishBytes];
  if (Status put = WriteEdge(file, edge, transcoder.Prefix(edge), observe);
      !put.ok())
    return put;
  BlockWriter writer(file, /*overlap=*/false);
  writer.Observe(observe);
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
  if (Status written = writer.Wait(); !written.ok()) return written;
  return WriteEdge(file, edge, transcoder.Finish(edge), observe);
}

}  // namespace textstream::detail
