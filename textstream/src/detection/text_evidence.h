// Whether a reading is plainly text in its charset, judged from its runs of
// characters beyond ASCII. A few stray bytes of a Western text (Latin-1's
// "©" or "é", CP1252's quotes) read in a Japanese charset as characters
// that stand alone among ASCII: a halfwidth katakana, a kanji glued to a
// Latin word ("don稚t"), a C1 control. Japanese text holds runs of kana and
// kanji, and its lone characters are kana, or stand apart from Latin words.
#pragma once

#include <cstdint>
#include <string_view>

namespace textstream::detail {

class TextEvidence {
 public:
  // Latin letters beyond ASCII are text in a Unicode charset, where they
  // take bytes no stray byte makes; in a Japanese charset they are rare.
  explicit TextEvidence(bool latin_is_text) : latin_is_text_(latin_is_text) {}

  void Add(std::u16string_view text);
  // The ASCII character that came before the next text, unread.
  void FollowAscii(char16_t before);

  // No C1 control, and more runs that read as text than runs that stand
  // alone as stray bytes do; ASCII alone is text.
  bool Plausible() const;
  // Runs that read as text, for a decision taken from part of the bytes.
  std::uint64_t text_runs() const { return text_runs_; }
  bool any_beyond_ascii() const {
    return text_runs_ + stray_runs_ + run_length_ > 0;
  }

 private:
  void CloseRun(char16_t after);
  std::uint64_t stray_runs() const { return stray_runs_ + open_run_stray(); }
  bool open_run_stray() const;
  bool RunIsStray(bool letter_after) const;

  bool latin_is_text_;
  std::uint64_t text_runs_ = 0;
  std::uint64_t stray_runs_ = 0;
  std::uint64_t c1_controls_ = 0;
  // The run of characters beyond ASCII being read.
  std::uint64_t run_length_ = 0;
  char16_t run_first_ = 0;
  bool run_all_halfwidth_ = true;
  bool run_all_latin_ = true;
  bool letter_before_run_ = false;
  char16_t previous_ = 0;  // 0 at the start
};

}  // namespace textstream::detail
