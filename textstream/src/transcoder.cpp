#include "transcoder.h"

#include <string_view>

#include "messages.h"
#include "pieces.h"

namespace textstream::detail {

BlockTranscoder::BlockTranscoder(const std::filesystem::path& source_name,
                                 const Codec& source, const Codec& target)
    : source_name_(source_name),
      source_(source),
      target_(target),
      encoder_(target.make_encoder()),
      encoders_(WorkerCount()),
      chunks_(WorkerCount()),
      runs_(WorkerCount()) {}

void BlockTranscoder::TranscodePiece(const unsigned char* bytes,
                                     std::size_t size, DecodeState from,
                                     Encoder& encoder, TextBuffer& chunk,
                                     EncodedPiece& out, PieceRun& run) const {
  out.size = 0;
  out.failure.reset();
  run.state = from;
  run.end = TextPosition();
  std::size_t units = 0;
  run.decoded = DecodeThrough(
      source_.decode, bytes, size, run.state, chunk,
      [&](const char16_t* text, std::size_t count) {
        const std::u16string_view chunk_text(text, count);
        const bool encoded = AppendEncoded(encoder, chunk_text, units, out);
        // Counted while the chunk is in the cache; up to the character that
        // failed, whose place the message gives.
        run.end.Advance(encoded
                            ? chunk_text
                            : chunk_text.substr(0, out.failure->index - units));
        units += count;
        return encoded;
      });
}

// On the caller's thread, so that the workers never allocate from the heap:
// a thread's first small allocation gives it a heap of its own, which takes
// 64 MiB of the address space a limit (ulimit -v) allows. A piece that
// outgrows its room later gets a mapping of its own (buffer.h), not a heap.
void BlockTranscoder::MakeRoom(TextBuffer& chunk, EncodedPiece& piece) {
  if (chunk.size() < kChunkBytes) chunk.resize(kChunkBytes);
  if (piece.bytes.size() < kHugePage) piece.bytes.resize(kHugePage);
}

Status BlockTranscoder::Malformed(const unsigned char* at,
                                  std::size_t available,
                                  std::size_t block_offset) const {
  return Status::Failure(
      StatusCode::kMalformedInput,
      MalformedInputMessage(source_name_, source_.name, at, available,
                            offset_ + block_offset));
}

Status BlockTranscoder::Transcode(const unsigned char* bytes, std::size_t size,
                                  bool last, EncodedBlock& out,
                                  std::size_t& used) {
  const std::vector<std::size_t> starts = ByteCuts(source_, bytes, size);
  auto piece_size = [&](std::size_t k) {
    return (k + 1 < starts.size() ? starts[k + 1] : size) - starts[k];
  };
  encoders_[0] = std::move(encoder_);
  for (std::size_t k = 1; k < starts.size(); ++k)
    encoders_[k] = target_.make_encoder();
  out.count = starts.size();
  for (std::size_t k = 0; k < starts.size(); ++k)
    MakeRoom(chunks_[k], out.pieces[k]);
  auto transcode = [&](std::size_t k) {
    const DecodeState from = k == 0 ? state_ : DecodeState{.at_start = false};
    TranscodePiece(bytes + starts[k], piece_size(k), from, *encoders_[k],
                   chunks_[k], out.pieces[k], runs_[k]);
  };
  pool_.Run(starts.size(), transcode);

  // The pieces in order, as one pass would meet them: the first failure in
  // the input is the one reported.
  used = size;
  TextPosition position = position_;
  for (std::size_t k = 0; k < starts.size(); ++k) {
    if (k > 0 && !source_.cut.may_follow(runs_[k - 1].state))
      return Malformed(bytes + starts[k], size - starts[k], starts[k]);
    // The encoder before went on in a set of its own: this piece is encoded
    // again from where that one stopped.
    if (k > 0 && !encoders_[k - 1]->InInitialState()) {
      encoders_[k] = std::move(encoders_[k - 1]);
      transcode(k);
    }
    position.Advance(runs_[k].end);
    if (const auto& failed = out.pieces[k].failure) {
      return Status::Failure(
          StatusCode::kUnrepresentable,
          UnrepresentableMessage(position, failed->code_point, target_.name));
    }
    if (const auto& error = runs_[k].decoded.error_offset) {
      const std::size_t at = starts[k] + *error;
      const bool maybe_cut_short =
          k + 1 == starts.size() && !last && size - at < kMaxSequenceBytes;
      if (!maybe_cut_short) return Malformed(bytes + at, size - at, at);
      used = at;
    }
  }
  state_ = runs_[starts.size() - 1].state;
  encoder_ = std::move(encoders_[starts.size() - 1]);
  offset_ += used;
  position_ = position;
  return Status::Ok();
}

}  // namespace textstream::detail
