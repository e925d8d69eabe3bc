#include "codecs/error_lengths.h"

#include <algorithm>

namespace textstream::detail {
namespace {

bool InRange(unsigned char byte, unsigned char low, unsigned char high) {
  return byte >= low && byte <= high;
}

// A lead byte that is followed by a byte that cannot trail it takes that
// byte along unless it is ASCII, which is read again.
std::size_t LeadAndTrail(const unsigned char* at, std::size_t available,
                         std::size_t lead_bytes) {
  if (available <= lead_bytes) return available;
  return at[lead_bytes] < 0x80 ? lead_bytes : lead_bytes + 1;
}

std::size_t Utf16ErrorLength(const unsigned char* at, std::size_t available,
                             bool little_endian) {
  if (available < 2) return available;  // an odd byte at the end
  const unsigned high = little_endian ? at[1] : at[0];
  // A lead surrogate the input ends after is one error with what follows
  // it; one followed by anything but a trail surrogate is an error alone.
  if (InRange(high, 0xD8, 0xDB) && available < 4) return available;
  return 2;
}

}  // namespace

// A lead byte takes the continuation bytes that are right for it; the first
// that is not is read again.
std::size_t Utf8ErrorLength(const unsigned char* at, std::size_t available,
                            DecodeState& /*state*/) {
  const unsigned char lead = at[0];
  std::size_t needed = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (InRange(lead, 0xC2, 0xDF)) {
    needed = 1;
  } else if (InRange(lead, 0xE0, 0xEF)) {
    needed = 2;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (InRange(lead, 0xF0, 0xF4)) {
    needed = 3;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  }
  std::size_t length = 1;
  while (length <= needed && length < available &&
         InRange(at[length], low, high)) {
    ++length;
    low = 0x80;
    high = 0xBF;
  }
  return length;
}

std::size_t Utf16LeErrorLength(const unsigned char* at, std::size_t available,
                               DecodeState& /*state*/) {
  return Utf16ErrorLength(at, available, /*little_endian=*/true);
}

std::size_t Utf16BeErrorLength(const unsigned char* at, std::size_t available,
                               DecodeState& /*state*/) {
  return Utf16ErrorLength(at, available, /*little_endian=*/false);
}

std::size_t ShiftJisErrorLength(const unsigned char* at, std::size_t available,
                                DecodeState& /*state*/) {
  const unsigned char lead = at[0];
  if (InRange(lead, 0x81, 0x9F) || InRange(lead, 0xE0, 0xFC))
    return LeadAndTrail(at, available, 1);
  return 1;
}

std::size_t EucJpErrorLength(const unsigned char* at, std::size_t available,
                             DecodeState& /*state*/) {
  const unsigned char lead = at[0];
  if (lead == 0x8E || InRange(lead, 0xA1, 0xFE))
    return LeadAndTrail(at, available, 1);
  if (lead != 0x8F) return 1;
  // JIS X 0212: a second lead byte, then the trail.
  if (available < 2) return 1;
  if (!InRange(at[1], 0xA1, 0xFE)) return LeadAndTrail(at, available, 1);
  return LeadAndTrail(at, available, 2);
}

// As EUC-JP's, but a C1 control after the lead bytes is a character of its
// own, read again as ASCII is.
std::size_t EucJpMsErrorLength(const unsigned char* at, std::size_t available,
                               DecodeState& state) {
  const std::size_t length = EucJpErrorLength(at, available, state);
  const unsigned char last = at[length - 1];
  const bool c1_control =
      InRange(last, 0x80, 0x9F) && last != 0x8E && last != 0x8F;
  return length > 1 && c1_control ? length - 1 : length;
}

}  // namespace textstream::detail
