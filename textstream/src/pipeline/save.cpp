// One saver: the target begun, the encoded blocks of a loaded text
// (text_blocks.h) or of held bytes (transcoder.h) written through one
// pipeline (pipeline.h), and the target committed only when all went well.
#include "pipeline/save.h"

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "common/messages.h"
#include "files/file_writer.h"
#include "pipeline/block_source.h"
#include "pipeline/parallel.h"
#include "pipeline/pieces.h"
#include "pipeline/pipeline.h"
#include "pipeline/text_blocks.h"
#include "pipeline/transcoder.h"

namespace textstream::detail {
namespace {

// Begins the target, has `write` fill it and commits it; on a failure the
// writer's destructor keeps an earlier file.
template <typename Write>
Status SaveThrough(const std::filesystem::path& path, Write&& write) {
  FileWriter file(path);
  if (Status begun = file.Begin(); !begun.ok()) return begun;
  if (Status written = write(file); !written.ok()) return written;
  return file.Commit();
}

// A big text saved in a charset whose bytes are its memory as it stands is
// written from that memory, once checked, instead of being copied through
// encoded blocks.
Status WriteAsIs(FileWriter& file, const Codec& codec, const TextBuffer& text) {
  const std::u16string_view whole(text.data(), text.size());
  const std::vector<std::size_t> starts = TextCuts(codec, whole);
  std::vector<std::optional<Unencodable>> failures(starts.size());
  WorkerPool pool;
  pool.Run(starts.size(), [&](std::size_t k) {
    const std::size_t end =
        k + 1 < starts.size() ? starts[k + 1] : whole.size();
    failures[k] = codec.as_is_check(whole.substr(starts[k], end - starts[k]));
  });
  for (std::size_t k = 0; k < starts.size(); ++k) {
    if (const auto& failed = failures[k]) {
      return Unrepresentable(whole, starts[k] + failed->index,
                             failed->code_point, codec.name);
    }
  }

  std::unique_ptr<Encoder> encoder = codec.make_encoder();
  unsigned char bom[Encoder::kMaxPrefixBytes];
  if (Status put = file.Write(bom, encoder->Prefix(bom)); !put.ok()) return put;
  return file.Write(reinterpret_cast<const unsigned char*>(text.data()),
                    text.size() * sizeof(char16_t));
}

}  // namespace

Status SaveText(const std::filesystem::path& path, const Codec& codec,
                const TextBuffer& text) {
  return SaveThrough(path, [&](FileWriter& file) {
    if (codec.as_is_check != nullptr && text.size() > SaveBlockUnits())
      return WriteAsIs(file, codec, text);
    TextBlocks blocks(codec, std::u16string_view(text.data(), text.size()));
    return RunPipeline(blocks, file);
  });
}

// A held text is saved as a conversion from memory: a character the target
// lacks is placed by line and column as the blocks pass, with no need for
// the whole text.
Status SaveHeld(const std::filesystem::path& path, const Codec& codec,
                const HeldText& held) {
  return SaveThrough(path, [&](FileWriter& file) {
    const std::string_view bytes(
        reinterpret_cast<const char*>(held.bytes.data()), held.bytes.size());
    BlockSource source(bytes, /*file=*/nullptr);
    // The bytes were checked when loaded: nothing names them as malformed.
    const std::filesystem::path unnamed;
    BlockTranscoder transcoder(unnamed, *held.codec, codec);
    return RunPipeline(source, transcoder, file);
  });
}

}  // namespace textstream::detail
