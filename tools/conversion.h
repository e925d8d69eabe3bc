// One conversion, with exactly the stream calls the converter window makes
// for one, so scripts and benchmarks measure the real thing.
#pragma once

#include <string>
#include <string_view>

namespace textconv {

// The input as the component reads it and as messages show it (a copy of
// standard input is shown as standard input).
struct Input {
  std::string native;
  std::string shown;
};

// File names are the system's bytes (/dev/stdin, /dev/stdout for "-").
// Throws FileFailure naming the file the failure concerns; nothing is
// written then.
void Convert(std::u16string_view from, const Input& input,
             std::u16string_view to, const std::string& output);

}  // namespace textconv
