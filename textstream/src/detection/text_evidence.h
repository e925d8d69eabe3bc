// Whether a reading is plainly text in its charset, judged from its runs of
// characters beyond ASCII. A few stray bytes of a Western text (Latin-1's
// "©" or "é", CP1252's quotes) read in a Japanese charset as characters
// that stand alone among ASCII: a halfwidth katakana, a kanji glued to a
// Latin word ("don稚t", "Fr馘駻ic"), a user-defined character, a C1
// control. Japanese text holds runs of kana and kanji, and lone ones apart
// from Latin words ("例").
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

namespace textstream::detail {

class TextEvidence {
 public:
  // Latin letters beyond ASCII are text in a Unicode charset, where they
  // take bytes no stray byte makes; in a Japanese charset they are rare.
  // A lone character apart from any word is text, unless `weak_lone` says
  // its bytes are such as stray bytes make as often (in Shift_JIS, one
  // beyond ASCII that took the letter after it): then it counts for
  // nothing.
  // Where no stray byte makes a character (UTF-8's sequences, UTF-16's
  // pairs, ISO-2022-JP's escapes), a run is text wherever it stands.
  TextEvidence(bool latin_is_text, bool strays_read,
               std::function<bool(char16_t)> stray_lone)
      : latin_is_text_(latin_is_text),
        strays_read_(strays_read),
        stray_lone_(std::move(stray_lone)) {}

  void Add(std::u16string_view text);
  // The ASCII character that came before the next text, unread.
  void FollowAscii(char16_t before);

  // No C1 control, and more runs that read as text than runs that stand as
  // stray bytes do; ASCII alone is text.
  bool Plausible() const;
  // Runs that read as text, for a decision taken from part of the bytes.
  std::uint64_t text_runs() const { return text_runs_; }
  bool any_beyond_ascii() const {
    return text_runs_ + weak_runs_ + stray_runs_ + run_length_ > 0;
  }

 private:
  // kWeak: what Japanese bytes and stray ones make as often, and counts for
  // neither.
  enum class Run { kText, kWeak, kStray };
  void CloseRun(char16_t after);
  Run Judged(bool letter_after) const;

  bool latin_is_text_;
  bool strays_read_;
  std::function<bool(char16_t)> stray_lone_;
  std::uint64_t text_runs_ = 0;
  std::uint64_t weak_runs_ = 0;
  std::uint64_t stray_runs_ = 0;
  std::uint64_t c1_controls_ = 0;
  // The run of characters beyond ASCII being read.
  std::uint64_t run_length_ = 0;
  bool run_all_halfwidth_ = true;
  bool run_all_latin_ = true;
  bool run_has_kana_ = false;
  char16_t run_first_ = 0;
  bool run_has_private_use_ = false;
  bool letter_before_run_ = false;
  char16_t previous_ = 0;  // 0 at the start
};

}  // namespace textstream::detail
