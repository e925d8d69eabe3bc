// One charset's reading of the bytes detection decides from, held in memory:
// decoded a chunk at a time into a buffer that stays in the cache and scored
// as it goes, so that the readings of all the candidates advance side by
// side and one far behind can be left early.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "codecs/codec.h"
#include "common/buffer.h"
#include "detection/japanese_likelihood.h"
#include "detection/line_end_tally.h"
#include "detection/text_evidence.h"

namespace textstream::detail {

// Halfwidth katakana are one byte in Shift_JIS and 0x8E and one byte in
// EUC-JP, so a text of them alone reads as ordinary kanji in the other
// charset; the likelihood cannot be trusted to tell the two apart then.
// Only the kana of a reading as EUC-JP vouch for it: written Japanese is
// full of them, and the halfwidth ones of Shift_JIS seldom pair into them.
struct KanaCensus {
  std::uint64_t beyond_ascii = 0;
  std::uint64_t halfwidth_katakana = 0;
  std::uint64_t kana = 0;  // hiragana and katakana

  void Add(std::u16string_view text);
  bool OnlyHalfwidthKatakana() const {
    return halfwidth_katakana > 0 && halfwidth_katakana == beyond_ascii;
  }
  // Two or more, and at least a third of what is not ASCII.
  bool ManyKana() const { return kana >= 2 && kana * 3 >= beyond_ascii; }
};

class Reading {
 public:
  // Reads from `start`, where every reading compared has read only ASCII
  // alike before; `before` is the last of those bytes (0 for none). `whole`
  // says the bytes are all the input, so that a sequence their end cuts
  // short is malformed.
  Reading(const Codec& codec, std::size_t start, char before, bool whole);

  // Decodes and scores the bytes up to `limit`; a sequence `limit` cuts
  // short waits for the next call, and one the end of `bytes` cuts short
  // ends the reading as possible unless they are the whole input.
  void ScoreTo(std::string_view bytes, std::size_t limit, TextBuffer& chunk);
  // Checks the rest of the bytes and counts their line ends, unscored.
  void CheckRest(std::string_view bytes, TextBuffer& chunk);

  std::u16string_view charset() const { return codec_->name; }
  const Codec& codec() const { return *codec_; }
  bool failed() const { return failed_; }
  // The bytes are all the input.
  bool whole() const { return whole_; }
  bool done(std::string_view bytes) const {
    return failed_ || at_ == bytes.size();
  }
  std::size_t at() const { return at_; }
  // Units read, unscored ASCII before `start` not counted.
  std::uint64_t units() const { return units_; }
  const JapaneseLikelihood& likelihood() const { return likelihood_; }
  // The likelihood's cost, and what the end of the bytes cut short.
  double bits() const;
  const TextEvidence& evidence() const { return evidence_; }
  const KanaCensus& kana() const { return kana_; }
  LineEndTally& line_ends() { return line_ends_; }
  const LineEndTally& line_ends() const { return line_ends_; }

 private:
  void Score(std::u16string_view text);
  // At a malformed sequence at `offset` reached by decoding to `limit`.
  void Stop(std::string_view bytes, std::size_t offset, std::size_t limit);

  const Codec* codec_;
  std::size_t at_;
  DecodeState state_;
  bool failed_ = false;
  bool cut_short_ = false;
  bool whole_;
  std::uint64_t units_ = 0;
  JapaneseLikelihood likelihood_;
  TextEvidence evidence_;
  KanaCensus kana_;
  LineEndTally line_ends_;
};

// Whether the bytes `tail` (fewer than kMaxSequenceBytes, at the end of
// what is held) begin a sequence that more bytes would complete, decoding
// from `state`; else they cannot be the charset's text.
bool CutShort(const Codec& codec, std::string_view tail, DecodeState state);

}  // namespace textstream::detail
