#include "detection/text_evidence.h"

#include "detection/char_class.h"

namespace textstream::detail {
namespace {

bool IsAsciiLetter(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}
bool IsHalfwidthKatakana(char16_t c) { return c >= 0xFF61 && c <= 0xFF9F; }
bool IsKana(char16_t c) {
  const CharClass kind = ClassOf(c);
  return kind == CharClass::kHiragana || kind == CharClass::kKatakana;
}
bool IsC1Control(char16_t c) { return c >= 0x80 && c <= 0x9F; }

}  // namespace

void TextEvidence::FollowAscii(char16_t before) {
  if (run_length_ > 0) CloseRun(before);
  previous_ = before;
}

void TextEvidence::Add(std::u16string_view text) {
  for (const char16_t c : text) {
    if (c < 0x80) {
      if (run_length_ > 0) CloseRun(c);
      previous_ = c;
      continue;
    }
    c1_controls_ += IsC1Control(c);
    if (run_length_ == 0) {
      run_first_ = c;
      run_all_halfwidth_ = true;
      run_all_latin_ = true;
      letter_before_run_ = IsAsciiLetter(previous_);
    }
    ++run_length_;
    run_all_halfwidth_ = run_all_halfwidth_ && IsHalfwidthKatakana(c);
    run_all_latin_ = run_all_latin_ && ClassOf(c) == CharClass::kLatin;
    previous_ = c;
  }
}

// A lone halfwidth katakana, a pair of them on a Latin word, or any other
// lone character but kana on a Latin word is what a stray byte makes.
bool TextEvidence::RunIsStray(bool letter_after) const {
  if (latin_is_text_ && run_all_latin_) return false;
  const bool on_a_word = letter_before_run_ || letter_after;
  if (run_all_halfwidth_)
    return run_length_ == 1 || (run_length_ == 2 && on_a_word);
  return run_length_ == 1 && !IsKana(run_first_) && on_a_word;
}

void TextEvidence::CloseRun(char16_t after) {
  if (RunIsStray(IsAsciiLetter(after))) {
    ++stray_runs_;
  } else {
    ++text_runs_;
  }
  run_length_ = 0;
}

bool TextEvidence::open_run_stray() const {
  return run_length_ > 0 && RunIsStray(false);
}

bool TextEvidence::Plausible() const {
  const std::uint64_t text =
      text_runs_ + (run_length_ > 0 && !open_run_stray());
  const std::uint64_t stray = stray_runs();
  return c1_controls_ == 0 && (text > stray || (text == 0 && stray == 0));
}

}  // namespace textstream::detail
