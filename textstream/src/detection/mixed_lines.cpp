/*
 * Splits the bytes at LF and decodes each line beyond ASCII twice, as UTF-8 and as one other
 * charset, scoring both readings as Japanese. The tallies of which reading won decide whether the
 * text is a mixture. Shift_JIS is tried before EUC-JP, so it is the answer when both fit.
 */
#include "detection/mixed_lines.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#include "codecs/codec.h"
#include "common/buffer.h"
#include "detection/japanese_likelihood.h"
#include "textstream/charset_names.h"

namespace textstream::detail {
namespace {

// The bits of a line's reading, or nothing when the charset refuses it.
std::optional<double> LineBits(const Codec& codec, std::string_view line,
                               TextBuffer& text) {
  if (text.size() < line.size()) text.resize(line.size());
  DecodeState state;
  // Each line gets a fresh state, so one line's failure can't affect the next, and even the first
  // is decoded as if inside a text.
  state.at_start = false;
  const DecodeResult decoded =
      codec.decode(reinterpret_cast<const unsigned char*>(line.data()),
                   line.size(), text.data(), state);
  if (decoded.error_offset) return std::nullopt;
  JapaneseLikelihood likelihood;
  likelihood.Add({text.data(), decoded.units});
  return likelihood.bits();
}

bool BeyondAscii(std::string_view line) {
  // Where char is signed, 0xE3 is negative and would fail the comparison without the cast.
  return std::any_of(line.begin(), line.end(), [](char c) {
    return static_cast<unsigned char>(c) >= 0x80;
  });
}

struct LineCount {
  std::size_t utf8 = 0;
  std::size_t other = 0;
  bool neither = false;
};

LineCount CountLines(std::string_view bytes, const Codec& utf8,
                     const Codec& other) {
  LineCount count;
  TextBuffer text;
  for (std::size_t start = 0; start < bytes.size() && !count.neither;) {
    const void* found =
        std::memchr(bytes.data() + start, '\n', bytes.size() - start);
    const std::size_t end =
        found ? static_cast<const char*>(found) - bytes.data() + 1
              : bytes.size();
    const std::string_view line = bytes.substr(start, end - start);
    start = end;
    if (!BeyondAscii(line)) continue;
    const auto as_utf8 = LineBits(utf8, line, text);
    const auto as_other = LineBits(other, line, text);
    // Total bits compare fairly because both readings cover the same bytes; a tie does not count
    // as UTF-8.
    if (as_utf8 && (!as_other || *as_utf8 < *as_other)) {
      ++count.utf8;
    } else if (as_other) {
      // Only a line UTF-8 refuses is evidence for the other charset, such as 82 A0 in Shift_JIS.
      // One that both can read, but UTF-8 no more cheaply, adds to neither count.
      count.other += !as_utf8;
    } else if (found) {
      // An unended last line may be one the end of the bytes cut short.
      count.neither = true;
    }
  }
  return count;
}

}  // namespace

std::optional<std::u16string_view> CharsetMixedWithUtf8(
    std::string_view bytes) {
  const Codec* utf8 = FindCodec(kUtf8);
  for (const std::u16string_view charset : {kShiftJis, kEucJp}) {
    const LineCount count = CountLines(bytes, *utf8, *FindCodec(charset));
    // Both counts must be above zero, so empty, all-ASCII and purely UTF-8 texts give no charset.
    if (!count.neither && count.utf8 > 0 && count.other > 0) return charset;
  }
  return std::nullopt;
}

}  // namespace textstream::detail
