#include "detection/japanese_likelihood.h"

#include <array>
#include <cmath>
#include <cstddef>

#include "detection/char_class.h"

namespace textstream::detail {
namespace {

enum Group { kAscii, kKana, kKanji, kSymbol, kRare, kGroups };

struct ClassShare {
  CharClass kind;
  Group group;
  double share;    // of the group's characters
  double members;  // characters of the class, taken as equally likely
};

// Rough shares, set from the structure of the writing and of the JIS
// standard (level 1 holds the common kanji) rather than fitted to any
// corpus: what separates readings is the orders of magnitude between the
// first rows and the last. ASCII letters are spread by English frequencies
// below.
constexpr ClassShare kShares[] = {
    {CharClass::kAsciiLetter, kAscii, 0.60, 1},
    {CharClass::kAsciiDigit, kAscii, 0.05, 10},
    {CharClass::kSpace, kAscii, 0.15, 1},
    {CharClass::kAsciiPunctuation, kAscii, 0.12, 32},
    {CharClass::kLineBreakOrTab, kAscii, 0.08, 3},
    {CharClass::kHiragana, kKana, 0.75, 83},
    {CharClass::kKatakana, kKana, 0.25, 86},
    {CharClass::kHalfwidthKatakana, kKana, 2e-3, 63},
    {CharClass::kKanjiLevel1, kKanji, 0.98, 2965},
    {CharClass::kKanjiLevel2, kKanji, 0.02, 3390},
    {CharClass::kVendorExtension, kKanji, 5e-4, 800},
    {CharClass::kJis0212Only, kKanji, 5e-5, 5800},
    {CharClass::kJisPunctuation, kSymbol, 0.80, 94},
    {CharClass::kFullwidthAlnum, kSymbol, 0.15, 62},
    {CharClass::kJisSymbol, kSymbol, 0.05, 500},
    {CharClass::kLatin, kSymbol, 1e-3, 400},
    {CharClass::kSurrogate, kRare, 0.3, 1000},  // each half of a pair
    {CharClass::kOther, kRare, 0.5, 40000},
    {CharClass::kPrivateUse, kRare, 0.1, 6400},
    {CharClass::kControl, kRare, 0.1, 60},
    {CharClass::kNul, kRare, 1e-3, 1},
};

// How often a character of each group follows one of each group: runs are
// the rule, and the rare group is rare after anything.
constexpr double kFollows[kGroups][kGroups] = {
    // ASCII, kana, kanji, symbol, rare
    {0.93, 0.03, 0.02, 0.02, 1e-6},  // after ASCII
    {0.05, 0.55, 0.25, 0.15, 1e-6},  // after kana
    {0.05, 0.40, 0.45, 0.10, 1e-6},  // after kanji
    {0.35, 0.25, 0.25, 0.15, 1e-6},  // after a symbol
    {0.25, 0.25, 0.25, 0.25, 1e-3},  // after a rare one
};
constexpr double kStarts[kGroups] = {0.4, 0.25, 0.2, 0.15, 1e-6};

// English letter frequencies, a to z, in percent.
constexpr double kLetterPercent[26] = {
    8.2, 1.5, 2.8, 4.3, 12.7, 2.2, 2.0, 6.1, 7.0, 0.15, 0.8,  4.0, 2.4,
    6.7, 7.5, 1.9, 0.1, 6.0,  6.3, 9.1, 2.8, 1.0, 2.4,  0.15, 2.0, 0.07};
constexpr double kLowerCaseShare = 0.8;

struct Model {
  std::array<double, static_cast<std::size_t>(CharClass::kCount)> class_cost{};
  std::array<Group, static_cast<std::size_t>(CharClass::kCount)> group{};
  std::array<double, 128> letter_cost{};
  double follow_cost[kGroups + 1][kGroups] = {};  // the last row: at start
};

Model MakeModel() {
  Model model;
  for (const ClassShare& row : kShares) {
    const auto k = static_cast<std::size_t>(row.kind);
    model.class_cost[k] = -std::log2(row.share / row.members);
    model.group[k] = row.group;
  }
  const double letters = kShares[0].share;
  for (int i = 0; i < 26; ++i) {
    const double p = kLetterPercent[i] / 100 * letters;
    model.letter_cost['a' + i] = -std::log2(p * kLowerCaseShare);
    model.letter_cost['A' + i] = -std::log2(p * (1 - kLowerCaseShare));
  }
  for (int from = 0; from < kGroups; ++from)
    for (int to = 0; to < kGroups; ++to)
      model.follow_cost[from][to] = -std::log2(kFollows[from][to]);
  for (int to = 0; to < kGroups; ++to)
    model.follow_cost[kGroups][to] = -std::log2(kStarts[to]);
  return model;
}

const Model& TheModel() {
  static const Model model = MakeModel();
  return model;
}

}  // namespace

void JapaneseLikelihood::Add(std::u16string_view text) {
  const Model& model = TheModel();
  double bits = 0;
  int previous = previous_group_ < 0 ? kGroups : previous_group_;
  for (const char16_t unit : text) {
    const auto k = static_cast<std::size_t>(ClassOf(unit));
    const Group group = model.group[k];
    bits += model.follow_cost[previous][group];
    bits += ClassOf(unit) == CharClass::kAsciiLetter ? model.letter_cost[unit]
                                                     : model.class_cost[k];
    previous = group;
  }
  if (!text.empty()) previous_group_ = previous;
  bits_ += bits;
  characters_ += text.size();
}

void JapaneseLikelihood::FollowAscii() { previous_group_ = kAscii; }

double JapaneseLikelihood::BitsPerCharacter() const {
  return characters_ == 0 ? 0 : bits_ / static_cast<double>(characters_);
}

}  // namespace textstream::detail
