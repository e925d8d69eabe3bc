/*
 * Turns a segment of code points into NFC or NFKC in three passes over the end of the output
 * buffer: full decomposition is appended, runs of marks are sorted by combining class, then
 * starters are composed with what follows them, in place. The order matters, as composition
 * decides what is blocked from classes already sorted. Hangul goes by arithmetic in both
 * directions, everything else by the generated tables. A segment of just two code points first
 * tries a single lookup that skips the passes.
 */
#include "text/normalization.h"

#include <algorithm>
#include <cstddef>

#include "text/normalization_tables.h"

namespace textstream::detail {
namespace {

// The Hangul syllables' arithmetic (the Unicode Standard, section 3.12).
constexpr char32_t kSBase = 0xAC00;
constexpr char32_t kLBase = 0x1100;
constexpr char32_t kVBase = 0x1161;
// One below the first trailing consonant, so that index 0 can mean a syllable without one.
constexpr char32_t kTBase = 0x11A7;
constexpr char32_t kLCount = 19;
constexpr char32_t kVCount = 21;
constexpr char32_t kTCount = 28;
constexpr char32_t kNCount = kVCount * kTCount;
constexpr char32_t kSCount = kLCount * kNCount;

// The bound keeps values past U+10FFFF from indexing beyond the table; they get a record that
// reads as a starter that never changes.
const tables::NormalizationRecord& RecordOf(char32_t c) {
  static constexpr tables::NormalizationRecord kNone{0, 0, 0, 0};
  return c < 0x110000 ? tables::NormalizationOf(c) : kNone;
}

int CombiningClass(char32_t c) { return RecordOf(c).combining_class; }

bool Decompose(NormalForm form, char32_t c, CodePoints& out) {
  if (c >= kSBase && c < kSBase + kSCount) {
    // U+D55C has index 10588, which is 18 * 588 + 0 * 28 + 4, and so gives U+1112, U+1161, U+11AB.
    const char32_t index = c - kSBase;
    const char32_t t = index % kTCount;
    if (!out.push_back(kLBase + index / kNCount) ||
        !out.push_back(kVBase + index % kNCount / kTCount))
      return false;
    return t == 0 || out.push_back(kTBase + t);
  }
  const tables::NormalizationRecord& record = RecordOf(c);
  const std::uint16_t offset =
      form == NormalForm::kNfc ? record.canonical : record.compatibility;
  if (offset == 0) return out.push_back(c);
  const char32_t* decomposition = &tables::kDecompositions[offset];
  // Entry 0 is the count. The entries are full decompositions, so none is decomposed again.
  for (char32_t k = 1; k <= decomposition[0]; ++k) {
    if (!out.push_back(decomposition[k])) return false;
  }
  return true;
}

// Each run of combining marks in order of their classes, marks of one class
// kept in the order they came (the canonical ordering algorithm).
void ReorderMarks(CodePoints& text, std::size_t from) {
  for (std::size_t i = from + 1; i < text.size(); ++i) {
    const char32_t mark = text[i];
    const int mark_class = CombiningClass(mark);
    if (mark_class == 0) continue;
    std::size_t at = i;
    // The strict comparison keeps marks of equal class in order and stops at a starter, whose
    // class 0 is never greater. Classes 230, 220 become 220, 230.
    while (at > from && CombiningClass(text[at - 1]) > mark_class) {
      text[at] = text[at - 1];
      --at;
    }
    text[at] = mark;
  }
}

char32_t Composite(char32_t first, char32_t second) {
  if (first >= kLBase && first < kLBase + kLCount && second >= kVBase &&
      second < kVBase + kVCount)
    return kSBase + ((first - kLBase) * kVCount + (second - kVBase)) * kTCount;
  if (first >= kSBase && first < kSBase + kSCount &&
      (first - kSBase) % kTCount == 0 && second > kTBase &&
      second < kTBase + kTCount)
    return first + (second - kTBase);
  // A pair that does not compose is known only by reaching an empty slot, so the table must never
  // be full.
  for (std::size_t at = tables::CompositionHash(first, second);;
       at = (at + 1) % tables::kCompositionSlots) {
    const tables::Composition& slot = tables::kCompositions[at];
    if (slot.first == first && slot.second == second) return slot.composite;
    if (slot.first == 0) return 0;
  }
}

// The canonical composition algorithm over text[from, size).
void Compose(CodePoints& text, std::size_t from) {
  std::size_t kept = from;
  std::size_t starter = text.size();  // none yet
  bool after_starter = false;         // the last kept character is the starter
  int last_class = 0;
  for (std::size_t i = from; i < text.size(); ++i) {
    const char32_t c = text[i];
    const int c_class = CombiningClass(c);
    // A mark of class 230 still reaches the starter past a kept one of 220, but not past another
    // of 230.
    const bool blocked =
        !after_starter && (last_class == 0 || last_class >= c_class);
    if (starter != text.size() && !blocked) {
      if (const char32_t composite = Composite(text[starter], c)) {
        // The class state stays as it was, since `c` is not kept: A, U+0323, U+0302 becomes
        // U+1EA0, then U+1EAC.
        text[starter] = composite;
        continue;
      }
    }
    if (c_class == 0) starter = kept;
    text[kept++] = c;
    after_starter = c_class == 0;
    last_class = c_class;
  }
  text.resize_down(kept);
}

}  // namespace

bool IsStableIn(NormalForm form, char32_t c) {
  const tables::NormalizationRecord& record = RecordOf(c);
  // Maybe counts against stability too, as such a character may compose with one before it.
  const std::uint8_t not_yes = form == NormalForm::kNfc
                                   ? tables::kNfcNo | tables::kNfcMaybe
                                   : tables::kNfkcNo | tables::kNfkcMaybe;
  return record.combining_class == 0 && (record.quick_check & not_yes) == 0;
}

std::span<const char32_t> CompatibilityDecomposition(char32_t c) {
  const std::uint16_t offset = RecordOf(c).compatibility;
  if (offset == 0) return {};
  const char32_t* decomposition = &tables::kDecompositions[offset];
  return {decomposition + 1, decomposition[0]};
}

bool ComposesBackward(char32_t c) {
  const tables::NormalizationRecord& record = RecordOf(c);
  return record.combining_class != 0 ||
         (record.quick_check & tables::kNfcMaybe) != 0;
}

// The most common sequence, a letter or kana and one mark, composed
// straight away.
char32_t ComposedPair(NormalForm form, char32_t first, char32_t second) {
  const tables::NormalizationRecord& a = RecordOf(first);
  const tables::NormalizationRecord& b = RecordOf(second);
  const bool decomposes = form == NormalForm::kNfc
                              ? a.canonical != 0 || b.canonical != 0
                              : a.compatibility != 0 || b.compatibility != 0;
  // Hangul syllables are tested by range because their records show no decomposition.
  if (decomposes || a.combining_class != 0 ||
      (first >= kSBase && first < kSBase + kSCount))
    return 0;
  return Composite(first, second);
}

bool Normalize(NormalForm form, std::span<const char32_t> in, CodePoints& out) {
  // Text already in `out` is left alone; the passes work from here on.
  const std::size_t from = out.size();
  if (in.size() == 2) {
    if (const char32_t composite = ComposedPair(form, in[0], in[1]))
      return out.push_back(composite);
  }
  for (const char32_t c : in) {
    // On failure `out` keeps the part decomposed so far.
    if (!Decompose(form, c, out)) return false;
  }
  ReorderMarks(out, from);
  Compose(out, from);
  return true;
}

}  // namespace textstream::detail
