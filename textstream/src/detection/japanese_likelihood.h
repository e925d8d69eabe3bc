// How likely a text is to be Japanese text, as a cost in bits: -log2 of its
// probability under a plain model of Japanese writing. Characters fall into
// groups (ASCII, kana, kanji, symbols, the rest) that tend to come in runs,
// as words and markup do; within a group, ASCII letters are as frequent as in
// English, kana and the common kanji (JIS level 1) alike, and what a misread
// charset produces (rare kanji, halfwidth katakana, controls, Hangul) costs
// many bits. Two readings of the same bytes compare by their costs: the
// difference is the log of the odds between them.
#pragma once

#include <cstdint>
#include <string_view>

namespace textstream::detail {

class JapaneseLikelihood {
 public:
  void Add(std::u16string_view text);
  double bits() const { return bits_; }
  std::uint64_t characters() const { return characters_; }
  double BitsPerCharacter() const;
  // Goes on after ASCII that was not scored: every reading compared read it
  // alike.
  void FollowAscii();

 private:
  double bits_ = 0;
  std::uint64_t characters_ = 0;
  int previous_group_ = -1;  // none yet
};

}  // namespace textstream::detail
