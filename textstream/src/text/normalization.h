// Unicode normalization to NFC or NFKC (Unicode Standard Annex #15) over
// segments of text that begin and end at stable boundaries, from the tables
// the build generates from the Unicode Character Database.
#pragma once

#include <span>

#include "text/code_points.h"

namespace textstream::detail {

enum class NormalForm { kNfc, kNfkc };

// Whether `c` is unchanged by `form` and nothing before it can combine with
// it or what follows it: a starter whose quick check says Yes. Text may be
// cut before such a character and each side normalized on its own.
bool IsStableIn(NormalForm form, char32_t c);

// Whether `c` combines with the character before it when the text is
// composed: a combining mark, or a starter that composes with one before it
// (a voiced sound mark, a Hangul vowel).
bool ComposesBackward(char32_t c);

// What `first` and `second` make when the text is just the two of them,
// neither decomposes and they compose; else 0.
char32_t ComposedPair(NormalForm form, char32_t first, char32_t second);

// The full compatibility decomposition of `c` (NFKD's), empty when `c`
// decomposes to itself; Hangul syllables are left whole.
std::span<const char32_t> CompatibilityDecomposition(char32_t c);

// Appends the normalized form of `in`, which starts and ends at stable
// boundaries, to `out`; false when `out` has no room for it.
bool Normalize(NormalForm form, std::span<const char32_t> in, CodePoints& out);

}  // namespace textstream::detail
