/*
 * Encodes a loaded text block by block: Next picks a block's end, has its pieces encoded in
 * parallel, then goes through them in order on the calling thread. Encoder state carries over
 * between blocks, so they must be taken in sequence. begin_ moves on only when a block succeeds.
 */
#include "pipeline/text_blocks.h"

#include <algorithm>
#include <vector>

#include "common/messages.h"
#include "pipeline/pieces.h"

namespace textstream::detail {
namespace {

void EncodePiece(Encoder& encoder, std::u16string_view piece,
                 EncodedPiece& out) {
  out.size = 0;
  out.failure.reset();
  AppendEncoded(encoder, piece, 0, out);
}

}  // namespace

std::size_t SaveBlockUnits() { return WorkerCount() * kMinPieceUnits; }

// Where the block that starts at `begin_` ends: never between the halves of
// a pair, which no encoder is given apart.
std::size_t TextBlocks::BlockEnd() const {
  std::size_t end = std::min(text_.size(), begin_ + SaveBlockUnits());
  // A high half that ends the whole text stays in: stepping back there would keep begin_ short of
  // the end, and `last` would never be set.
  if (end < text_.size() && text_[end - 1] >= 0xD800 &&
      text_[end - 1] <= 0xDBFF)
    --end;
  return end;
}

// Encodes text[begin_, end) into `block`, its pieces side by side.
Status TextBlocks::EncodeBlock(std::size_t end, EncodedBlock& block) {
  const std::vector<std::size_t> starts =
      TextCuts(target_, text_.substr(begin_, end - begin_));
  auto piece_text = [&](std::size_t k) {
    // `starts` counts from begin_, while `end` counts from the start of the text.
    const std::size_t piece_end =
        k + 1 < starts.size() ? begin_ + starts[k + 1] : end;
    return text_.substr(begin_ + starts[k], piece_end - (begin_ + starts[k]));
  };
  encoders_.Deal(starts.size());
  block.count = starts.size();
  pool_.Run(starts.size(), [&](std::size_t k) {
    EncodePiece(encoders_[k], piece_text(k), block.pieces[k]);
  });

  // Going in order makes the earliest failure the one reported; a piece encoded again replaces its
  // first result before that check.
  for (std::size_t k = 0; k < starts.size(); ++k) {
    if (encoders_.HandOn(k))
      EncodePiece(encoders_[k], piece_text(k), block.pieces[k]);
    if (const auto& failed = block.pieces[k].failure) {
      return Unrepresentable(text_, begin_ + starts[k] + failed->index,
                             failed->code_point, target_.name);
    }
  }
  encoders_.Keep(starts.size());
  return Status::Ok();
}

Status TextBlocks::Next(EncodedBlock& out, bool& last) {
  const std::size_t end = BlockEnd();
  if (Status encoded = EncodeBlock(end, out); !encoded.ok()) return encoded;
  begin_ = end;
  // An empty text gives one empty block, already the last.
  last = begin_ == text_.size();
  return Status::Ok();
}

}  // namespace textstream::detail
