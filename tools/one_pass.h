// One file's conversion, in one pass through the component
// (textstream/conversion.h) whatever the input's size or kind, with the
// run's options and the output's own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "shown_names.h"
#include "textstream/conversion.h"

namespace textconv {

// What a conversion reads: the input by name, or a descriptor the caller
// opened and read `already_read` from (a detection prefix), which the
// conversion takes as the input's first bytes.
struct Opened {
  int descriptor = -1;
  std::string_view already_read;
};

// Where the text goes: a path the component writes (a regular file replaced
// atomically; /dev/stdout and other devices written through), or a
// descriptor of the program's own, named by `native` in messages.
struct Output {
  std::string native;
  int descriptor = -1;
  bool keep_identical = false;          // a file already so is left as it is
  bool keep_modification_time = false;  // nkf --overwrite
  // Its folder cleaned of leftovers only once in the run
  // (textstream::ConversionOptions::clean_folder_once).
  bool clean_folder_once = false;
  // Texts joined one after another: the charset's state the text before
  // left, and whether another follows (textstream::ConversionTarget).
  std::uint32_t start_state = 0;
  bool followed = false;
};

// File names are the system's bytes (/dev/stdin, /dev/stdout for "-").
// Throws FileFailure naming the file the failure concerns; an output file
// is then left as it was, and the message says how many bytes had gone to
// an output written through (a pipe, a terminal) when any had.
textstream::ConversionReport ConvertInOnePass(
    std::u16string_view from, const Input& input, const Opened& opened,
    std::u16string_view to, const Output& output,
    const textstream::ConversionOptions& options);

}  // namespace textconv
