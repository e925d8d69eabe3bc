#include "detection/line_end_tally.h"

#include <cstring>

namespace textstream::detail {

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

// By memchr, which goes through megabytes of text far faster than a loop
// over its characters: every LF counted, then each CR looked at.
void LineEndTally::AddBytes(std::string_view bytes) {
  if (bytes.empty()) return;
  const char* const begin = bytes.data();
  const char* const end = begin + bytes.size();
  std::uint64_t lf = 0;
  for (const char* at = begin;
       (at = static_cast<const char*>(std::memchr(at, '\n', end - at))); ++at)
    ++lf;
  if (pending_cr_) {
    CountCr(bytes[0] == '\n');
    lf -= bytes[0] == '\n';
    pending_cr_ = false;
  }
  for (const char* at = begin;
       (at = static_cast<const char*>(std::memchr(at, '\r', end - at))); ++at) {
    if (at + 1 == end) {
      pending_cr_ = true;
    } else {
      CountCr(at[1] == '\n');
      lf -= at[1] == '\n';
    }
  }
  lf_ += lf;
}

TextLineEnds LineEndTally::Kind(bool more_follows) const {
  const std::uint64_t lone_cr = cr_ + (pending_cr_ && !more_follows ? 1 : 0);
  const int kinds = (lf_ > 0) + (crlf_ > 0) + (lone_cr > 0);
  if (kinds == 0) return TextLineEnds::kNone;
  if (kinds > 1) return TextLineEnds::kMixed;
  if (lf_ > 0) return TextLineEnds::kLf;
  return crlf_ > 0 ? TextLineEnds::kCrLf : TextLineEnds::kCr;
}

}  // namespace textstream::detail
