// Where a character stands in a text, as failure messages name it: lines
// from 1, each after a U+000A; columns from 1, in characters (a surrogate
// pair is one). Counted a chunk at a time as text passes, so a place deep in
// a stream is known without going back over what came before.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/unicode.h"

namespace textstream::detail {

class TextPosition {
 public:
  std::uint64_t line() const { return line_; }
  std::uint64_t column() const { return column_; }

  // Moves past `text`.
  void Advance(std::u16string_view text) {
    const std::size_t newlines = Newlines(text);
    if (newlines == 0) {
      column_ += Characters(text);
      return;
    }
    line_ += newlines;
    column_ = 1 + Characters(text.substr(text.rfind(u'\n') + 1));
  }

  // Moves past a text whose own position, counted from its start, is
  // `after`.
  void Advance(const TextPosition& after) {
    if (after.line_ > 1) {
      line_ += after.line_ - 1;
      column_ = after.column_;
    } else {
      column_ += after.column_ - 1;
    }
  }

 private:
  // Every unit of a text is counted, so the counts are kept in 16 bits a
  // block at a time, which the compiler keeps eight or more to a vector.
  static constexpr std::size_t kCountBlock = 0x8000;

  static std::size_t Newlines(std::u16string_view text) {
    std::size_t total = 0;
    for (std::size_t at = 0; at < text.size(); at += kCountBlock) {
      std::uint16_t count = 0;
      for (const char16_t unit : text.substr(at, kCountBlock))
        count += unit == u'\n';
      total += count;
    }
    return total;
  }

  // The second half of a pair adds no column.
  static std::size_t Characters(std::u16string_view text) {
    std::size_t seconds = 0;
    for (std::size_t at = 1; at < text.size(); at += kCountBlock) {
      const std::size_t end = std::min(text.size(), at + kCountBlock);
      std::uint16_t count = 0;
      for (std::size_t i = at; i < end; ++i)
        // Both tests always, without a branch, so the loop stays in lanes.
        count += static_cast<std::uint16_t>(IsLowSurrogate(text[i])) &
                 static_cast<std::uint16_t>(IsHighSurrogate(text[i - 1]));
      seconds += count;
    }
    return text.size() - seconds;
  }

  std::uint64_t line_ = 1;
  std::uint64_t column_ = 1;
};

}  // namespace textstream::detail
