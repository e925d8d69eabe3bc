// Writing the text of one piece of a conversion into its encoded bytes by
// the conversion's rules: line ends as asked, and a character the target
// lacks (or a malformed sequence the decoder met) failed, skipped or
// replaced. Every place is counted in the input as it passes, so what was
// lost is named as the strict failure would name it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "codecs/codec.h"
#include "common/text_position.h"
#include "pipeline/block_writer.h"
#include "text/text_stage.h"
#include "textstream/conversion.h"

namespace textstream::detail {

struct ConversionRules {
  LineEnds line_ends = LineEnds::kKeep;
  Unmappable unmappable = Unmappable::kFail;
  Malformed malformed = Malformed::kFail;
  // For a character the target lacks and for a malformed sequence alike.
  std::u16string replacement;
  // Halfwidth katakana the target writes fullwidth are joined with their
  // sound marks, as nkf writes them (a conversion's, not a stream's save).
  bool joins_sound_marks = false;
};

// What one piece lost, placed from the piece's start.
struct PieceLosses {
  struct First {
    bool malformed = false;
    char32_t code_point = 0;
    TextPosition position;
    std::size_t byte_offset = 0;
  };
  std::uint64_t unmappable = 0;
  std::uint64_t unmappable_replaced = 0;  // of those, with no look-alike
  std::uint64_t malformed = 0;
  std::uint64_t words_left = 0;  // encoded words left as they stood
  std::optional<First> first;
};

class PieceWriter final : public StageSink {
 public:
  // `end` counts the input's text from the piece's start; `after_cr` says
  // whether the text before the piece ended in a CR.
  PieceWriter(const ConversionRules& rules, Encoder& encoder, EncodedPiece& out,
              TextPosition& end, PieceLosses& losses, bool after_cr)
      : rules_(rules),
        encoder_(encoder),
        out_(out),
        end_(end),
        losses_(losses),
        after_cr_(after_cr) {}

  // Encodes the next chunk of the piece's text. False when a character the
  // target lacks fails the conversion; `out.failure` names it, and `end` is
  // its place.
  bool Chunk(std::u16string_view text);
  // The text stage's: text as it came, and output that stands for a
  // stretch of input, placed in the input as `marks` say.
  bool Same(std::u16string_view text) override { return Chunk(text); }
  bool Changed(std::u16string_view input, std::u16string_view output,
               std::span<const StageMark> marks) override;
  void TooLong() override { out_.sequence_too_long = true; }
  void WordsLeft(std::size_t count) override { losses_.words_left += count; }
  // A malformed sequence at `byte_offset` in the piece, skipped or replaced.
  void Malformed(std::size_t byte_offset);

  bool after_cr() const { return after_cr_; }

 private:
  bool Text(std::u16string_view text);
  void Put(std::u16string_view text) { AppendEncoded(encoder_, text, 0, out_); }
  void Lose(bool malformed, char32_t code_point, std::size_t byte_offset,
            const TextPosition& place);
  // Where the character at `at` in the text being written stands in the
  // input.
  TextPosition PlaceOf(const char16_t* at) const;
  void Replace(char32_t code_point);

  const ConversionRules& rules_;
  Encoder& encoder_;
  EncodedPiece& out_;
  TextPosition& end_;
  PieceLosses& losses_;
  bool after_cr_;
  // The stretch of input that the text being written stands for, while
  // Changed writes it.
  struct Stretch {
    std::u16string_view input;
    std::u16string_view output;
    std::span<const StageMark> marks;
    TextPosition start;
  };
  std::optional<Stretch> stretch_;
};

}  // namespace textstream::detail
