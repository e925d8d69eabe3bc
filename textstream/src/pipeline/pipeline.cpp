#include "pipeline/pipeline.h"

namespace textstream::detail {

namespace {

Status WriteEdge(FileWriter& file, const unsigned char* edge, std::size_t size,
                 const BlockWriter::Observer& observe) {
  if (observe) observe(edge, size);
  return file.Write(edge, size);
}

}  // namespace

Status TranscodedBlocks::Next(EncodedBlock& out, bool& last) {
  const unsigned char* bytes = nullptr;
  std::size_t size = 0;
  if (Status read = source_.Next(bytes, size, last); !read.ok()) return read;
  std::size_t used = 0;
  if (Status done = transcoder_.Transcode(bytes, size, last, out, used);
      !done.ok())
    return done;
  // Told only after a successful transcode, as `used` is not known before.
  source_.Taken(used);
  return Status::Ok();
}

Status RunPipeline(EncodedBlocks& blocks, FileWriter& file,
                   const BlockWriter::Observer& observe) {
  unsigned char edge[Encoder::kMaxPrefixBytes + Encoder::kMaxFinishBytes];
  if (Status put = WriteEdge(file, edge, blocks.Prefix(edge), observe);
      !put.ok())
    return put;
  BlockWriter writer(file);
  writer.Observe(observe);
  for (bool last = false; !last;) {
    if (Status encoded = blocks.Next(writer.Filling(), last); !encoded.ok())
      return encoded;
    // Only an input of more than one block starts the writing thread, and
    // only on more than one core: on one, the writing would take turns with
    // the encoding on it anyway, and each handing over costs two switches.
    if (Status sent = writer.Send(/*overlap=*/!last && WorkerCount() > 1);
        !sent.ok())
      return sent;
  }
  if (Status written = writer.Wait(); !written.ok()) return written;
  return WriteEdge(file, edge, blocks.Finish(edge), observe);
}

}  // namespace textstream::detail
