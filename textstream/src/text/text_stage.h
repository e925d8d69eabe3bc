// The text stage of a conversion, between decoding and encoding: the
// changes a conversion's options ask for (MIME encoded words and numeric
// references read, then normalization, then kana and width), applied a segment
// at a time as the text passes. A segment runs from one place where nothing
// before can join what follows (a stable boundary) to the next; text between
// such places that no change touches passes through as it is, checked at the
// cost of one table look-up a unit. What a segment cut by the end of a chunk or
// a block holds goes on in the next one, so the result never depends on where
// the text was cut.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "codecs/codec.h"
#include "text/code_points.h"
#include "text/encoded_word_writer.h"
#include "text/kana_width.h"
#include "text/normalization.h"

namespace textstream::detail {

struct TextChanges {
  bool encoded_words = false;
  // Each line's non-ASCII text written as encoded words of this charset.
  const Codec* words_for = nullptr;
  bool numeric_references = false;
  std::optional<NormalForm> normalization;
  KanaWidthChanges kana_width;

  bool any() const {
    return encoded_words || numeric_references || normalization ||
           kana_width.any() || words_for != nullptr;
  }
};

// Where a changed segment, or a run that passed as it came after one,
// starts in the output given for a stretch of input and in that input.
struct StageMark {
  std::uint32_t output;
  std::uint32_t input;
  bool changed;
};

// Where the stage's text goes: a text as it came, or the output that stands
// for a stretch of input, whose places are those of the input: `marks`
// (the first at 0) say where each part starts in both, and a character of a
// changed segment is placed where the segment starts.
class StageSink {
 public:
  virtual bool Same(std::u16string_view text) = 0;
  virtual bool Changed(std::u16string_view input, std::u16string_view output,
                       std::span<const StageMark> marks) = 0;
  // A segment longer than the stage holds: the conversion fails where it
  // starts.
  virtual void TooLong() = 0;
  // Encoded words that were left as they stood (malformed, or in a charset
  // not read).
  virtual void WordsLeft(std::size_t count) = 0;

 protected:
  ~StageSink() = default;
};

// The longest segment, in UTF-16 units: far past any text's combining
// sequence (Unicode's stream-safe text takes at most 31 characters), and a
// folded header's run of encoded words.
inline constexpr std::size_t kMaxSegmentUnits = 4096;

// What every piece's stage of one conversion shares: the changes and which
// characters they leave alone.
class StagePlan {
 public:
  explicit StagePlan(const TextChanges& changes);

  const TextChanges& changes() const { return changes_; }
  // Whether `c` passes unchanged and text may be cut right before it.
  bool IsInert(char32_t c) const {
    if (c < 0x10000) return IsInertUnit(static_cast<char16_t>(c));
    return !changes_.normalization || IsStableIn(*changes_.normalization, c);
  }
  // Whether a piece may start at `c`: it is inert, and no reference can be
  // open before it.
  bool MayCutBefore(char32_t c) const;
  // Whether `c` goes on the segment `before`.
  bool Continues(std::u16string_view before, char32_t c) const;
  // Whether a character may join the one before it, which is then held
  // back until the next is seen.
  bool joins_backward() const { return joins_backward_; }
  // The first unit at or after `from` that is not inert, or text.size().
  std::size_t InertUntil(std::u16string_view text, std::size_t from) const;
  // Whether every character of `text` passes as it is and none joins the
  // one before it, when halfwidth katakana becoming fullwidth is the only
  // change: text without them takes the stage's cost of one vector test.
  bool PassesWhole(std::u16string_view text) const;
  // What the segment of `first` and the mark `second` becomes, when it is
  // one unit and normalization is the only change; else 0.
  char16_t ComposedUnit(char16_t first, char16_t second) const;

 private:
  void FindInertRuns();
  // Whether the BMP character or pair's half `unit` is inert; a pair's first
  // half never is, as what it is depends on the second.
  bool IsInertUnit(char16_t unit) const {
    return (inert_[unit >> 6] >> (unit & 63)) & 1;
  }
  std::size_t SkipInertLanes(std::u16string_view text, std::size_t at) const;

  TextChanges changes_;
  std::vector<std::uint64_t> inert_;  // a bit per BMP code point
  char16_t inert_below_ = 0xFFFF;     // every unit below it is inert
  struct Run {
    std::uint16_t start = 0;
    std::uint16_t span = 0;  // its last unit less its first
  };
  // The widest stretch above inert_below_ made of three runs of inert units
  // and the two gaps between them (Japanese text's punctuation, kana and
  // kanji, with the voiced sound marks between them under NFC).
  Run window_;
  Run gaps_[2];
  // A kana and a voiced or semi-voiced sound mark composed, by the kana.
  static constexpr char16_t kKanaFirst = 0x3040;
  char16_t voiced_[2][0xC0] = {};
  bool joins_backward_;
  bool only_normalization_;
  bool only_fullwidth_kana_;
  // Every unit not inert, bar a pair's first half, lies in this range.
  Run changing_{0, 0xFFFF};
};

// One piece's stage, made on the caller's thread: Feed and Flush allocate
// nothing.
class TextStage {
 public:
  explicit TextStage(const StagePlan& plan);

  // Passes `text` on to `sink`, holding back a segment its end may have
  // cut; false when the sink fails or a segment is too long.
  bool Feed(std::u16string_view text, StageSink& sink);
  // Passes on what is held: the text that follows starts at a stable
  // boundary.
  bool Flush(StageSink& sink);
  // Forgets what is held, for a piece started anew.
  void Reset() { pending_.clear(); }

 private:
  bool Close(StageSink& sink);
  bool FeedWhole(std::u16string_view text, StageSink& sink);
  void Change();
  // The output is gathered in a batch, so that the sink, and the encoder
  // behind it, are called once for many short segments and runs.
  bool AddSame(std::u16string_view text, StageSink& sink);
  bool AddChanged(std::u16string_view input, StageSink& sink);
  bool AddToBatch(std::u16string_view input, std::u16string_view output,
                  bool changed, StageSink& sink);
  bool SendBatch(StageSink& sink);

  const StagePlan& plan_;
  std::u16string pending_;  // the open segment, as it came
  // Where the open segment starts in the text being fed; null when it
  // began in an earlier one.
  const char16_t* pending_start_ = nullptr;
  CodePoints first_;
  CodePoints second_;
  CodePoints* changed_ = &first_;
  std::u16string output_;       // of the segment closed last
  std::size_t words_left_ = 0;  // by the segment closed last
  std::optional<EncodedWordWriter> word_writer_;
  std::vector<char16_t> batch_;  // the output of the batch
  std::size_t batch_size_ = 0;
  std::vector<StageMark> marks_;
  std::size_t mark_count_ = 0;
  const char16_t* batch_start_ = nullptr;  // its input, in the text fed
  std::size_t batch_input_ = 0;
};

}  // namespace textstream::detail
