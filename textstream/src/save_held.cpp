// A held text is saved a block of its bytes at a time: each block is cut
// where its own charset allows (pieces.h), and each piece is decoded a chunk
// at a time (decode_through.h) and every chunk encoded at once, so its text
// is in the cache for the moment between. The blocks are written
// (block_writer.h) while the next one is transcoded.
#include <algorithm>
#include <memory>
#include <stdexcept>
#include <vector>

#include "block_writer.h"
#include "decode_through.h"
#include "file_io.h"
#include "messages.h"
#include "parallel.h"
#include "pieces.h"
#include "save.h"

namespace textstream::detail {
namespace {

// A piece's bytes, their text and its encoding fit in a core's own cache.
constexpr std::size_t kPieceBytes = std::size_t{512} << 10;
std::size_t BlockBytes() { return WorkerCount() * kPieceBytes; }

// How a piece's decoding went.
struct PieceRun {
  DecodeState state;  // where it stopped
  ThroughResult decoded;
};

class HeldSaver {
 public:
  HeldSaver(const HeldText& held, const Codec& codec, AtomicFileWriter& file)
      : held_(held),
        source_(*held.codec),
        codec_(codec),
        file_(file),
        writer_(file, held.bytes.size() > BlockBytes()),
        encoder_(codec.make_encoder()),
        chunks_(WorkerCount()) {}

  Status Save();

 private:
  Status TranscodeBlock(std::size_t& begin);
  void TranscodePiece(const unsigned char* bytes, std::size_t size,
                      DecodeState state, Encoder& encoder, TextBuffer& chunk,
                      EncodedPiece& out, PieceRun& run) const;
  Status Unrepresentable(std::size_t index, char32_t code_point) const;

  const HeldText& held_;
  const Codec& source_;
  const Codec& codec_;
  AtomicFileWriter& file_;
  WorkerPool pool_;
  BlockWriter writer_;
  std::unique_ptr<Encoder> encoder_;  // goes on from block to block
  std::vector<TextBuffer> chunks_;    // one per piece of a block
  DecodeState state_;                 // where the last block's bytes ended
  std::size_t units_ = 0;             // of the blocks before
};

Status HeldSaver::Save() {
  unsigned char edge[Encoder::kMaxPrefixBytes + Encoder::kMaxFinishBytes];
  if (Status put = file_.Write(edge, encoder_->Prefix(edge)); !put.ok())
    return put;
  for (std::size_t begin = 0; begin < held_.bytes.size();) {
    if (Status done = TranscodeBlock(begin); !done.ok()) return done;
  }
  if (Status written = writer_.Wait(); !written.ok()) return written;
  if (Status put = file_.Write(edge, encoder_->Finish(edge)); !put.ok())
    return put;
  return file_.Commit();
}

void HeldSaver::TranscodePiece(const unsigned char* bytes, std::size_t size,
                               DecodeState state, Encoder& encoder,
                               TextBuffer& chunk, EncodedPiece& out,
                               PieceRun& run) const {
  out.size = 0;
  out.failure.reset();
  run.state = state;
  std::size_t units = 0;
  run.decoded = DecodeThrough(source_.decode, bytes, size, run.state, chunk,
                              [&](const char16_t* text, std::size_t count) {
                                const bool encoded = AppendEncoded(
                                    encoder, std::u16string_view(text, count),
                                    units, out);
                                units += count;
                                return encoded;
                              });
}

// Transcodes the block at `begin` and sends it to be written; `begin` moves
// past it, or to the start of a sequence the block's end cut short.
Status HeldSaver::TranscodeBlock(std::size_t& begin) {
  const unsigned char* const block = held_.bytes.data() + begin;
  const std::size_t size = std::min(held_.bytes.size() - begin, BlockBytes());
  const bool last = begin + size == held_.bytes.size();
  const std::vector<std::size_t> starts = ByteCuts(source_, block, size);
  auto piece_size = [&](std::size_t k) {
    return (k + 1 < starts.size() ? starts[k + 1] : size) - starts[k];
  };
  std::vector<std::unique_ptr<Encoder>> encoders(starts.size());
  encoders[0] = std::move(encoder_);
  for (std::size_t k = 1; k < starts.size(); ++k)
    encoders[k] = codec_.make_encoder();
  std::vector<PieceRun> runs(starts.size());
  EncodedBlock& out = writer_.Filling();
  out.count = starts.size();
  auto transcode = [&](std::size_t k) {
    const DecodeState from = k == 0 ? state_ : DecodeState{.at_start = false};
    TranscodePiece(block + starts[k], piece_size(k), from, *encoders[k],
                   chunks_[k], out.pieces[k], runs[k]);
  };
  pool_.Run(starts.size(), transcode);

  std::size_t used = size;
  for (std::size_t k = 0; k < starts.size(); ++k) {
    // The bytes were checked when loaded and are never changed, so every
    // cut is one a single pass would go through.
    if (k > 0 && !source_.cut.may_follow(runs[k - 1].state))
      throw std::logic_error("A loaded text no longer decodes.");
    // The encoder before went on in a set of its own: this piece is encoded
    // again from where that one stopped.
    if (k > 0 && !encoders[k - 1]->InInitialState()) {
      encoders[k] = std::move(encoders[k - 1]);
      transcode(k);
    }
    if (const auto& failed = out.pieces[k].failure)
      return Unrepresentable(units_ + failed->index, failed->code_point);
    if (const auto& error = runs[k].decoded.error_offset) {
      const std::size_t at = starts[k] + *error;
      if (k + 1 < starts.size() || last || size - at >= kMaxSequenceBytes)
        throw std::logic_error("A loaded text no longer decodes.");
      used = at;
    }
    units_ += runs[k].decoded.units;
  }
  state_ = runs.back().state;
  encoder_ = std::move(encoders.back());
  begin += used;
  return writer_.Send();
}

// Words the failure as for the text itself, which is decoded whole for it.
Status HeldSaver::Unrepresentable(std::size_t index,
                                  char32_t code_point) const {
  const TextBuffer text = DecodeHeld(held_);
  return Status::Failure(
      StatusCode::kUnrepresentable,
      UnrepresentableMessage(std::u16string_view(text.data(), text.size()),
                             index, code_point, codec_.name));
}

}  // namespace

Status SaveHeld(const std::filesystem::path& path, const Codec& codec,
                const HeldText& held) {
  AtomicFileWriter file(path);
  if (Status begun = file.Begin(); !begun.ok()) return begun;
  return HeldSaver(held, codec, file).Save();
}

}  // namespace textstream::detail
