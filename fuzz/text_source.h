// Turns fuzz input into text for the save and round-trip targets.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "charset_model/charset.h"

// The reference model the targets check the component against.
namespace model = charset_model;

namespace fuzz {

// Where the fuzzed content sits in a text or file big enough for the
// component to split it: big texts are loaded and saved in blocks, and each
// block in pieces processed side by side, and the result must not show where
// the cuts fell. The sizes follow the component's (16 MiB read blocks cut
// into pieces of at least 1 MiB; 8 Mi-unit save blocks, pieces of at least
// 512 Ki units); if those change, these layouts still test big inputs.
enum class Layout {
  kPlain,         // the content alone
  kAcrossPieces,  // at the middle of a text of two pieces, where one is cut
  kAcrossBlocks,  // across the end of the first block
};
// Three bits of input pick the layout, one in eight inputs taking each big
// layout. Big inputs run at a few per second against a thousand for small
// ones, so they are off unless FUZZ_BIG_LAYOUTS=1 is set (fuzz/run.sh gives
// them a run of their own); without it every input is plain.
Layout LayoutFrom(unsigned bits);

// `content` behind and before neutral ASCII, starting `shift` units before
// the cut or the block's end.
std::u16string PlaceText(std::u16string_view content, Layout layout,
                         unsigned shift);
// The same for a file's bytes, with padding that is ASCII in `charset`
// (without line feeds or escapes, so the cuts fall inside the content).
std::string PlaceBytes(std::string_view content, Layout layout, unsigned shift,
                       model::Charset charset);

// Bytes below 0x80 are ASCII characters; any other byte and the two after it
// pick one code point from the index tables or from the characters the
// charsets treat specially. Most of the text is then holdable by the legacy
// charsets, which raw code units almost never are.
std::u16string TextFromIndexes(std::string_view bytes);

// The code points of `text` that `charset` can hold, in order.
std::u16string Holdable(model::Charset charset, std::u16string_view text);

// The first character of `text` that `charset` cannot hold, with where a
// user would find it.
struct Unholdable {
  char32_t code_point;
  std::size_t line;    // 1-based; a line ends after a CR, an LF or a CR LF
  std::size_t column;  // 1-based, in code points
};
std::optional<Unholdable> FirstUnholdable(model::Charset charset,
                                          std::u16string_view text);

}  // namespace fuzz
