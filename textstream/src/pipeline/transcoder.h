// Transcoding a stream of bytes from one charset into another a block at a
// time: each block is cut where its charset allows (pieces.h), the pieces
// are decoded a chunk at a time (chunked_decode.h) and every chunk encoded
// at once on the workers, so each byte is decoded once and its text is in
// the cache for the moment between. What one pass carries from block to
// block (the decoder's state, the encoder, the place in the input and in the
// text) goes on from one call to the next, so the output and the first error
// are those of one pass over the whole, wherever the blocks and pieces end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "codecs/codec.h"
#include "common/buffer.h"
#include "common/text_position.h"
#include "pipeline/block_writer.h"
#include "pipeline/chunked_decode.h"
#include "pipeline/parallel.h"
#include "pipeline/piece_encoders.h"
#include "pipeline/piece_writer.h"
#include "text/text_stage.h"
#include "textstream/status.h"

namespace textstream::detail {

// What a conversion lost, placed in the whole input.
struct Losses {
  std::uint64_t unmappable = 0;
  std::uint64_t unmappable_replaced = 0;
  std::uint64_t malformed = 0;
  std::uint64_t words_left = 0;
  std::optional<FirstLoss> first;
};

class BlockTranscoder {
 public:
  // `source_name` names the input in messages. Strict unless `rules` say
  // otherwise; the text passes unchanged unless `changes` ask for some.
  BlockTranscoder(const std::filesystem::path& source_name, const Codec& source,
                  const Codec& target, const ConversionRules& rules = {},
                  const TextChanges& changes = {});

  // What the target writes before the text (a byte-order mark) and after it
  // (a held kana, a return to ASCII unless another text follows); `out`
  // holds Encoder::kMaxPrefixBytes or kMaxFinishBytes.
  std::size_t Prefix(unsigned char* out) {
    return encoders_.carried().Prefix(out);
  }
  std::size_t Finish(unsigned char* out) {
    return followed_ ? encoders_.carried().Release(out)
                     : encoders_.carried().Finish(out);
  }

  // For a text joined after another (ConversionTarget): the target's state
  // to go on from, false for one it has not; and whether another follows,
  // when Finish leaves the state as the text ends (EncoderState).
  bool GoOnFrom(std::uint32_t state) {
    return encoders_.carried().GoOnFrom(state);
  }
  void FollowedByMore() { followed_ = true; }
  std::uint32_t EncoderState() { return encoders_.carried().State(); }

  // Transcodes the block of `size` bytes at `bytes`, which follows those of
  // the calls before, into `out`. Unless `last`, a sequence that the block's
  // end may have cut short is left for the next block: `used` is where it
  // starts, else `size`. A malformed sequence fails with its offset in the
  // input, a character the target lacks with its line and column.
  Status Transcode(const unsigned char* bytes, std::size_t size, bool last,
                   EncodedBlock& out, std::size_t& used);

  const Losses& losses() const { return losses_; }
  // The character the target lacked, once that failed the conversion.
  std::optional<char32_t> failed_code_point() const {
    return failed_code_point_;
  }

 private:
  // How one piece went.
  struct PieceRun {
    DecodeState state;  // where its decoding stopped
    ChunkedDecodeResult decoded;
    TextPosition end;  // of what was encoded, counted from the piece's start
    PieceLosses losses;
    bool after_cr = false;  // its text ended in a CR
  };
  // Where a piece starts from.
  struct PieceStart {
    DecodeState state;
    bool after_cr = false;
    bool may_be_cut_short = false;  // the end of a block that is not last
  };
  // The text stages of a block's pieces: the first goes on from the block
  // before, every other starts empty, as pieces start at stable boundaries.
  class PieceStages {
   public:
    PieceStages(const TextChanges& changes, std::size_t pieces);
    const StagePlan& plan() const { return *plan_; }
    void Deal(std::size_t count);
    TextStage& operator[](std::size_t k) { return *stages_[dealt_[k]]; }
    void Keep(std::size_t count) { carried_ = dealt_[count - 1]; }

   private:
    std::unique_ptr<StagePlan> plan_;
    std::vector<std::unique_ptr<TextStage>> stages_;  // one more than pieces
    std::vector<std::size_t> dealt_;                  // piece -> stage
    std::size_t carried_ = 0;
  };

  void TranscodePiece(const unsigned char* bytes, std::size_t size,
                      const PieceStart& from, Encoder& encoder,
                      TextStage* stage, TextBuffer& chunk, EncodedPiece& out,
                      PieceRun& run) const;
  std::vector<std::size_t> Cuts(const unsigned char* bytes,
                                std::size_t size) const;
  Status Unrepresentable(const TextPosition& at, const EncodedPiece& piece);
  void AddLosses(const PieceLosses& piece, const TextPosition& start,
                 std::uint64_t byte_offset);
  static void MakeRoom(TextBuffer& chunk, EncodedPiece& piece);
  Status Malformed(const unsigned char* at, std::size_t available,
                   std::size_t block_offset) const;

  const std::filesystem::path& source_name_;
  const Codec& source_;
  const Codec& target_;
  const ConversionRules rules_;
  WorkerPool pool_;
  PieceEncoders encoders_;
  std::optional<PieceStages> stages_;  // when the text is changed
  std::vector<TextBuffer> chunks_;     // one per piece
  std::vector<PieceRun> runs_;         // one per piece
  DecodeState state_;                  // where the blocks before ended
  std::uint64_t offset_ = 0;           // of the block in the input
  TextPosition position_;              // of the block's text in the whole
  bool after_cr_ = false;  // the text before the block ended in a CR
  bool followed_ = false;  // another text is joined after this one
  Losses losses_;
  std::optional<char32_t> failed_code_point_;
};

}  // namespace textstream::detail
