#include "detection/text_evidence.h"

#include "detection/char_class.h"

namespace textstream::detail {
namespace {

bool IsAsciiLetter(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}
bool IsHalfwidthKatakana(char16_t c) { return c >= 0xFF61 && c <= 0xFF9F; }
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
      run_all_halfwidth_ = true;
      run_all_latin_ = true;
      run_has_kana_ = false;
      run_first_ = c;
      run_has_private_use_ = false;
      letter_before_run_ = IsAsciiLetter(previous_);
    }
    ++run_length_;
    const CharClass kind = ClassOf(c);
    run_all_halfwidth_ = run_all_halfwidth_ && IsHalfwidthKatakana(c);
    run_all_latin_ = run_all_latin_ && kind == CharClass::kLatin;
    // Kana and Japanese punctuation (、。「」) stand beside Latin words in
    // Japanese text; no Western byte makes them.
    run_has_kana_ = run_has_kana_ || kind == CharClass::kHiragana ||
                    kind == CharClass::kKatakana ||
                    kind == CharClass::kJisPunctuation;
    run_has_private_use_ =
        run_has_private_use_ || kind == CharClass::kPrivateUse;
    previous_ = c;
  }
}

// What stray bytes make: a lone halfwidth katakana, or a pair of them on a
// Latin word; a user-defined character; a run without kana glued to a
// Latin word on both sides, or a lone character on either. What says
// nothing: a Latin letter apart from words, a pair of kanji on a word on one
// side, a lone one whose bytes stray bytes make as often.
TextEvidence::Run TextEvidence::Judged(bool letter_after) const {
  const bool on_a_word = letter_before_run_ || letter_after;
  if (latin_is_text_ && run_all_latin_)
    return on_a_word ? Run::kText : Run::kWeak;
  if (!strays_read_) return Run::kText;
  if (run_has_private_use_) return Run::kStray;
  if (run_all_halfwidth_) {
    if (run_length_ == 1) return Run::kStray;
    if (run_length_ == 2) return on_a_word ? Run::kStray : Run::kWeak;
    return Run::kText;
  }
  if (run_has_kana_) return Run::kText;
  if (letter_before_run_ && letter_after) return Run::kStray;
  if (run_length_ == 2 && on_a_word) return Run::kWeak;
  if (run_length_ > 1) return Run::kText;
  if (on_a_word) return Run::kStray;
  return stray_lone_ && stray_lone_(run_first_) ? Run::kWeak : Run::kText;
}

void TextEvidence::CloseRun(char16_t after) {
  switch (Judged(IsAsciiLetter(after))) {
    case Run::kText:
      ++text_runs_;
      break;
    case Run::kWeak:
      ++weak_runs_;
      break;
    case Run::kStray:
      ++stray_runs_;
      break;
  }
  run_length_ = 0;
}

bool TextEvidence::Plausible() const {
  std::uint64_t text = text_runs_;
  std::uint64_t stray = stray_runs_;
  if (run_length_ > 0) {
    const Run last = Judged(false);
    text += last == Run::kText;
    stray += last == Run::kStray;
  }
  return c1_controls_ == 0 && (!any_beyond_ascii() || text > stray);
}

}  // namespace textstream::detail
