#include "pipeline/transcoder.h"

#include <algorithm>
#include <string_view>

#include "common/messages.h"
#include "common/unicode.h"
#include "pipeline/block_source.h"
#include "pipeline/pieces.h"

namespace textstream::detail {

BlockTranscoder::BlockTranscoder(const std::filesystem::path& source_name,
                                 const Codec& source, const Codec& target,
                                 const ConversionRules& rules,
                                 const TextChanges& changes)
    : source_name_(source_name),
      source_(source),
      target_(target),
      rules_(rules),
      encoders_(target, rules.joins_sound_marks),
      chunks_(kMaxWorkers),
      runs_(kMaxWorkers) {
  if (changes.any()) stages_.emplace(changes, WorkerCount());
}

BlockTranscoder::PieceStages::PieceStages(const TextChanges& changes,
                                          std::size_t pieces)
    : plan_(std::make_unique<StagePlan>(changes)), dealt_(pieces) {
  for (std::size_t k = 0; k <= pieces; ++k)
    stages_.push_back(std::make_unique<TextStage>(*plan_));
}

void BlockTranscoder::PieceStages::Deal(std::size_t count) {
  dealt_[0] = carried_;
  std::size_t next = 0;
  for (std::size_t k = 1; k < count; ++k) {
    if (next == carried_) ++next;
    dealt_[k] = next++;
    stages_[dealt_[k]]->Reset();
  }
}

// With a text stage, a piece starts only where its first character begins
// at a stable boundary, so that what the piece before holds at its end is
// whole (pieces.h cuts by the charset's rules first).
std::vector<std::size_t> BlockTranscoder::Cuts(const unsigned char* bytes,
                                               std::size_t size) const {
  // A block holds a piece for each worker (block_source.h): one piece of
  // the least a load cuts would leave every other worker idle.
  if (!stages_) return ByteCuts(source_, bytes, size, kPieceBytes);
  return ByteCuts(source_, bytes, size, kPieceBytes, [&](std::size_t at) {
    constexpr std::size_t kProbe = 16;
    char16_t text[kProbe];
    DecodeState state{.at_start = false};
    const DecodeResult decoded =
        source_.decode(bytes + at, std::min(kProbe, size - at), text, state);
    if (decoded.units == 0) return false;
    const char32_t c = CodePointAt(text, text + decoded.units);
    return stages_->plan().MayCutBefore(c);
  });
}

// Decodes the piece a chunk at a time into its writer, which encodes each
// chunk while it is in the cache. A malformed sequence that the rules let
// pass is taken as the Encoding Standard's decoder takes it, and decoding
// goes on after it.
void BlockTranscoder::TranscodePiece(const unsigned char* bytes,
                                     std::size_t size, const PieceStart& from,
                                     Encoder& encoder, TextStage* stage,
                                     TextBuffer& chunk, EncodedPiece& out,
                                     PieceRun& run) const {
  out.size = 0;
  out.failure.reset();
  out.sequence_too_long = false;
  run = PieceRun();
  run.state = from.state;
  PieceWriter writer(rules_, encoder, out, run.end, run.losses, from.after_cr);
  auto take = [&](const char16_t* text, std::size_t count) {
    const std::u16string_view chunk(text, count);
    return stage != nullptr ? stage->Feed(chunk, writer) : writer.Chunk(chunk);
  };
  // What the stage holds comes before a malformed sequence, and before the
  // piece that follows, unless the next block goes on with it.
  auto flush = [&] {
    return stage == nullptr ||
           (!out.failure && !out.sequence_too_long && stage->Flush(writer));
  };
  for (std::size_t at = 0;;) {
    run.decoded = DecodeInChunks(source_.decode, bytes + at, size - at,
                                 run.state, chunk, take);
    if (!run.decoded.error_offset) {
      if (!from.may_be_cut_short) flush();
      break;
    }
    const std::size_t error = at + *run.decoded.error_offset;
    run.decoded.error_offset = error;
    const bool cut_short =
        from.may_be_cut_short && size - error < kMaxSequenceBytes;
    if (cut_short || !flush() || rules_.malformed == Malformed::kFail) break;
    writer.Malformed(error);
    at = error + source_.error_length(bytes + error, size - error, run.state);
    run.state.at_start = false;
  }
  run.after_cr = writer.after_cr();
}

Status BlockTranscoder::Unrepresentable(const TextPosition& at,
                                        const EncodedPiece& piece) {
  if (piece.sequence_too_long) {
    FailurePlace place;
    place.side = FailedSide::kWriting;
    place.line = at.line();
    place.column = at.column();
    return Status::Failure(StatusCode::kUnrepresentable,
                           SegmentTooLongMessage(at, kMaxSegmentUnits),
                           std::move(place));
  }
  failed_code_point_ = piece.failure->code_point;
  return detail::Unrepresentable(at, piece.failure->code_point, target_.name);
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
  return MalformedInput(source_name_, source_.name, at, available,
                        offset_ + block_offset);
}

void BlockTranscoder::AddLosses(const PieceLosses& piece,
                                const TextPosition& start,
                                std::uint64_t byte_offset) {
  losses_.unmappable += piece.unmappable;
  losses_.unmappable_replaced += piece.unmappable_replaced;
  losses_.malformed += piece.malformed;
  losses_.words_left += piece.words_left;
  if (losses_.first || !piece.first) return;
  TextPosition at = start;
  at.Advance(piece.first->position);
  losses_.first =
      FirstLoss{.malformed = piece.first->malformed,
                .code_point = piece.first->code_point,
                .line = at.line(),
                .column = at.column(),
                .byte_offset = byte_offset + piece.first->byte_offset};
}

Status BlockTranscoder::Transcode(const unsigned char* bytes, std::size_t size,
                                  bool last, EncodedBlock& out,
                                  std::size_t& used) {
  const std::vector<std::size_t> starts = Cuts(bytes, size);
  const std::size_t count = starts.size();
  auto piece_size = [&](std::size_t k) {
    return (k + 1 < count ? starts[k + 1] : size) - starts[k];
  };
  encoders_.Deal(count);
  if (stages_) stages_->Deal(count);
  out.count = count;
  for (std::size_t k = 0; k < count; ++k) MakeRoom(chunks_[k], out.pieces[k]);
  auto transcode = [&](std::size_t k, const PieceStart& from) {
    TextStage* stage = stages_ ? &(*stages_)[k] : nullptr;
    if (stage != nullptr && k > 0) stage->Reset();
    TranscodePiece(bytes + starts[k], piece_size(k), from, encoders_[k], stage,
                   chunks_[k], out.pieces[k], runs_[k]);
  };
  pool_.Run(count, [&](std::size_t k) {
    transcode(
        k, PieceStart{.state = k == 0 ? state_ : DecodeState{.at_start = false},
                      .after_cr = k == 0 && after_cr_,
                      .may_be_cut_short = k + 1 == count && !last});
  });

  // The pieces in order, as one pass would meet them: the first failure in
  // the input is the one reported.
  used = size;
  TextPosition position = position_;
  const bool lossy = rules_.malformed != Malformed::kFail;
  const bool converts_line_ends = rules_.line_ends != LineEnds::kKeep;
  for (std::size_t k = 0; k < count; ++k) {
    if (k > 0) {
      const PieceRun& before = runs_[k - 1];
      const bool follows = source_.cut.may_follow(before.state);
      if (!follows && !lossy)
        return Malformed(bytes + starts[k], size - starts[k], starts[k]);
      // The piece before went on in a state of its own (an encoder's set,
      // a decoder's state past an error, a CR): this piece is transcoded
      // again from where that one stopped.
      const bool stateful_encoder = encoders_.HandOn(k);
      if (!follows || stateful_encoder ||
          (converts_line_ends && before.after_cr)) {
        if (!stateful_encoder) encoders_.Renew(k);
        transcode(k,
                  PieceStart{.state = follows ? DecodeState{.at_start = false}
                                              : before.state,
                             .after_cr = before.after_cr,
                             .may_be_cut_short = k + 1 == count && !last});
      }
    }
    const PieceRun& run = runs_[k];
    AddLosses(run.losses, position, offset_ + starts[k]);
    position.Advance(run.end);
    if (out.pieces[k].failure || out.pieces[k].sequence_too_long)
      return Unrepresentable(position, out.pieces[k]);
    if (const auto& error = run.decoded.error_offset) {
      const std::size_t at = starts[k] + *error;
      const bool maybe_cut_short =
          k + 1 == count && !last && size - at < kMaxSequenceBytes;
      if (!maybe_cut_short) return Malformed(bytes + at, size - at, at);
      used = at;
    }
  }
  state_ = runs_[count - 1].state;
  after_cr_ = runs_[count - 1].after_cr;
  encoders_.Keep(count);
  if (stages_) stages_->Keep(count);
  offset_ += used;
  position_ = position;
  return Status::Ok();
}

}  // namespace textstream::detail
