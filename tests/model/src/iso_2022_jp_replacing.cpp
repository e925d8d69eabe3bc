// ISO-2022-JP's decoder step by step as the Encoding Standard writes it,
// with its queue of bytes: an error that gives bytes back ("prepends" them)
// steps back over them, so they are read again in the state it leaves.
#include <optional>

#include "charset_model/decode.h"
#include "charset_model/jis_codes.h"
#include "charset_model/unicode.h"

namespace charset_model {

std::u16string DecodeIso2022JpReplacing(std::string_view bytes) {
  enum State {
    kAscii,
    kRoman,
    kKatakana,
    kLead,
    kTrail,
    kEscapeStart,
    kEscape
  };
  std::u16string out;
  State state = kAscii, output_state = kAscii;
  bool output_flag = false;
  unsigned lead = 0;
  auto error = [&] { out += u'\uFFFD'; };
  // `next` is the place of the byte read next; the end of the queue is read
  // at bytes.size().
  for (std::size_t next = 0;;) {
    const std::size_t at = next++;
    const bool end = at == bytes.size();
    const unsigned b = end ? 0 : static_cast<unsigned char>(bytes[at]);
    switch (state) {
      case kAscii:
      case kRoman:
      case kKatakana:
      case kLead:
        if (end) return out;
        if (b == 0x1B) {
          state = kEscapeStart;
          break;
        }
        output_flag = false;
        if (state == kKatakana) {
          if (b >= 0x21 && b <= 0x5F) {
            AppendCodePoint(kHalfwidthKatakanaFirst - 0x21 + b, out);
          } else {
            error();
          }
        } else if (state == kLead) {
          if (b >= 0x21 && b <= 0x7E) {
            lead = b;
            state = kTrail;
          } else {
            error();
          }
        } else if (b > 0x7F || b == 0x0E || b == 0x0F) {
          error();
        } else {
          char32_t c = b;
          if (state == kRoman && b == 0x5C) c = 0xA5;
          if (state == kRoman && b == 0x7E) c = 0x203E;
          AppendCodePoint(c, out);
        }
        break;
      case kTrail:
        if (!end && b == 0x1B) {
          state = kEscapeStart;
          error();
          break;
        }
        state = kLead;
        if (!end && b >= 0x21 && b <= 0x7E) {
          const std::optional<char32_t> c = Iso2022JpCode(
              static_cast<unsigned char>(lead), static_cast<unsigned char>(b));
          if (c) {
            AppendCodePoint(*c, out);
          } else {
            error();
          }
          break;
        }
        if (end) next = at;  // the end is read again, in the lead state
        error();
        break;
      case kEscapeStart:
        if (!end && (b == 0x24 || b == 0x28)) {
          lead = b;
          state = kEscape;
          break;
        }
        next = at;
        output_flag = false;
        state = output_state;
        error();
        break;
      case kEscape: {
        std::optional<State> set;
        if (!end && lead == 0x28 && b == 0x42) set = kAscii;
        if (!end && lead == 0x28 && b == 0x4A) set = kRoman;
        if (!end && lead == 0x28 && b == 0x49) set = kKatakana;
        if (!end && lead == 0x24 && (b == 0x40 || b == 0x42)) set = kLead;
        if (set) {
          state = output_state = *set;
          if (output_flag) error();
          output_flag = true;
          break;
        }
        next = at - 1;  // the lead given back, and the byte (or the end)
        output_flag = false;
        state = output_state;
        error();
        break;
      }
    }
  }
}

}  // namespace charset_model
