// Where a character stands in a text, as failure messages name it: lines
// from 1, each after a line end (a CR, an LF, or a CR LF as one, as line
// ends are converted and detected); columns from 1, in characters (a
// surrogate pair is one). Counted a chunk at a time as text passes, so a
// place deep in a stream is known without going back over what came before;
// a CR LF may be cut between two chunks, or two pieces counted apart.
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
    if (text.empty()) return;
    if (AtStart()) starts_with_lf_ = text.front() == u'\n';
    const std::size_t ends = LineEnds(text, after_cr_);
    line_ += ends;
    if (ends > 0) {
      column_ = 1 + Characters(text.substr(text.find_last_of(u"\r\n") + 1));
    } else if (text.front() == u'\n') {  // the LF of a CR LF
      column_ = 1 + Characters(text.substr(1));
    } else {
      column_ += Characters(text);
    }
    after_cr_ = text.back() == u'\r';
  }

  // Moves past a text whose own position, counted from its start, is
  // `after`. Counted alone, an LF it starts with was a line end of its own;
  // after a CR here, it ends that CR's line instead.
  void Advance(const TextPosition& after) {
    if (after.AtStart()) return;
    std::uint64_t lines = after.line_ - 1;
    if (after_cr_ && after.starts_with_lf_) --lines;
    if (AtStart()) starts_with_lf_ = after.starts_with_lf_;
    if (lines > 0) {
      line_ += lines;
      column_ = after.column_;
    } else {
      column_ += after.column_ - 1;
    }
    after_cr_ = after.after_cr_;
  }

 private:
  // Every unit of a text is counted, so the counts are kept in 16 bits a
  // block at a time, which the compiler keeps eight or more to a vector.
  static constexpr std::size_t kCountBlock = 0x8000;

  // Nothing counted yet: every character moves the line or the column.
  bool AtStart() const { return line_ == 1 && column_ == 1 && !after_cr_; }

  // A CR ends a line, and so does an LF but right after a CR.
  static std::size_t LineEnds(std::u16string_view text, bool after_cr) {
    std::size_t total =
        text[0] == u'\r' || (text[0] == u'\n' && !after_cr) ? 1 : 0;
    for (std::size_t at = 1; at < text.size(); at += kCountBlock) {
      const std::size_t end = std::min(text.size(), at + kCountBlock);
      std::uint16_t count = 0;
      for (std::size_t i = at; i < end; ++i)
        count +=
            (text[i] == u'\r') + (text[i] == u'\n') * (text[i - 1] != u'\r');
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
  bool after_cr_ = false;        // the last unit counted was a CR
  bool starts_with_lf_ = false;  // the first unit counted was an LF
};

}  // namespace textstream::detail
