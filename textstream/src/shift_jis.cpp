// Shift_JIS as the Encoding Standard defines it (Windows code page 932),
// strict in both directions, plus writing the user-defined area it reads.
#include "ascii.h"
#include "codec.h"
#include "jis_common.h"
#include "tables.h"

namespace textstream::detail {
namespace {

// Pointers count lead and trail pairs in order, 188 trails to a lead: F0 is lead 47, so F040 is 47
// * 188 + 0 = 8836, and F9FC is 56 * 188 + 187 = 10715.
constexpr std::size_t kUserDefinedFirstPointer = 8836;  // F040
constexpr std::size_t kUserDefinedLastPointer = 10715;  // F9FC
constexpr char32_t kPrivateUseFirst = 0xE000;
// 10715 - 8836 = 1879 = 0x757, so the area ends at U+E757; both ends are inclusive.
constexpr char32_t kPrivateUseLast =
    kPrivateUseFirst + (kUserDefinedLastPointer - kUserDefinedFirstPointer);

// The gap from A0 to DF keeps out the single-byte katakana, A1 to DF.
bool IsLead(unsigned char b) {
  return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}
// 7F is no trail, which leaves 63 + 125 = 188 values.
bool IsTrail(unsigned char b) {
  return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC);
}

// Gives 0 for a pair without a character, which callers take as failure. `lead` must have passed
// IsLead. For 82 A0 the pointer is 1 * 188 + (0xA0 - 0x41) = 283; the second base of each byte
// closes the gap in its range.
char16_t DecodePair(unsigned char lead, unsigned char trail) {
  if (!IsTrail(trail)) return 0;
  const std::size_t pointer = (lead - (lead < 0xA0 ? 0x81 : 0xC1)) * 188 +
                              trail - (trail < 0x7F ? 0x40 : 0x41);
  if (pointer >= kUserDefinedFirstPointer &&
      pointer <= kUserDefinedLastPointer) {
    return static_cast<char16_t>(kPrivateUseFirst + pointer -
                                 kUserDefinedFirstPointer);
  }
  // A lead up to FC gives pointers up to 11279, so the bound is checked before the table is read.
  return pointer < tables::kJis0208Pointers ? tables::kJis0208Decode[pointer]
                                            : 0;
}

// Japanese text runs of two-byte characters between its ASCII runs; they are
// taken here without the checks for the rarer forms, which the general loop
// makes when a run ends.
void DecodePairRun(const unsigned char*& in, const unsigned char* end,
                   char16_t*& out) {
  // A lead that is the last byte stays unread for the general loop to report.
  while (end - in >= 2 && IsLead(in[0])) {
    const char16_t c = DecodePair(in[0], in[1]);
    // `in` still stands on the lead, so the general loop meets the same pair and stops there.
    if (c == 0) return;
    *out++ = c;
    in += 2;
  }
}

void EncodePairRun(const char16_t*& in, const char16_t* end,
                   unsigned char*& out) {
  // What the general loop treats first is left to it: the single bytes
  // below U+0100, U+203E and halfwidth katakana, the user-defined area, and
  // the JIS forms it maps to the Windows ones.
  for (; in != end && *in >= 0x100 && ToWindowsForm(*in) == *in; ++in) {
    const char16_t c = *in;
    if (c == 0x203E || IsHalfwidthKatakana(c) ||
        (c >= kPrivateUseFirst && c <= kPrivateUseLast)) {
      return;
    }
    // 0 marks a character without a code; the general loop then looks at it again and reports it.
    const std::uint16_t bytes = tables::kShiftJisEncode[c];
    if (bytes == 0) return;
    *out++ = static_cast<unsigned char>(bytes >> 8);
    *out++ = static_cast<unsigned char>(bytes);
  }
}

class ShiftJisEncoder final : public Encoder {
 public:
  // Writes at most two bytes per unit and moves `out` past them, also when it fails part way.
  std::optional<Unencodable> Encode(std::u16string_view chunk,
                                    unsigned char*& out) override {
    const char16_t* in = chunk.data();
    const char16_t* const end = in + chunk.size();
    while (in != end) {
      NarrowAsciiRun(in, end, out);
      EncodePairRun(in, end, out);
      if (in == end) break;
      // ASCII ended the pair run; the next round's NarrowAsciiRun takes it.
      if (*in < 0x80) continue;
      const char32_t c = *in;
      // U+00A5 and U+203E go one way only: the decoder reads 5C and 7E back as ASCII.
      if (c == 0x80) {
        *out++ = 0x80;
      } else if (c == 0xA5) {
        *out++ = 0x5C;
      } else if (c == 0x203E) {
        *out++ = 0x7E;
      } else if (IsHalfwidthKatakana(c)) {
        *out++ = static_cast<unsigned char>(c - kHalfwidthKatakanaFirst + 0xA1);
      } else if (c >= kPrivateUseFirst && c <= kPrivateUseLast) {
        PutPointer(kUserDefinedFirstPointer + (c - kPrivateUseFirst), out);
      } else if (const std::uint16_t bytes =
                     tables::kShiftJisEncode[ToWindowsForm(c)]) {
        *out++ = static_cast<unsigned char>(bytes >> 8);
        *out++ = static_cast<unsigned char>(bytes);
      } else {
        // The index counts units within this chunk, so a caller that feeds several adds the units
        // before it.
        return Unencodable{static_cast<std::size_t>(in - chunk.data()),
                           CodePointAt(in, end)};
      }
      ++in;
    }
    return std::nullopt;
  }

 private:
  // Undoes DecodePair's arithmetic: 8836 gives lead 47 + 0xC1 = F0 and trail 0 + 0x40 = 40. The
  // bases change after 0x1F leads (81 to 9F) and 0x3F trails (40 to 7E).
  static void PutPointer(std::size_t pointer, unsigned char*& out) {
    const std::size_t lead = pointer / 188;
    const std::size_t trail = pointer % 188;
    *out++ = static_cast<unsigned char>(lead + (lead < 0x1F ? 0x81 : 0xC1));
    *out++ = static_cast<unsigned char>(trail + (trail < 0x3F ? 0x40 : 0x41));
  }
};

}  // namespace

// Keeps no state between calls, so `in` must start at a character's first byte. `out` needs room
// for one unit per byte at most.
DecodeResult DecodeShiftJis(const unsigned char* in, std::size_t size,
                            char16_t* out, DecodeState&) {
  const unsigned char* const begin = in;
  const unsigned char* const end = in + size;
  char16_t* const out_begin = out;
  while (in != end) {
    WidenAsciiRun(in, end, out);
    DecodePairRun(in, end, out);
    if (in == end) break;
    if (*in < 0x80) continue;
    const unsigned char b = *in;
    if (b == 0x80) {
      *out++ = 0x80;
      ++in;
    } else if (b >= 0xA1 && b <= 0xDF) {
      *out++ = static_cast<char16_t>(kHalfwidthKatakanaFirst - 0xA1 + b);
      ++in;
    } else if (IsLead(b) && end - in >= 2) {
      const char16_t c = DecodePair(b, in[1]);
      // Nothing of the pair is consumed, so the error offset is that of the lead, not the trail.
      if (c == 0) break;
      *out++ = c;
      in += 2;
    } else {
      // Reached by A0, FD to FF, and a lead with no byte after it.
      break;
    }
  }
  DecodeResult result{static_cast<std::size_t>(out - out_begin), std::nullopt};
  // A malformed and a cut-off sequence look alike here: 41 82 gives one unit and offset 1. The
  // caller tells them apart by the bytes left.
  if (in != end) result.error_offset = static_cast<std::size_t>(in - begin);
  return result;
}

std::unique_ptr<Encoder> MakeShiftJisEncoder() {
  return std::make_unique<ShiftJisEncoder>();
}

}  // namespace textstream::detail
