// How likely a text is to be Japanese text, as a cost in bits: the sum over
// its characters of -log2 of the character's probability under a plain
// model of Japanese writing (kana, the common kanji, ASCII, punctuation),
// where the characters a misread charset produces (rare kanji, halfwidth
// katakana, controls, Hangul) cost many bits. Two readings of the same bytes
// compare by their costs: the difference is the log of the odds between them.
#pragma once

#include <cstdint>
#include <string_view>

namespace textconv {

class JapaneseLikelihood {
 public:
  void Add(std::u16string_view text);
  double bits() const { return bits_; }
  std::uint64_t characters() const { return characters_; }
  double BitsPerCharacter() const;

 private:
  double bits_ = 0;
  std::uint64_t characters_ = 0;
};

}  // namespace textconv
