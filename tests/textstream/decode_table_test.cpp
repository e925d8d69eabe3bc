// Every code of Shift_JIS and EUC-JP (and ISO-2022-JP's JIS X 0208 codes)
// loaded through LoadFromFile and checked twice: against the published index
// files with the standard's pointer formulas, and against glibc's iconv
// (CP932, EUC-JP-MS) with its known differences named one by one.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "charset_model/decode.h"
#include "charset_model/indexes.h"
#include "charset_model/jis_codes.h"
#include "test_support.h"

namespace textstream_test {
namespace {

using MaybeText = std::optional<std::u16string>;
using CodeRule = std::function<MaybeText(const std::string& code)>;

std::string Describe(const MaybeText& text) {
  if (!text) return "refused";
  std::string out;
  for (const char32_t c : ToCodePoints(*text)) {
    if (!out.empty()) out += ' ';
    out += CodePointName(c);
  }
  return out.empty() ? "nothing" : out;
}

MaybeText Text(std::optional<char32_t> code_point) {
  if (!code_point) return std::nullopt;
  return FromCodePoints(std::u32string(1, *code_point));
}

std::string Byte(unsigned value) {
  return std::string(1, static_cast<char>(value));
}
unsigned char At(const std::string& code, std::size_t i) {
  return static_cast<unsigned char>(code[i]);
}

std::vector<std::string> ShiftJisTwoByteCodes() {
  std::vector<std::string> codes;
  for (unsigned lead = 0x81; lead <= 0xFC; ++lead) {
    if (lead > 0x9F && lead < 0xE0) continue;
    for (unsigned trail = 0x40; trail <= 0xFC; ++trail) {
      if (trail != 0x7F) codes.push_back(Byte(lead) + Byte(trail));
    }
  }
  return codes;
}

// JIS X 0208 codes, 0x8E codes over the whole second-byte range, and the
// three-byte 0x8F JIS X 0212 codes.
std::vector<std::string> EucJpCodes() {
  std::vector<std::string> codes;
  for (unsigned first = 0xA1; first <= 0xFE; ++first) {
    for (unsigned second = 0xA1; second <= 0xFE; ++second) {
      codes.push_back(Byte(first) + Byte(second));
      codes.push_back(Byte(0x8F) + Byte(first) + Byte(second));
    }
    codes.push_back(Byte(0x8E) + Byte(first));
  }
  return codes;
}

std::vector<std::string> Iso2022JpJis0208Codes() {
  std::vector<std::string> codes;
  for (unsigned row = 0x21; row <= 0x7E; ++row) {
    for (unsigned cell = 0x21; cell <= 0x7E; ++cell) {
      codes.push_back(Byte(row) + Byte(cell));
    }
  }
  return codes;
}

std::vector<std::string> EveryByte() {
  std::vector<std::string> bytes;
  for (unsigned b = 0; b <= 0xFF; ++b) bytes.push_back(Byte(b));
  return bytes;
}

MaybeText ShiftJisFromIndex(const std::string& code) {
  return Text(model::ShiftJisCode(At(code, 0), At(code, 1)));
}
MaybeText EucJpFromIndex(const std::string& code) {
  if (code.size() == 3) {
    return Text(model::EucJp0212Code(At(code, 1), At(code, 2)));
  }
  return Text(model::EucJpCode(At(code, 0), At(code, 1)));
}
MaybeText Iso2022JpFromIndex(const std::string& code) {
  return Text(model::Iso2022JpCode(At(code, 0), At(code, 1)));
}

// How the standard reads a file of one byte: a lead byte with no trail, or
// a byte that starts no code at all, is refused.
MaybeText ByteAlone(Charset charset, unsigned char b) {
  const model::Decoded decoded =
      model::Decode(charset, std::string(1, static_cast<char>(b)));
  if (decoded.error_offset) return std::nullopt;
  return decoded.text;
}

// What LoadFromFile made of each code: its text, or nothing when refused.
using Outcomes = std::map<std::string, MaybeText>;

struct Framing {
  std::string before;  // bytes that put the decoder in the codes' state
  std::string after;   // bytes that take it back to ASCII for the line end
};

Outcomes LoadOneByOne(std::u16string_view charset,
                      const std::vector<std::string>& codes,
                      const Framing& framing = {}) {
  TempDir dir;
  Outcomes outcomes;
  for (const std::string& code : codes) {
    const Decoded decoded =
        DecodeWithStream(dir, charset, framing.before + code + framing.after);
    outcomes[code] =
        decoded.status.ok() ? MaybeText(decoded.text) : std::nullopt;
  }
  return outcomes;
}

// Codes the index accepts are loaded together, a line each, which keeps the
// suite fast; a code it refuses needs a file of its own, since a load stops
// at the first malformed byte. If the shared file fails, its codes are
// loaded one by one so that each difference is named.
Outcomes LoadEach(std::u16string_view charset,
                  const std::vector<std::string>& codes,
                  const CodeRule& from_index, const Framing& framing = {}) {
  std::vector<std::string> accepted;
  std::vector<std::string> refused;
  std::string together;
  for (const std::string& code : codes) {
    if (!from_index(code)) {
      refused.push_back(code);
      continue;
    }
    accepted.push_back(code);
    together += framing.before + code + framing.after + "\n";
  }
  Outcomes outcomes = LoadOneByOne(charset, refused, framing);

  TempDir dir;
  const Decoded decoded = DecodeWithStream(dir, charset, together);
  std::vector<std::u16string> lines(1);
  for (const char16_t unit : decoded.text) {
    if (unit == u'\n') {
      lines.emplace_back();
    } else {
      lines.back() += unit;
    }
  }
  lines.pop_back();  // after the last line end
  if (!decoded.status.ok() || lines.size() != accepted.size()) {
    outcomes.merge(LoadOneByOne(charset, accepted, framing));
    return outcomes;
  }
  for (std::size_t i = 0; i < accepted.size(); ++i) {
    outcomes[accepted[i]] = lines[i];
  }
  return outcomes;
}

// "82 A0: got X, expected Y" for every code whose outcome is not `expected`.
std::vector<std::string> Mismatches(const Outcomes& outcomes,
                                    const CodeRule& expected) {
  std::vector<std::string> lines;
  for (const auto& [code, got] : outcomes) {
    const MaybeText want = expected(code);
    if (got != want) {
      lines.push_back(Hex(code) + ": got " + Describe(got) + ", expected " +
                      Describe(want));
    }
  }
  return lines;
}

CodeRule ThroughIconv(Iconv& converter) {
  return [&converter](const std::string& code) {
    return IconvDecode(converter, code);
  };
}

TEST(ShiftJisCodes, EveryTwoByteCodeDecodesAsTheIndexAndCp932Say) {
  const Outcomes outcomes = LoadEach(textstream::kShiftJis,
                                     ShiftJisTwoByteCodes(), ShiftJisFromIndex);
  ASSERT_EQ(outcomes.size(), 60u * 188u);
  EXPECT_EQ(Mismatches(outcomes, ShiftJisFromIndex),
            std::vector<std::string>{});

  // glibc's CP932 reads every two-byte code as the standard does, the user
  // defined area F040..F9FC as U+E000..U+E757 included.
  Iconv cp932("UTF-16LE", "CP932");
  EXPECT_EQ(Mismatches(outcomes, ThroughIconv(cp932)),
            std::vector<std::string>{});
}

TEST(Iso2022JpCodes, EveryJis0208CodeDecodesAsTheIndexSays) {
  const Outcomes outcomes =
      LoadEach(textstream::kIso2022Jp, Iso2022JpJis0208Codes(),
               Iso2022JpFromIndex, Framing{"\x1B$B", "\x1B(B"});
  ASSERT_EQ(outcomes.size(), 94u * 94u);
  EXPECT_EQ(Mismatches(outcomes, Iso2022JpFromIndex),
            std::vector<std::string>{});
}

// Where glibc's EUC-JP-MS parts from the standard, by code.
enum class EucJpMsDifference {
  kNone,
  // F5A1..FEFE: glibc reads rows 85..94 as the private use area; the
  // standard reads the NEC-selected IBM rows 89..92 and refuses the rest.
  kRows85To94AsPrivateUse,
  // 8F F5A1..8F FEFE: the same rows of JIS X 0212, U+E3AC onwards.
  kJis0212Rows85To94AsPrivateUse,
  // 8F F3F3..8F F4FE: glibc keeps the IBM extensions here; JIS X 0212 has
  // nothing there.
  kIbmExtensionsInJis0212,
  // 8F A2C3: glibc reads FULLWIDTH BROKEN BAR, the index BROKEN BAR.
  kBrokenBar,
};

EucJpMsDifference ExpectedEucJpMsDifference(const std::string& code) {
  if (code.size() == 2 && At(code, 0) >= 0xF5) {
    return EucJpMsDifference::kRows85To94AsPrivateUse;
  }
  if (code.size() == 3 && At(code, 1) >= 0xF5) {
    return EucJpMsDifference::kJis0212Rows85To94AsPrivateUse;
  }
  if (code.size() == 3 &&
      ((At(code, 1) == 0xF3 && At(code, 2) >= 0xF3) || At(code, 1) == 0xF4)) {
    return EucJpMsDifference::kIbmExtensionsInJis0212;
  }
  if (code == "\x8F\xA2\xC3") return EucJpMsDifference::kBrokenBar;
  return EucJpMsDifference::kNone;
}

char32_t PrivateUseOfRows85To94(unsigned char row, unsigned char cell) {
  return 0xE000 + (row - 0xF5) * 94 + (cell - 0xA1);
}

TEST(EucJpCodes, EveryCodeDecodesAsTheIndexAndEucJpMsSayBarKnownDifferences) {
  const Outcomes outcomes =
      LoadEach(textstream::kEucJp, EucJpCodes(), EucJpFromIndex);
  ASSERT_EQ(outcomes.size(), 2u * 94u * 94u + 94u);
  EXPECT_EQ(Mismatches(outcomes, EucJpFromIndex), std::vector<std::string>{});

  Iconv eucjp_ms("UTF-16LE", "EUC-JP-MS");
  std::map<EucJpMsDifference, int> seen;
  std::vector<std::string> unexpected;
  std::vector<std::size_t> ibm_pointers;  // in the order glibc places them
  for (const auto& [code, ours] : outcomes) {
    const MaybeText glibc = IconvDecode(eucjp_ms, code);
    const EucJpMsDifference difference = ExpectedEucJpMsDifference(code);
    ++seen[difference];
    bool as_known = false;
    switch (difference) {
      case EucJpMsDifference::kNone:
        as_known = ours == glibc;
        break;
      case EucJpMsDifference::kRows85To94AsPrivateUse:
        as_known =
            glibc == Text(PrivateUseOfRows85To94(At(code, 0), At(code, 1)));
        break;
      case EucJpMsDifference::kJis0212Rows85To94AsPrivateUse:
        as_known =
            !ours && glibc == Text(0x3AC + PrivateUseOfRows85To94(At(code, 1),
                                                                  At(code, 2)));
        break;
      case EucJpMsDifference::kIbmExtensionsInJis0212: {
        const std::u32string c = glibc ? ToCodePoints(*glibc) : U"";
        const auto pointer =
            c.size() == 1
                ? model::JisIndexes::Get().jis0208.FirstPointer(c[0], 0, 10715)
                : std::nullopt;
        if (pointer) ibm_pointers.push_back(*pointer);
        as_known = !ours && pointer.has_value();
        break;
      }
      case EucJpMsDifference::kBrokenBar:
        as_known = ours == u"\u00A6" && glibc == u"\uFFE4";
        break;
    }
    if (!as_known) {
      unexpected.push_back(Hex(code) + ": ours " + Describe(ours) + ", glibc " +
                           Describe(glibc));
    }
  }
  EXPECT_EQ(unexpected, std::vector<std::string>{});
  EXPECT_EQ(seen[EucJpMsDifference::kRows85To94AsPrivateUse], 10 * 94);
  EXPECT_EQ(seen[EucJpMsDifference::kJis0212Rows85To94AsPrivateUse], 10 * 94);
  EXPECT_EQ(seen[EucJpMsDifference::kIbmExtensionsInJis0212], 12 + 94);
  EXPECT_EQ(seen[EucJpMsDifference::kBrokenBar], 1);
  EXPECT_TRUE(std::is_sorted(ibm_pointers.begin(), ibm_pointers.end()));
}

class SingleBytes : public testing::TestWithParam<Charset> {};

TEST_P(SingleBytes, EveryByteAloneDecodesAsTheStandardSays) {
  const Charset charset = GetParam();
  EXPECT_EQ(Mismatches(LoadOneByOne(Name(charset), EveryByte()),
                       [charset](const std::string& code) {
                         return ByteAlone(charset, At(code, 0));
                       }),
            std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(InEveryJisCharset, SingleBytes,
                         testing::ValuesIn(model::kJisCharsets),
                         CharsetParamName);

// glibc reads single bytes as the standard does but for the bytes listed.
struct GlibcSingleBytesCase {
  const char* label;
  const char* iconv_name;
  Charset charset;
  std::set<unsigned> glibc_reads_as_itself;  // where the standard refuses
  std::set<unsigned> glibc_refuses;          // where the standard reads
};

void PrintTo(const GlibcSingleBytesCase& c, std::ostream* out) {
  *out << c.iconv_name;
}

class GlibcSingleBytes : public testing::TestWithParam<GlibcSingleBytesCase> {};

TEST_P(GlibcSingleBytes, AgreeWithTheStandardBarKnownDifferences) {
  const GlibcSingleBytesCase& c = GetParam();
  Iconv glibc("UTF-16LE", c.iconv_name);
  Outcomes glibc_outcomes;
  for (const std::string& code : EveryByte()) {
    glibc_outcomes[code] = IconvDecode(glibc, code);
  }
  const auto standard_then_known = [&c](const std::string& code) {
    const unsigned char b = At(code, 0);
    const MaybeText standard = ByteAlone(c.charset, b);
    if (c.glibc_reads_as_itself.count(b)) {
      EXPECT_EQ(standard, std::nullopt) << Hex(code);
      return Text(b);
    }
    if (c.glibc_refuses.count(b)) {
      EXPECT_NE(standard, std::nullopt) << Hex(code);
      return MaybeText();
    }
    return standard;
  };
  EXPECT_EQ(Mismatches(glibc_outcomes, standard_then_known),
            std::vector<std::string>{});
}

// EUC-JP-MS reads 80..9F as C1 controls, but for 8E and 8F.
std::set<unsigned> C1ControlsOutsideEucJp() {
  std::set<unsigned> c1_controls;
  for (unsigned b = 0x80; b <= 0x9F; ++b) {
    if (b != 0x8E && b != 0x8F) c1_controls.insert(b);
  }
  return c1_controls;
}

INSTANTIATE_TEST_SUITE_P(
    InEveryJisCharset, GlibcSingleBytes,
    testing::Values(
        GlibcSingleBytesCase{"Cp932", "CP932", Charset::kShiftJis, {}, {0x80}},
        GlibcSingleBytesCase{"EucJpMs",
                             "EUC-JP-MS",
                             Charset::kEucJp,
                             C1ControlsOutsideEucJp(),
                             {}},
        GlibcSingleBytesCase{
            "Iso2022Jp", "ISO-2022-JP", Charset::kIso2022Jp, {0x0E, 0x0F}, {}}),
    LabelParamName());

}  // namespace
}  // namespace textstream_test
