// Which charset a text is in, found from its first bytes alone: a byte-order
// mark, ISO-2022-JP's escapes, which charsets read the bytes without error,
// whether a reading is plainly Japanese text (or ASCII), then which of those
// readings is the more likely. When the bytes leave the choice open it says
// why and names the candidates instead of guessing.
#pragma once

#include <string_view>
#include <vector>

#include "textstream/export.h"
#include "textstream/status.h"

namespace textstream {

// Why no charset was chosen.
enum class Doubt {
  kNone,                // decided
  kNoCharsetReadsIt,    // every charset's decoder refuses the bytes
  kNoJapaneseText,      // some read it, none as Japanese text or ASCII
  kCloseReadings,       // several readings are about as likely
  kMixedUtf8AndOthers,  // some lines are UTF-8, others another charset
};

// The line ends of the reading decided; a lone CR counts as one.
enum class TextLineEnds { kNone, kLf, kCrLf, kCr, kMixed };

struct Detection {
  std::u16string_view charset;  // a charset name of charset_names.h; empty
                                // when undecided
  Doubt doubt = Doubt::kNone;
  // kCloseReadings: the close readings, likeliest first. kMixedUtf8AndOthers:
  // utf-8, then the charset its other lines are in.
  std::vector<std::u16string_view> candidates;
  TextLineEnds line_ends = TextLineEnds::kNone;
  // The bytes were ASCII alone, without ISO-2022-JP's escapes: any later
  // byte that is not ASCII, or an escape, belongs to a charset that the
  // decision could not see.
  bool ascii_alone = false;
};

// Decides from `bytes`, the start of an input, or all of it when `whole`.
// A charset whose reading only the end of a start cuts short stays
// possible, as the bytes that follow may complete it. Fails only when
// memory runs out.
TEXTSTREAM_EXPORT Status DetectCharset(std::string_view bytes, bool whole,
                                       Detection& detection);

}  // namespace textstream
