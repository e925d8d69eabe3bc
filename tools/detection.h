// textconv's side of detection (textstream/detect.h): an input's prefix
// decided, and the outcome worded as textconv prints it.
#pragma once

#include <string>
#include <string_view>

#include "shown_names.h"
#include "textstream/detect.h"

namespace textconv {

// Decides from an input's first bytes (`whole` when they are all of it).
// Throws FileFailure when the component cannot decide for want of memory.
textstream::Detection DetectCharset(std::string_view prefix, bool whole,
                                    const Input& input);

// Why the charset is undecided: "candidates: shift_jis, euc-jp", "no charset
// reads it", ...
std::string UndecidedReason(const textstream::Detection& detection);

// Whether naming a charset with -f can help: not for a text that no one
// charset reads right.
bool NamingHelps(const textstream::Detection& detection);

// "LF", "CRLF", "CR", "mixed", or empty for a text without line ends.
std::string_view LineEndsName(textstream::TextLineEnds line_ends);

}  // namespace textconv
