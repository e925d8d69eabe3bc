// Every character of the index files saved in each JIS charset through
// SaveToFile: checked against the bytes the index files and the standard's
// encoder rules give, read back through LoadFromFile, and compared with
// glibc's iconv, whose known differences are named one by one.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "charset_model/encode.h"
#include "charset_model/indexes.h"
#include "charset_model/round_trip.h"
#include "test_support.h"

namespace textstream_test {
namespace {

using MaybeBytes = std::optional<std::string>;

// Where glibc's converter writes an index character differently.
enum class GlibcDifference {
  kNone,
  // EUC-JP-MS: the standard writes the NEC-selected IBM rows 89..92
  // (F9A1..FCFE); glibc writes these characters as three-byte 0x8F codes.
  kIbmRowsAsThreeByteCodes,
  // ISO-2022-JP: glibc's has no halfwidth katakana; the standard writes
  // their fullwidth forms.
  kHalfwidthKatakana,
  // ISO-2022-JP: glibc holds the JIS-standard form of six characters where
  // the tables hold the Windows form; it writes the JIS form to our bytes.
  kWindowsForm,
  // ISO-2022-JP: glibc's lacks NEC row 13 and the NEC-selected IBM rows.
  kNecRow13,
  kNecSelectedIbmRows,
};

struct TargetCase {
  Charset charset;
  const char* iconv_name;
  std::map<GlibcDifference, int> differences;  // how many of each
};

void PrintTo(const TargetCase& target, std::ostream* out) {
  PrintTo(target.charset, out);
}

// The JIS-standard form glibc's ISO-2022-JP holds where the tables hold
// `windows_form`; 0 for none. It holds U+2015 itself, so EM DASH is not one.
char32_t JisFormOf(char32_t windows_form) {
  for (const model::JisStandardForm& form : model::kJisStandardForms) {
    if (form.windows == windows_form && form.jis != 0x2014) return form.jis;
  }
  return 0;
}

GlibcDifference ExpectedDifference(Charset charset, char32_t c,
                                   const MaybeBytes& ours) {
  const auto byte = [&](std::size_t i) {
    return ours && ours->size() > i ? static_cast<unsigned char>((*ours)[i])
                                    : 0;
  };
  if (charset == Charset::kEucJp && byte(0) >= 0xF9 && byte(0) <= 0xFC) {
    return GlibcDifference::kIbmRowsAsThreeByteCodes;
  }
  if (charset != Charset::kIso2022Jp) return GlibcDifference::kNone;
  if (model::IsHalfwidthKatakana(c)) return GlibcDifference::kHalfwidthKatakana;
  if (JisFormOf(c) != 0) return GlibcDifference::kWindowsForm;
  if (byte(3) == 0x2D) return GlibcDifference::kNecRow13;  // after ESC $ B
  if (byte(3) >= 0x79 && byte(3) <= 0x7C) {
    return GlibcDifference::kNecSelectedIbmRows;
  }
  return GlibcDifference::kNone;
}

// Whether glibc's bytes `glibc` for `c` are the kind of difference expected.
bool IsAsExpected(GlibcDifference difference, const TargetCase& target,
                  char32_t c, const MaybeBytes& ours, const MaybeBytes& glibc) {
  switch (difference) {
    case GlibcDifference::kNone:
      return ours == glibc;
    case GlibcDifference::kIbmRowsAsThreeByteCodes: {
      if (!glibc || glibc->size() != 3 || (*glibc)[0] != '\x8F') return false;
      Iconv back("UTF-16LE", target.iconv_name);
      return IconvDecode(back, *glibc) == FromCodePoints(std::u32string(1, c));
    }
    case GlibcDifference::kWindowsForm: {
      Iconv jis(target.iconv_name, "UTF-16LE");
      const std::u32string jis_form(1, JisFormOf(c));
      return !glibc && IconvEncode(jis, FromCodePoints(jis_form)) == ours;
    }
    case GlibcDifference::kHalfwidthKatakana:
    case GlibcDifference::kNecRow13:
    case GlibcDifference::kNecSelectedIbmRows:
      return ours && !glibc;
  }
  return false;
}

std::vector<std::string> SplitLines(std::string_view bytes) {
  std::vector<std::string> lines(1);
  for (const char b : bytes) {
    if (b == '\n') {
      lines.emplace_back();
    } else {
      lines.back() += b;
    }
  }
  lines.pop_back();  // after the last line end
  return lines;
}

std::string Describe(const MaybeBytes& bytes) {
  return bytes ? Hex(*bytes) : "refused";
}

class IndexCharacters : public testing::TestWithParam<TargetCase> {};

TEST_P(IndexCharacters, SaveAsTheIndexSaysReadBackAndMatchGlibc) {
  const TargetCase& target = GetParam();
  const Charset charset = target.charset;
  TempDir dir;

  // Every character the charset holds goes into one text, a line each.
  std::vector<char32_t> held;
  std::vector<char32_t> refused;
  std::u32string text;
  std::u32string read_back;
  for (const char32_t c : model::EveryIndexCharacter()) {
    if (!model::Holds(charset, c)) {
      refused.push_back(c);
      continue;
    }
    held.push_back(c);
    text += {c, U'\n'};
    read_back += {model::ReadBack(charset, c), U'\n'};
  }
  const Encoded saved =
      EncodeWithStream(dir, Name(charset), FromCodePoints(text));
  ASSERT_TRUE(saved.status.ok()) << saved.status.message();
  const std::vector<std::string> pieces = SplitLines(saved.bytes);
  ASSERT_EQ(pieces.size(), held.size());

  std::map<char32_t, MaybeBytes> ours;
  std::vector<std::string> wrong_bytes;
  for (std::size_t i = 0; i < held.size(); ++i) {
    ours[held[i]] = pieces[i];
    const MaybeBytes want = model::BytesAlone(charset, held[i]);
    if (pieces[i] != want) {
      wrong_bytes.push_back(CodePointName(held[i]) + ": wrote " +
                            Hex(pieces[i]) + ", expected " + Describe(want));
    }
  }
  EXPECT_EQ(wrong_bytes, std::vector<std::string>{});

  const Decoded loaded = DecodeWithStream(dir, Name(charset), saved.bytes);
  ASSERT_TRUE(loaded.status.ok()) << loaded.status.message();
  EXPECT_TRUE(loaded.text == FromCodePoints(read_back));

  std::vector<std::string> wrongly_written;
  for (const char32_t c : refused) {
    ours[c] = std::nullopt;
    const Encoded alone = EncodeWithStream(
        dir, Name(charset), FromCodePoints(std::u32string(1, c)));
    if (alone.status.code() != textstream::StatusCode::kUnrepresentable) {
      wrongly_written.push_back(CodePointName(c) + ": " + Hex(alone.bytes));
    }
  }
  EXPECT_EQ(wrongly_written, std::vector<std::string>{});

  Iconv glibc(target.iconv_name, "UTF-16LE");
  std::map<GlibcDifference, int> differences;
  std::vector<std::string> unexpected;
  for (const auto& [c, bytes] : ours) {
    const MaybeBytes glibc_bytes =
        IconvEncode(glibc, FromCodePoints(std::u32string(1, c)));
    const GlibcDifference difference = ExpectedDifference(charset, c, bytes);
    if (difference != GlibcDifference::kNone) ++differences[difference];
    if (!IsAsExpected(difference, target, c, bytes, glibc_bytes)) {
      unexpected.push_back(CodePointName(c) + ": ours " + Describe(bytes) +
                           ", glibc " + Describe(glibc_bytes));
    }
  }
  EXPECT_EQ(unexpected, std::vector<std::string>{});
  EXPECT_EQ(differences, target.differences);
}

INSTANTIATE_TEST_SUITE_P(
    JisCharsets, IndexCharacters,
    testing::Values(TargetCase{Charset::kShiftJis, "CP932", {}},
                    TargetCase{
                        Charset::kEucJp,
                        "EUC-JP-MS",
                        {{GlibcDifference::kIbmRowsAsThreeByteCodes, 373}}},
                    // glibc refuses 516 characters that the standard writes.
                    TargetCase{Charset::kIso2022Jp,
                               "ISO-2022-JP",
                               {{GlibcDifference::kHalfwidthKatakana, 63},
                                {GlibcDifference::kWindowsForm, 6},
                                {GlibcDifference::kNecRow13, 74},
                                {GlibcDifference::kNecSelectedIbmRows, 373}}}),
    [](const testing::TestParamInfo<TargetCase>& info) {
      return NameInTests(info.param.charset);
    });

}  // namespace
}  // namespace textstream_test
