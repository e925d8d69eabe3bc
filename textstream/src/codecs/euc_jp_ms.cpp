// eucJP-ms, as glibc's EUC-JP-MS reads and writes it: EUC-JP with the C1
// controls, JIS X 0208's rows 1 to 84 (NEC row 13 included), the IBM
// extensions that JIS X 0212 lacks in its rows 83 and 84, and rows 85 to 94
// of both planes user-defined, in the private use area. Where EUC-JP reads
// the NEC-selected IBM rows 89 to 92, eucJP-ms has user-defined characters.
#include "codecs/codec.h"
#include "codecs/jis_common.h"
#include "codecs/multibyte.h"
#include "codecs/simd/byte_vectors.h"
#include "codecs/simd/multibyte_check.h"
#include "codecs/tables.h"

namespace textstream::detail {
namespace TEXTSTREAM_ISA {
namespace {

constexpr unsigned char kSingleShift2 = 0x8E;  // halfwidth katakana follows
constexpr unsigned char kSingleShift3 = 0x8F;  // JIS X 0212 follows
constexpr unsigned char kUserDefinedFirstRow = 0xF5;  // row 85
constexpr char32_t kUserDefinedCodes = 10 * 94;
// Rows 85 to 94 of JIS X 0208, then those of JIS X 0212.
constexpr char32_t kPrivateUseFirst = 0xE000;
constexpr char32_t kPrivateUse0212First = kPrivateUseFirst + kUserDefinedCodes;
constexpr char32_t kPrivateUseLast =
    kPrivateUse0212First + kUserDefinedCodes - 1;

bool IsRowOrCell(unsigned char b) { return b >= 0xA1 && b <= 0xFE; }
bool IsC1Control(char32_t c) {
  return c >= 0x80 && c <= 0x9F && c != kSingleShift2 && c != kSingleShift3;
}

char16_t UserDefined(char32_t first, unsigned char row, unsigned char cell) {
  return static_cast<char16_t>(first + (row - kUserDefinedFirstRow) * 94 +
                               (cell - 0xA1));
}

// Writes the user-defined character `c`, after 0x8F in the second plane.
std::size_t PutUserDefined(char32_t c, unsigned char* out) {
  std::size_t length = 0;
  if (c >= kPrivateUse0212First) {
    out[length++] = kSingleShift3;
    c -= kUserDefinedCodes;
  }
  const char32_t code = c - kPrivateUseFirst;
  out[length++] = static_cast<unsigned char>(kUserDefinedFirstRow + code / 94);
  out[length++] = static_cast<unsigned char>(0xA1 + code % 94);
  return length;
}

struct EucJpMsRules {
  static std::size_t DecodeOne(const unsigned char* in,
                               const unsigned char* end, char16_t& out) {
    const unsigned char b = in[0];
    const std::size_t left = static_cast<std::size_t>(end - in);
    if (IsC1Control(b)) {
      out = b;
      return 1;
    }
    if (b == kSingleShift2) {
      if (left < 2 || in[1] < 0xA1 || in[1] > 0xDF) return 0;
      out = static_cast<char16_t>(kHalfwidthKatakanaFirst - 0xA1 + in[1]);
      return 2;
    }
    if (b == kSingleShift3) {
      if (left < 3 || !IsRowOrCell(in[1]) || !IsRowOrCell(in[2])) return 0;
      out =
          in[1] >= kUserDefinedFirstRow
              ? UserDefined(kPrivateUse0212First, in[1], in[2])
              : tables::kEucJpMs0212Decode[(in[1] - 0xA1) * 94 + in[2] - 0xA1];
      return out != 0 ? 3 : 0;
    }
    if (!IsRowOrCell(b) || left < 2 || !IsRowOrCell(in[1])) return 0;
    out = b >= kUserDefinedFirstRow
              ? UserDefined(kPrivateUseFirst, b, in[1])
              : tables::kJis0208Decode[(b - 0xA1) * 94 + in[1] - 0xA1];
    return out != 0 ? 2 : 0;
  }

  static std::size_t EncodeOne(char32_t c, unsigned char* out) {
    if (IsC1Control(c)) return PutByte(c, out);
    c = ToWindowsForm(c);
    if (c == 0xA5) return PutByte(0x5C, out);
    if (c == 0x203E) return PutByte(0x7E, out);
    if (IsHalfwidthKatakana(c)) {
      out[0] = kSingleShift2;
      out[1] = static_cast<unsigned char>(c - kHalfwidthKatakanaFirst + 0xA1);
      return 2;
    }
    if (c >= kPrivateUseFirst && c <= kPrivateUseLast)
      return PutUserDefined(c, out);
    // EUC-JP's table, but for the rows from 85, which are user-defined here.
    const std::uint16_t two = tables::kJis0208Encode[c];
    if ((two >> 8) < kUserDefinedFirstRow) {
      if (const std::size_t length = PutTwoBytes(two, out)) return length;
    }
    const std::uint16_t extra = tables::kEucJpMs0212Encode[c];
    if (extra == 0) return 0;
    out[0] = kSingleShift3;
    return 1 + PutTwoBytes(extra, out + 1);
  }

  static const PairTables& Tables() { return EucJpMsPairTables(); }

  static bool IsLeadByte(unsigned char b) {
    return IsRowOrCell(b) || b == kSingleShift2;
  }
  static bool IsTrailByte(unsigned char b) { return IsRowOrCell(b); }
  static bool IsSingleByte(unsigned char b) {
    return b < 0x80 || IsC1Control(b);
  }
#if defined(__AVX2__)
  // Hiragana, katakana, fullwidth digits and letters, for the vector check
  // (simd/multibyte_check.h).
  static constexpr unsigned char kCommonLeads[] = {0xA4, 0xA5, 0xA3};

  // IsLeadByte: the C1 controls, 0xA0 and 0xFF are left to the
  // one-character rules, and 0x8F, which leads a longer form.
  static Bytes LeadCapable(Bytes bytes) {
    return Within(bytes, 0xA1, 0xFE) | (bytes == Bytes::Splat(kSingleShift2));
  }
#endif
};

}  // namespace

DecodeResult DecodeEucJpMs(const unsigned char* in, std::size_t size,
                           char16_t* out, DecodeState&) {
  return DecodeMultiByte<EucJpMsRules>(in, size, out);
}

#if defined(__AVX2__)
std::size_t QuickCheckEucJpMs(const unsigned char* in, std::size_t size,
                              DecodeState& state, std::size_t& units) {
  return QuickCheckMultiByte<EucJpMsRules>(in, size, state, units);
}
#endif

std::unique_ptr<Encoder> MakeEucJpMsEncoder() {
  return MakeMultiByteEncoder<EucJpMsRules>();
}

}  // namespace TEXTSTREAM_ISA

#if !defined(TEXTSTREAM_VECTOR_BUILD)
const PairTables& EucJpMsPairTables() {
  static const std::unique_ptr<PairTables> tables = [] {
    auto built = std::make_unique<PairTables>();
    portable::BuildPairTables<portable::EucJpMsRules>(*built);
    return built;
  }();
  return *tables;
}
#endif

}  // namespace textstream::detail
