// EUC-JP as the Encoding Standard defines it, strict in both directions,
// plus writing JIS X 0212 characters in the three-byte form it reads.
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

bool IsRowOrCell(unsigned char b) { return b >= 0xA1 && b <= 0xFE; }

struct EucJpRules {
  static std::size_t DecodeOne(const unsigned char* in,
                               const unsigned char* end, char16_t& out) {
    const unsigned char b = in[0];
    const std::size_t left = static_cast<std::size_t>(end - in);
    if (b == kSingleShift2) {
      if (left < 2 || in[1] < 0xA1 || in[1] > 0xDF) return 0;
      out = static_cast<char16_t>(kHalfwidthKatakanaFirst - 0xA1 + in[1]);
      return 2;
    }
    if (b == kSingleShift3) {
      if (left < 3 || !IsRowOrCell(in[1]) || !IsRowOrCell(in[2])) return 0;
      out = tables::kJis0212Decode[(in[1] - 0xA1) * 94 + in[2] - 0xA1];
      return out != 0 ? 3 : 0;
    }
    if (!IsRowOrCell(b) || left < 2 || !IsRowOrCell(in[1])) return 0;
    out = tables::kJis0208Decode[(b - 0xA1) * 94 + in[1] - 0xA1];
    return out != 0 ? 2 : 0;
  }

  static std::size_t EncodeOne(char32_t c, unsigned char* out) {
    c = ToWindowsForm(c);
    if (c == 0xA5) return PutByte(0x5C, out);
    if (c == 0x203E) return PutByte(0x7E, out);
    if (IsHalfwidthKatakana(c)) {
      out[0] = kSingleShift2;
      out[1] = static_cast<unsigned char>(c - kHalfwidthKatakanaFirst + 0xA1);
      return 2;
    }
    if (const std::size_t two = PutTwoBytes(tables::kJis0208Encode[c], out))
      return two;
    const std::uint16_t extra = tables::kJis0212Encode[c];
    if (extra == 0) return 0;
    out[0] = kSingleShift3;
    return 1 + PutTwoBytes(extra, out + 1);
  }

  static const PairTables& Tables() { return EucJpPairTables(); }

  static bool IsLeadByte(unsigned char b) {
    return IsRowOrCell(b) || b == kSingleShift2;
  }
  static bool IsTrailByte(unsigned char b) { return IsRowOrCell(b); }
  static bool IsSingleByte(unsigned char b) { return b < 0x80; }
#if defined(__AVX2__)
  // Hiragana, katakana, fullwidth digits and letters, for the vector check
  // (simd/multibyte_check.h).
  static constexpr unsigned char kCommonLeads[] = {0xA4, 0xA5, 0xA3};

  // Every byte from 0x80 is taken to lead a pair, but 0x8F, which leads a
  // longer form. A byte that leads nothing finds its pair's entry 0 in the
  // table, and the stretch is decoded again one character at a time, which
  // decides the error; 0x8F would be found so every time, so the steps stop
  // at it instead.
  static Bytes LeadCapable(Bytes bytes) {
    return AndNot(bytes, bytes == Bytes::Splat(kSingleShift3));
  }
#endif
};

}  // namespace

DecodeResult DecodeEucJp(const unsigned char* in, std::size_t size,
                         char16_t* out, DecodeState&) {
  return DecodeMultiByte<EucJpRules>(in, size, out);
}

#if defined(__AVX2__)
std::size_t QuickCheckEucJp(const unsigned char* in, std::size_t size,
                            DecodeState& state, std::size_t& units) {
  return QuickCheckMultiByte<EucJpRules>(in, size, state, units);
}
#endif

std::unique_ptr<Encoder> MakeEucJpEncoder() {
  return MakeMultiByteEncoder<EucJpRules>();
}

}  // namespace TEXTSTREAM_ISA

#if !defined(TEXTSTREAM_VECTOR_BUILD)
const PairTables& EucJpPairTables() {
  static const std::unique_ptr<PairTables> tables = [] {
    auto built = std::make_unique<PairTables>();
    portable::BuildPairTables<portable::EucJpRules>(*built);
    return built;
  }();
  return *tables;
}
#endif

}  // namespace textstream::detail
