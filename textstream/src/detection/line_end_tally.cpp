/*
 * Sorts the line ends of a text fed in pieces into LF, CRLF and lone CR, from UTF-16 units or,
 * eight at a time, from bytes. Both ways in share the counters and the flag for a CR that ended
 * the last piece, which the next piece's first character settles. Pieces must therefore come in
 * text order.
 */
#include "detection/line_end_tally.h"

#include <algorithm>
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
  // An empty piece must leave a pending CR open.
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

namespace {

constexpr std::uint64_t kOnes = 0x0101010101010101;
constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7F;

std::uint64_t Word(const char* at) {
  std::uint64_t word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

// 1 in each byte of `word` that is `c`, else 0.
std::uint64_t Matches(std::uint64_t word, char c) {
  const std::uint64_t x = word ^ (kOnes * static_cast<unsigned char>(c));
  // A byte equal to `c` is 0 in `x`, and only then is its top bit clear before the inversion.
  // Looking for LF, 0x0A goes 0, 0x7F, 0x80, 1, while 0x0D goes 7, 0x86, 0. Adding 0x7F to seven
  // bits never carries into the next byte.
  return (~(((x & kLow7) + kLow7) | x | kLow7)) >> 7;
}

// How many places `at(i)` is 1 in, eight bytes at a time, adding the bytes'
// counts in their lanes for up to 255 words before they are summed.
template <typename Ones>
std::uint64_t CountWords(std::size_t words, Ones ones) {
  std::uint64_t count = 0;
  for (std::size_t word = 0; word < words;) {
    std::uint64_t lanes = 0;
    for (const std::size_t end = std::min(words, word + 255); word < end;
         ++word)
      lanes += ones(word * 8);
    count += (lanes * kOnes) >> 56;
  }
  return count;
}

std::uint64_t Count(std::string_view bytes, char c) {
  const std::size_t words = bytes.size() / 8;
  std::uint64_t count = CountWords(
      words, [&](std::size_t at) { return Matches(Word(&bytes[at]), c); });
  for (std::size_t at = words * 8; at < bytes.size(); ++at)
    count += bytes[at] == c;
  return count;
}

std::uint64_t CountCrLf(std::string_view bytes) {
  if (bytes.size() < 2) return 0;
  // The LF load starts one byte further on, so 16 bytes allow one step only: a second would read
  // index 16, past the end.
  const std::size_t words = (bytes.size() - 1) / 8;
  std::uint64_t count = CountWords(words, [&](std::size_t at) {
    return Matches(Word(&bytes[at]), '\r') &
           Matches(Word(&bytes[at + 1]), '\n');
  });
  for (std::size_t at = words * 8; at + 1 < bytes.size(); ++at)
    count += bytes[at] == '\r' && bytes[at + 1] == '\n';
  return count;
}

}  // namespace

// Megabytes of text at a time, eight bytes a step: LF and CR counted, then
// the CRs that an LF follows.
void LineEndTally::AddBytes(std::string_view bytes) {
  if (bytes.empty()) return;
  if (pending_cr_) {
    CountCr(bytes[0] == '\n');
    pending_cr_ = false;
    if (bytes[0] == '\n') bytes.remove_prefix(1);
  }
  const std::uint64_t lf = Count(bytes, '\n');
  const std::uint64_t cr = Count(bytes, '\r');
  const std::uint64_t crlf = cr > 0 ? CountCrLf(bytes) : 0;
  const bool ends_in_cr = !bytes.empty() && bytes.back() == '\r';
  // "a\r\nb\r" has one LF, two CRs and one pair, adding 0 to LF, 1 to CRLF and 0 to CR, as the
  // last CR waits for the next piece.
  lf_ += lf - crlf;
  crlf_ += crlf;
  cr_ += cr - crlf - ends_in_cr;
  pending_cr_ = ends_in_cr;
}

TextLineEnds LineEndTally::Kind(bool more_follows) const {
  // The pending CR is counted here without being settled, so a later piece can still make it a
  // CRLF.
  const std::uint64_t lone_cr = cr_ + (pending_cr_ && !more_follows ? 1 : 0);
  const int kinds = (lf_ > 0) + (crlf_ > 0) + (lone_cr > 0);
  if (kinds == 0) return TextLineEnds::kNone;
  if (kinds > 1) return TextLineEnds::kMixed;
  if (lf_ > 0) return TextLineEnds::kLf;
  return crlf_ > 0 ? TextLineEnds::kCrLf : TextLineEnds::kCr;
}

}  // namespace textstream::detail
