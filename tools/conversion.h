// One conversion, in one pass through the component (textstream/conversion.h),
// whatever the input's size or kind.
#pragma once

#include <string>
#include <string_view>

namespace textconv {

// The input as the component reads it and as messages show it.
struct Input {
  std::string native;
  std::string shown;
};

// What a conversion reads: the input by name, or a descriptor the caller
// opened and read `already_read` from (a detection prefix), which the
// conversion takes as the input's first bytes.
struct Opened {
  int descriptor = -1;
  std::string_view already_read;
};

// File names are the system's bytes (/dev/stdin, /dev/stdout for "-").
// Throws FileFailure naming the file the failure concerns; an output file
// is then left as it was, and the message says how many bytes had gone to
// an output written through (a pipe, a terminal) when any had.
void Convert(std::u16string_view from, const Input& input, const Opened& opened,
             std::u16string_view to, const std::string& output);

}  // namespace textconv
