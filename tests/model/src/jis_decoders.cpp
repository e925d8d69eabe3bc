// Shift_JIS, EUC-JP and ISO-2022-JP as the Encoding Standard decodes them,
// but strict: the first malformed sequence ends the decoding.
#include <optional>

#include "charset_model/jis_codes.h"
#include "charset_model/unicode.h"
#include "decoders.h"

namespace charset_model::detail {

// A lead byte waits in `lead` until the next byte completes the pair; zero can mean "none waiting"
// because no lead byte is zero. A bad or missing trail is reported at the lead's offset, with the
// text before it kept.
Decoded DecodeShiftJis(Bytes in) {
  Decoded out;
  out.text.reserve(in.size());
  unsigned lead = 0;
  std::size_t lead_at = 0;
  for (std::size_t i = 0; i < in.size(); ++i) {
    const unsigned b = in[i];
    if (lead != 0) {
      const std::optional<char32_t> c =
          ShiftJisCode(static_cast<unsigned char>(lead), in[i]);
      lead = 0;
      if (!c) return Failed(out, lead_at);
      AppendCodePoint(*c, out.text);
    } else if (b <= 0x80) {
      AppendCodePoint(b, out.text);
    } else if (b >= 0xA1 && b <= 0xDF) {
      AppendCodePoint(kHalfwidthKatakanaFirst - 0xA1 + b, out.text);
    } else if ((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC)) {
      lead = b;
      lead_at = i;
    } else {
      // Only 0xA0 and 0xFD to 0xFF get here.
      return Failed(out, i);
    }
  }
  if (lead != 0) return Failed(out, lead_at);
  return out;
}

// Works like DecodeShiftJis, with a third byte for JIS X 0212. In 8F B0 A1 the 8F becomes the
// lead, B0 sets `jis0212` and replaces it, and A1 is then looked up as the cell of row B0. `start`
// stays at the first byte throughout, so a failure points there.
Decoded DecodeEucJp(Bytes in) {
  Decoded out;
  out.text.reserve(in.size());
  unsigned char lead = 0;
  bool jis0212 = false;
  std::size_t start = 0;
  for (std::size_t i = 0; i < in.size(); ++i) {
    const unsigned char b = in[i];
    // Any other byte after 0x8F falls to the next branch, where EucJpCode has no row 0x8F and the
    // sequence fails.
    if (lead == 0x8F && b >= 0xA1 && b <= 0xFE) {
      jis0212 = true;
      lead = b;
    } else if (lead != 0) {
      const std::optional<char32_t> c =
          jis0212 ? EucJp0212Code(lead, b) : EucJpCode(lead, b);
      lead = 0;
      jis0212 = false;
      if (!c) return Failed(out, start);
      AppendCodePoint(*c, out.text);
    } else if (b <= 0x7F) {
      AppendCodePoint(b, out.text);
    } else if (b == 0x8E || b == 0x8F || (b >= 0xA1 && b <= 0xFE)) {
      lead = b;
      start = i;
    } else {
      return Failed(out, i);
    }
  }
  if (lead != 0) return Failed(out, start);
  return out;
}

// A state machine: the first four states are the modes an escape sequence selects, and the last
// three wait for the rest of a two-byte character or of an escape.
Decoded DecodeIso2022Jp(Bytes in) {
  enum State {
    kAscii,
    kRoman,
    kKatakana,
    kLead,
    kTrail,
    kEscapeStart,
    kEscape
  };
  Decoded out;
  out.text.reserve(in.size());
  State state = kAscii, output_state = kAscii;
  // Set by an escape and cleared by the next character, so that two escapes in a row fail: 1B 28
  // 42 1B 24 42 is an error at offset 3.
  bool output_flag = false;
  unsigned lead = 0;
  std::size_t lead_at = 0, escape_at = 0;
  // The loop runs one step past the last byte so that each state can judge the end of the input.
  // It has no condition because every state returns there.
  for (std::size_t i = 0;; ++i) {
    const bool end = i == in.size();
    const unsigned b = end ? 0 : in[i];
    switch (state) {
      case kAscii:
      case kRoman:
      case kKatakana:
      case kLead:
        // The input may end in any mode; a return to ASCII is not required.
        if (end) return out;
        if (b == 0x1B) {
          state = kEscapeStart;
          escape_at = i;
          // Skips the reset of `output_flag` below, which must survive until kEscape checks it.
          continue;
        }
        if (state == kKatakana) {
          // 0x21 to 0x5F map to U+FF61 to U+FF9F.
          if (b < 0x21 || b > 0x5F) return Failed(out, i);
          AppendCodePoint(kHalfwidthKatakanaFirst - 0x21 + b, out.text);
        } else if (state == kLead) {
          if (b < 0x21 || b > 0x7E) return Failed(out, i);
          lead = b;
          lead_at = i;
          state = kTrail;
        } else {
          if (b > 0x7F || b == 0x0E || b == 0x0F) return Failed(out, i);
          char32_t c = b;
          if (state == kRoman && b == 0x5C) c = 0xA5;
          if (state == kRoman && b == 0x7E) c = 0x203E;
          AppendCodePoint(c, out.text);
        }
        output_flag = false;
        break;
      case kTrail: {
        if (end) return Failed(out, lead_at);
        // An escape byte gets no special treatment as a trail: 0x1B is below 0x21, so the lookup
        // fails and the error is at the lead.
        state = kLead;
        const std::optional<char32_t> c = Iso2022JpCode(
            static_cast<unsigned char>(lead), static_cast<unsigned char>(b));
        if (!c) return Failed(out, lead_at);
        AppendCodePoint(*c, out.text);
        break;
      }
      case kEscapeStart:
        if (end || (b != 0x24 && b != 0x28)) return Failed(out, escape_at);
        // `lead` now holds the middle byte of the escape; no character is pending in this state.
        lead = b;
        state = kEscape;
        break;
      case kEscape: {
        // Stays empty at the end of the input and for an unknown sequence, and both then fail at
        // the escape byte.
        std::optional<State> next;
        if (!end && lead == 0x28 && b == 0x42) next = kAscii;
        if (!end && lead == 0x28 && b == 0x4A) next = kRoman;
        if (!end && lead == 0x28 && b == 0x49) next = kKatakana;
        if (!end && lead == 0x24 && (b == 0x40 || b == 0x42)) next = kLead;
        if (!next || output_flag) return Failed(out, escape_at);
        state = output_state = *next;
        output_flag = true;
        break;
      }
    }
  }
}

}  // namespace charset_model::detail
