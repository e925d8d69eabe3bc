// Numeric character references, as HTML writes them (&#26085; or &#x65E5;),
// read as the characters they name (nkf --numchar-input). A reference that
// is not whole, or names no character (a surrogate, past U+10FFFF, NUL),
// stays as it stands.
#pragma once

#include <span>

#include "text/code_points.h"

namespace textstream::detail {

// Whether `c` goes on a reference begun at the end of `before`.
bool ContinuesReference(std::span<const char32_t> before, char32_t c);

// Appends `in` to `out` with each whole reference read; false when `out`
// has no room.
bool ReadReferences(std::span<const char32_t> in, CodePoints& out);

}  // namespace textstream::detail
