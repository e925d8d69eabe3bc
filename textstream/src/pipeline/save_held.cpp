// A held text is saved as a conversion from memory: its bytes go through the
// same pipeline (pipeline.h) as a file converted in one pass, so a character
// the target lacks is placed by line and column as the blocks pass, with no
// need for the whole text.
#include <string_view>

#include "files/file_writer.h"
#include "pipeline/block_source.h"
#include "pipeline/pipeline.h"
#include "pipeline/save.h"
#include "pipeline/transcoder.h"

namespace textstream::detail {

Status SaveHeld(const std::filesystem::path& path, const Codec& codec,
                const HeldText& held) {
  FileWriter file(path);
  if (Status begun = file.Begin(); !begun.ok()) return begun;
  const std::string_view bytes(reinterpret_cast<const char*>(held.bytes.data()),
                               held.bytes.size());
  BlockSource source(bytes, /*file=*/nullptr);
  // The bytes were checked when loaded: nothing names them as malformed.
  const std::filesystem::path unnamed;
  BlockTranscoder transcoder(unnamed, *held.codec, codec);
  if (Status done = RunPipeline(source, transcoder, file); !done.ok())
    return done;
  return file.Commit();
}

}  // namespace textstream::detail
