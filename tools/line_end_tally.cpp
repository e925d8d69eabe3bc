/*
 * Counts line ends over successive pieces, holding back a CR that ends one until the next shows
 * whether LF follows.
 */
#include "line_end_tally.h"

namespace textconv {

void LineEndTally::CountCr(bool followed_by_lf) {
  if (followed_by_lf) {
    ++crlf_;
  } else {
    ++cr_;
  }
}

void LineEndTally::Add(std::u16string_view text) {
  if (text.empty()) return;
  std::size_t i = 0;
  if (pending_cr_) {
    CountCr(text[0] == u'\n');
    // Without this skip, "\r" then "\n" would count as CRLF and LF, and be called "mixed".
    if (text[0] == u'\n') i = 1;
    pending_cr_ = false;
  }
  for (; i < text.size(); ++i) {
    if (text[i] == u'\n') {
      ++lf_;
    } else if (text[i] == u'\r') {
      if (i + 1 == text.size()) {
        pending_cr_ = true;
      } else {
        CountCr(text[i + 1] == u'\n');
        if (text[i + 1] == u'\n') ++i;
      }
    }
  }
}

std::string_view LineEndTally::Kind() const {
  // A CR still held back has had no LF so far, so it counts as lone.
  const std::uint64_t lone_cr = cr_ + (pending_cr_ ? 1 : 0);
  const int kinds = (lf_ > 0) + (crlf_ > 0) + (lone_cr > 0);
  if (kinds == 0) return {};
  if (kinds > 1) return "mixed";
  if (lf_ > 0) return "LF";
  return crlf_ > 0 ? "CRLF" : "CR";
}

}  // namespace textconv
