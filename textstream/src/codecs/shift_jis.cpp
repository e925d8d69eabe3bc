// Shift_JIS as the Encoding Standard defines it (Windows code page 932),
// strict in both directions, plus writing the user-defined area it reads.
#include "codecs/codec.h"
#include "codecs/jis_common.h"
#include "codecs/multibyte.h"
#include "codecs/simd/byte_vectors.h"
#include "codecs/simd/multibyte_check.h"
#include "codecs/tables.h"

namespace textstream::detail {
namespace TEXTSTREAM_ISA {
namespace {

// Pointers number the pairs row by row, 188 trail bytes to a lead byte: 8836 is 47 * 188, the
// first trail of lead F0, and 10715 is 56 * 188 + 187, the last trail of lead F9. The 1880
// pointers map in order onto U+E000 to U+E757.
constexpr std::size_t kUserDefinedFirstPointer = 8836;  // F040
constexpr std::size_t kUserDefinedLastPointer = 10715;  // F9FC
constexpr char32_t kPrivateUseFirst = 0xE000;
constexpr char32_t kPrivateUseLast =
    kPrivateUseFirst + (kUserDefinedLastPointer - kUserDefinedFirstPointer);

// The bytes of a pair, as the rules below and the quick check name them.
struct ShiftJisPairBytes {
  static bool IsLeadByte(unsigned char b) {
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
  }
  // 0x7F is never a trail byte, but ASCII values such as 0x5C can be, so a byte below 0x80 is
  // ASCII only when it does not follow a lead byte.
  static bool IsTrailByte(unsigned char b) {
    return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC);
  }
};

// `lead` must already have passed IsLeadByte; 0 means a bad trail byte or a pointer without a
// character. The two offsets close the gaps at A0-DF in the leads and at 7F in the trails: 82 A0
// gives 1 * 188 + (0xA0 - 0x41) = 283.
char16_t DecodePair(unsigned char lead, unsigned char trail) {
  if (!ShiftJisPairBytes::IsTrailByte(trail)) return 0;
  const std::size_t pointer = (lead - (lead < 0xA0 ? 0x81 : 0xC1)) * 188 +
                              trail - (trail < 0x7F ? 0x40 : 0x41);
  if (pointer >= kUserDefinedFirstPointer &&
      pointer <= kUserDefinedLastPointer) {
    return static_cast<char16_t>(kPrivateUseFirst + pointer -
                                 kUserDefinedFirstPointer);
  }
  return pointer < tables::kJis0208Pointers ? tables::kJis0208Decode[pointer]
                                            : 0;
}

// Inverse of DecodePair's arithmetic: 283 splits into lead 1 and trail 95, giving 82 A0. Lead 0x1F
// is the first past 9F and becomes E0; trail 0x3F is the first past 7E and becomes 80.
std::size_t PutPointer(std::size_t pointer, unsigned char* out) {
  const std::size_t lead = pointer / 188;
  const std::size_t trail = pointer % 188;
  out[0] = static_cast<unsigned char>(lead + (lead < 0x1F ? 0x81 : 0xC1));
  out[1] = static_cast<unsigned char>(trail + (trail < 0x3F ? 0x40 : 0x41));
  return 2;
}

struct ShiftJisRules : ShiftJisPairBytes {
  static std::size_t DecodeOne(const unsigned char* in,
                               const unsigned char* end, char16_t& out) {
    const unsigned char b = in[0];
    if (b == 0x80) {
      out = 0x80;
      return 1;
    }
    if (b >= 0xA1 && b <= 0xDF) {
      out = static_cast<char16_t>(kHalfwidthKatakanaFirst - 0xA1 + b);
      return 1;
    }
    // A lead byte cut off by the end of the input is malformed here, as are A0 and FD to FF.
    if (!IsLeadByte(b) || end - in < 2) return 0;
    out = DecodePair(b, in[1]);
    return out != 0 ? 2 : 0;
  }

  static std::size_t EncodeOne(char32_t c, unsigned char* out) {
    if (c == 0x80) return PutByte(0x80, out);
    // The yen sign and the overline take ASCII bytes, so they read back as backslash and tilde.
    if (c == 0xA5) return PutByte(0x5C, out);
    if (c == 0x203E) return PutByte(0x7E, out);
    if (IsHalfwidthKatakana(c))
      return PutByte(c - kHalfwidthKatakanaFirst + 0xA1, out);
    if (c >= kPrivateUseFirst && c <= kPrivateUseLast)
      return PutPointer(kUserDefinedFirstPointer + (c - kPrivateUseFirst), out);
    return PutTwoBytes(tables::kShiftJisEncode[ToWindowsForm(c)], out);
  }

  static const PairTables& Tables() { return ShiftJisPairTables(); }

  static bool IsSingleByte(unsigned char b) {
    return b <= 0x80 || (b >= 0xA1 && b <= 0xDF);
  }
#if defined(__AVX2__)
  // Hiragana, katakana, punctuation, for the vector check
  // (simd/multibyte_check.h).
  static constexpr unsigned char kCommonLeads[] = {0x82, 0x83, 0x81};

  // IsLeadByte, on 32 bytes.
  static Bytes LeadCapable(Bytes bytes) {
    return Within(bytes, 0x81, 0x9F) | Within(bytes, 0xE0, 0xFC);
  }
#endif
};

}  // namespace

DecodeResult DecodeShiftJis(const unsigned char* in, std::size_t size,
                            char16_t* out, DecodeState&) {
  return DecodeMultiByte<ShiftJisRules>(in, size, out);
}

#if defined(__AVX2__)
std::size_t QuickCheckShiftJis(const unsigned char* in, std::size_t size,
                               DecodeState& state, std::size_t& units) {
  return QuickCheckMultiByte<ShiftJisRules>(in, size, state, units);
}
#endif

std::unique_ptr<Encoder> MakeShiftJisEncoder() {
  return MakeMultiByteEncoder<ShiftJisRules>();
}

}  // namespace TEXTSTREAM_ISA

#if !defined(TEXTSTREAM_VECTOR_BUILD)
// Built on the first call and kept for the life of the process; the static's initialization is
// thread-safe. Building calls only DecodeOne and EncodeOne, which must not use Tables(), or the
// initialization would re-enter itself.
const PairTables& ShiftJisPairTables() {
  static const std::unique_ptr<PairTables> tables = [] {
    auto built = std::make_unique<PairTables>();
    portable::BuildPairTables<portable::ShiftJisRules>(*built);
    return built;
  }();
  return *tables;
}
#endif

}  // namespace textstream::detail
