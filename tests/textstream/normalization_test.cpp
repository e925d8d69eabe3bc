// Normalization held to the Unicode Character Database's own conformance
// test: every line of NormalizationTest.txt, for NFC and NFKC, through the
// text stage as a conversion runs it, whole and a unit at a time.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "text/text_stage.h"

namespace textstream_test {
namespace {

using textstream::detail::NormalForm;
using textstream::detail::StagePlan;
using textstream::detail::StageSink;
using textstream::detail::TextChanges;
using textstream::detail::TextStage;

class Collected final : public StageSink {
 public:
  bool Same(std::u16string_view text) override {
    text_ += text;
    return true;
  }
  bool Changed(std::u16string_view, std::u16string_view output,
               std::span<const textstream::detail::StageMark>) override {
    text_ += output;
    return true;
  }
  void TooLong() override { ADD_FAILURE() << "segment too long"; }
  void WordsLeft(std::size_t) override {}
  const std::u16string& text() const { return text_; }

 private:
  std::u16string text_;
};

class Normalizer {
 public:
  explicit Normalizer(NormalForm form)
      : plan_(ChangesFor(form)), stage_(plan_) {}

  // Fed whole, or a character at a time, so that every place between
  // characters is a chunk's end (a decoder never ends one inside a pair).
  // One stage for every text, as a conversion's goes on from text to text.
  std::u16string operator()(const std::u16string& text, bool by_unit) {
    TextStage& stage = stage_;
    Collected out;
    if (by_unit) {
      for (std::size_t at = 0; at < text.size();) {
        const std::size_t width =
            at + 1 < text.size() && text[at] >= 0xD800 && text[at] < 0xDC00 ? 2
                                                                            : 1;
        EXPECT_TRUE(
            stage.Feed(std::u16string_view(text).substr(at, width), out));
        at += width;
      }
    } else {
      EXPECT_TRUE(stage.Feed(text, out));
    }
    EXPECT_TRUE(stage.Flush(out));
    return out.text();
  }

 private:
  static TextChanges ChangesFor(NormalForm form) {
    TextChanges changes;
    changes.normalization = form;
    return changes;
  }
  StagePlan plan_;
  TextStage stage_;
};

std::u16string Utf16(char32_t c) {
  if (c < 0x10000) return std::u16string(1, static_cast<char16_t>(c));
  return {static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)),
          static_cast<char16_t>(0xDC00 + (c & 0x3FF))};
}

std::u16string Column(const std::string& field, std::vector<char32_t>* codes) {
  std::istringstream in(field);
  std::u16string text;
  for (std::string hex; in >> hex;) {
    const auto c = static_cast<char32_t>(std::stoul(hex, nullptr, 16));
    if (codes != nullptr) codes->push_back(c);
    text += Utf16(c);
  }
  return text;
}

std::string Hex(const std::u16string& text) {
  std::string out;
  char cell[8];
  for (const char16_t unit : text) {
    std::snprintf(cell, sizeof cell, "%04X ", static_cast<unsigned>(unit));
    out += cell;
  }
  return out;
}

TEST(NormalizationTest, EveryLineOfTheDatabasesTest) {
  std::ifstream in(TEXTSTREAM_NORMALIZATION_TEST);
  ASSERT_TRUE(in) << TEXTSTREAM_NORMALIZATION_TEST;
  Normalizer nfc(NormalForm::kNfc);
  Normalizer nfkc(NormalForm::kNfkc);
  std::set<char32_t> part_one;
  bool in_part_one = false;
  std::size_t lines = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("@Part")) in_part_one = line.starts_with("@Part1");
    line = line.substr(0, line.find('#'));
    std::vector<std::string> fields;
    std::istringstream split(line);
    for (std::string field; std::getline(split, field, ';');)
      fields.push_back(field);
    if (fields.size() < 5) continue;
    std::vector<char32_t> source_codes;
    std::u16string c[5];
    for (int k = 0; k < 5; ++k)
      c[k] = Column(fields[k], k == 0 ? &source_codes : nullptr);
    if (in_part_one && source_codes.size() == 1)
      part_one.insert(source_codes[0]);
    ++lines;
    // NFC: c2 == NFC(c1) == NFC(c2) == NFC(c3), c4 == NFC(c4) == NFC(c5);
    // NFKC: c4 == NFKC(c1..c5).
    const int nfc_expected[5] = {1, 1, 1, 3, 3};
    for (int k = 0; k < 5; ++k) {
      for (const bool by_unit : {false, true}) {
        ASSERT_EQ(Hex(nfc(c[k], by_unit)), Hex(c[nfc_expected[k]]))
            << "NFC of column " << k + 1 << ": " << line;
        ASSERT_EQ(Hex(nfkc(c[k], by_unit)), Hex(c[3]))
            << "NFKC of column " << k + 1 << ": " << line;
      }
    }
  }
  EXPECT_GT(lines, 19000u);
  std::cout << lines
            << " lines of NormalizationTest.txt, each for NFC and "
               "NFKC\n";
  // Every other code point is its own NFC and NFKC.
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if ((c >= 0xD800 && c <= 0xDFFF) || part_one.count(c) != 0) continue;
    const std::u16string alone = Utf16(c);
    ASSERT_EQ(nfc(alone, false), alone) << std::hex << static_cast<unsigned>(c);
    ASSERT_EQ(nfkc(alone, false), alone)
        << std::hex << static_cast<unsigned>(c);
  }
}

}  // namespace
}  // namespace textstream_test
