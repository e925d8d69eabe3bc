// A text is saved a block at a time: each block is cut into pieces
// (pieces.h) that are encoded side by side, and written (block_writer.h)
// while the next one is encoded.
#include "pipeline/save.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "common/messages.h"
#include "files/file_writer.h"
#include "pipeline/block_writer.h"
#include "pipeline/parallel.h"
#include "pipeline/pieces.h"

namespace textstream::detail {
namespace {

// A block is one piece per worker: on few cores it then stays in the cache
// between being encoded and being written, and little fresh memory is
// touched for it.
std::size_t SaveBlockUnits() { return WorkerCount() * kMinPieceUnits; }

void EncodePiece(Encoder& encoder, std::u16string_view piece,
                 EncodedPiece& out) {
  out.size = 0;
  out.failure.reset();
  AppendEncoded(encoder, piece, 0, out);
}

Status Unrepresentable(const Codec& codec, std::u16string_view text,
                       std::size_t index, char32_t code_point) {
  return Status::Failure(
      StatusCode::kUnrepresentable,
      UnrepresentableMessage(text, index, code_point, codec.name));
}

// A big text saved in a charset whose bytes are its memory as it stands is
// written from that memory, once checked, instead of being copied through
// encoded blocks.
Status SaveAsIs(FileWriter& file, const Codec& codec, const TextBuffer& text) {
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
      return Unrepresentable(codec, whole, starts[k] + failed->index,
                             failed->code_point);
    }
  }

  std::unique_ptr<Encoder> encoder = codec.make_encoder();
  unsigned char bom[Encoder::kMaxPrefixBytes];
  if (Status put = file.Write(bom, encoder->Prefix(bom)); !put.ok()) return put;
  if (Status put =
          file.Write(reinterpret_cast<const unsigned char*>(text.data()),
                     text.size() * sizeof(char16_t));
      !put.ok())
    return put;
  return file.Commit();
}

// Where the block that starts at `begin` ends: never between the halves of
// a pair, which no encoder is given apart.
std::size_t BlockEnd(std::u16string_view text, std::size_t begin) {
  std::size_t end = std::min(text.size(), begin + SaveBlockUnits());
  if (end < text.size() && text[end - 1] >= 0xD800 && text[end - 1] <= 0xDBFF)
    --end;
  return end;
}

// Encodes text[begin, end) into `block`, its pieces side by side. `encoder`
// comes from the block before and goes on to the next one.
Status EncodeBlock(const Codec& codec, std::u16string_view text,
                   std::size_t begin, std::size_t end, WorkerPool& pool,
                   std::unique_ptr<Encoder>& encoder, EncodedBlock& block) {
  const std::vector<std::size_t> starts =
      TextCuts(codec, text.substr(begin, end - begin));
  auto piece_text = [&](std::size_t k) {
    const std::size_t piece_end =
        k + 1 < starts.size() ? begin + starts[k + 1] : end;
    return text.substr(begin + starts[k], piece_end - (begin + starts[k]));
  };
  std::vector<std::unique_ptr<Encoder>> encoders(starts.size());
  encoders[0] = std::move(encoder);
  for (std::size_t k = 1; k < starts.size(); ++k)
    encoders[k] = codec.make_encoder();
  block.count = starts.size();
  pool.Run(starts.size(), [&](std::size_t k) {
    EncodePiece(*encoders[k], piece_text(k), block.pieces[k]);
  });

  for (std::size_t k = 0; k < starts.size(); ++k) {
    // The encoder before went on in a set of its own: this piece is encoded
    // again from where that one stopped.
    if (k > 0 && !encoders[k - 1]->InInitialState()) {
      encoders[k] = std::move(encoders[k - 1]);
      EncodePiece(*encoders[k], piece_text(k), block.pieces[k]);
    }
    if (const auto& failed = block.pieces[k].failure) {
      return Unrepresentable(codec, text, begin + starts[k] + failed->index,
                             failed->code_point);
    }
  }
  encoder = std::move(encoders.back());
  return Status::Ok();
}

}  // namespace

Status SaveText(const std::filesystem::path& path, const Codec& codec,
                const TextBuffer& text) {
  FileWriter file(path);
  if (Status begun = file.Begin(); !begun.ok()) return begun;
  if (codec.as_is_check != nullptr && text.size() > SaveBlockUnits())
    return SaveAsIs(file, codec, text);

  std::unique_ptr<Encoder> encoder = codec.make_encoder();
  unsigned char edge[Encoder::kMaxPrefixBytes + Encoder::kMaxFinishBytes];
  if (Status put = file.Write(edge, encoder->Prefix(edge)); !put.ok())
    return put;

  const std::u16string_view whole(text.data(), text.size());
  WorkerPool pool;
  BlockWriter writer(file, text.size() > SaveBlockUnits());
  for (std::size_t begin = 0; begin < text.size();) {
    const std::size_t end = BlockEnd(whole, begin);
    if (Status encoded = EncodeBlock(codec, whole, begin, end, pool, encoder,
                                     writer.Filling());
        !encoded.ok())
      return encoded;
    if (Status sent = writer.Send(); !sent.ok()) return sent;
    begin = end;
  }
  if (Status written = writer.Wait(); !written.ok()) return written;
  if (Status put = file.Write(edge, encoder->Finish(edge)); !put.ok())
    return put;
  return file.Commit();
}

}  // namespace textstream::detail
