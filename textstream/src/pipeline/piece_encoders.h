// The encoders of one block's pieces, which are encoded side by side, and
// the one that goes on from block to block. A stateful encoder (ISO-2022-JP)
// may end a piece in a set other than its first: the next piece, encoded by
// a new encoder, is then encoded again by the one before, so the bytes are
// those of one encoder over the whole text.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "codecs/codec.h"

namespace textstream::detail {

class PieceEncoders {
 public:
  // `joins_sound_marks`: every encoder joins halfwidth katakana with their
  // sound marks (Encoder::JoinSoundMarks).
  explicit PieceEncoders(const Codec& target, bool joins_sound_marks = false)
      : target_(target),
        joins_sound_marks_(joins_sound_marks),
        carried_(Make()) {}

  // The encoder that goes on from block to block, between Keep and Deal:
  // what it writes before the text and after it.
  Encoder& carried() { return *carried_; }

  // One encoder per piece of a block: the first goes on from the block
  // before, every other one is new. On the caller's thread, as the workers
  // never allocate.
  void Deal(std::size_t count) {
    if (pieces_.size() < count) pieces_.resize(count);
    pieces_[0] = std::move(carried_);
    for (std::size_t k = 1; k < count; ++k) pieces_[k] = Make();
  }

  Encoder& operator[](std::size_t k) { return *pieces_[k]; }

  // Whether piece `k` must be encoded again because the encoder before it
  // went on in a set of its own; that encoder is then handed on to it.
  bool HandOn(std::size_t k) {
    if (k == 0 || pieces_[k - 1]->InInitialState()) return false;
    pieces_[k] = std::move(pieces_[k - 1]);
    return true;
  }

  // A new encoder for piece `k`, redone for a reason of the input's own.
  void Renew(std::size_t k) { pieces_[k] = Make(); }

  // The encoder of the block's last piece goes on to the next block.
  void Keep(std::size_t count) { carried_ = std::move(pieces_[count - 1]); }

 private:
  std::unique_ptr<Encoder> Make() const {
    std::unique_ptr<Encoder> encoder = target_.make_encoder();
    if (joins_sound_marks_) encoder->JoinSoundMarks();
    return encoder;
  }

  const Codec& target_;
  const bool joins_sound_marks_;
  std::unique_ptr<Encoder> carried_;
  std::vector<std::unique_ptr<Encoder>> pieces_;
};

}  // namespace textstream::detail
