// MIME encoded words (RFC 2047), as mail headers hold them:
// =?ISO-2022-JP?B?GyRCRnxLXBsoQg==?= read as the text they encode (nkf -m),
// in any charset the component reads. Words with only white space between
// them are joined (the RFC's section 6.2). A word that is malformed, or in
// a charset the component does not read, stays as it stands.
#pragma once

#include <span>

#include "text/code_points.h"

namespace textstream::detail {

// The most characters one word may take here: the RFC allows 75.
inline constexpr std::size_t kMaxEncodedWord = 200;

// How `c` goes on the encoded words begun in `before`: not at all, within
// a word, or as white space or a new word after a whole one.
enum class WordsGoOn { kNo, kInWord, kAfterWord };
WordsGoOn ContinuesEncodedWords(std::span<const char32_t> before, char32_t c);

// Appends `in` to `out` with each whole word read; `malformed` counts the
// words left as they stand. False when `out` has no room.
bool ReadEncodedWords(std::span<const char32_t> in, CodePoints& out,
                      std::size_t& malformed);

}  // namespace textstream::detail
