// What stands for a character the target lacks when the conversion
// transliterates (iconv's //TRANSLIT): its closest look-alike in ASCII,
// which every target holds.
#pragma once

#include <cstddef>

namespace textstream::detail {

inline constexpr std::size_t kMaxLookAlike = 18;  // NFKC's longest, U+FDFA

// Writes the look-alike of `c` at `out` (room for kMaxLookAlike units) and
// returns its length: a letter without its marks (é: e), a ligature or a
// letter of its own spelt out (Æ: AE, ß: ss), a dash or quotation mark as
// ASCII writes it, or the compatibility decomposition where all of it, its
// marks left out, is ASCII or spelt so (①: 1, ﬁ: fi, ½: 1/2); 0 when there
// is none.
std::size_t LookAlike(char32_t c, char16_t* out);

}  // namespace textstream::detail
