#include "japanese_likelihood.h"

#include <array>
#include <cmath>

#include "char_class.h"

namespace textconv {
namespace {

struct ClassShare {
  CharClass kind;
  double share;    // of the characters of a Japanese text
  double members;  // characters of the class, taken as equally likely
};

// Rough shares of general Japanese writing with some markup, set from the
// structure of the JIS standard (level 1 holds the common kanji) rather than
// fitted to any corpus; what separates readings is the orders of magnitude
// between the first and the last rows.
constexpr ClassShare kShares[] = {
    {CharClass::kAsciiLetter, 0.15, 52},
    {CharClass::kAsciiDigit, 0.02, 10},
    {CharClass::kSpace, 0.05, 1},
    {CharClass::kAsciiPunctuation, 0.04, 32},
    {CharClass::kLineBreakOrTab, 0.03, 3},
    {CharClass::kHiragana, 0.30, 83},
    {CharClass::kKatakana, 0.08, 86},
    {CharClass::kJisPunctuation, 0.08, 94},
    {CharClass::kFullwidthAlnum, 0.01, 62},
    {CharClass::kKanjiLevel1, 0.18, 2965},
    {CharClass::kKanjiLevel2, 3e-3, 3390},
    {CharClass::kJisSymbol, 3e-3, 500},
    {CharClass::kHalfwidthKatakana, 1e-3, 63},
    {CharClass::kVendorExtension, 1e-4, 800},
    {CharClass::kLatin, 1e-4, 400},
    {CharClass::kJis0212Only, 1e-5, 5800},
    {CharClass::kSurrogate, 1e-6, 1},  // each half of a pair
    {CharClass::kControl, 1e-6, 60},
    {CharClass::kPrivateUse, 1e-6, 6400},
    {CharClass::kNul, 1e-9, 1},
    {CharClass::kOther, 1e-6, 40000},
};

using CostTable =
    std::array<double, static_cast<std::size_t>(CharClass::kCount)>;

CostTable MakeCosts() {
  CostTable costs{};
  for (const ClassShare& row : kShares)
    costs[static_cast<std::size_t>(row.kind)] =
        -std::log2(row.share / row.members);
  return costs;
}

const CostTable& Costs() {
  static const CostTable costs = MakeCosts();
  return costs;
}

}  // namespace

void JapaneseLikelihood::Add(std::u16string_view text) {
  const CostTable& costs = Costs();
  double bits = 0;
  for (const char16_t unit : text)
    bits += costs[static_cast<std::size_t>(ClassOf(unit))];
  bits_ += bits;
  characters_ += text.size();
}

double JapaneseLikelihood::BitsPerCharacter() const {
  return characters_ == 0 ? 0 : bits_ / static_cast<double>(characters_);
}

}  // namespace textconv
