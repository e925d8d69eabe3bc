// One file's conversion, in one pass through the component
// (textstream/conversion.h) whatever the input's size or kind: strict, or
// with the command line's choices of line ends and of what to do with what
// cannot be converted.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "command_line.h"

namespace textconv {

// The input as the component reads it and as messages show it.
struct Input {
  std::string native;
  std::string shown;
};

// The input of a name from the command line ("-" standard input).
Input InputNamed(std::string_view name);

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

// What was left out or replaced, for the one line that reports it.
struct Losses {
  std::uint64_t unmappable = 0;
  // Of those, transliteration's with no look-alike, replaced instead.
  std::uint64_t unmappable_replaced = 0;
  std::uint64_t malformed = 0;
  std::uint64_t encoded_words_left = 0;  // -m's, malformed
  bool malformed_first = false;
  char32_t code_point = 0;
  std::uint64_t line = 0;
  std::uint64_t column = 0;
  std::uint64_t byte_offset = 0;
  // What a replaced output file did not keep of the one it replaced (its
  // owner, its group), as a whole line for standard error; else empty.
  std::string ownership_line;
  // Not a loss: the state the output's charset was left in, which the text
  // joined after it goes on from (Output::followed).
  std::uint32_t end_state = 0;
};

// File names are the system's bytes (/dev/stdin, /dev/stdout for "-").
// Throws FileFailure naming the file the failure concerns; an output file
// is then left as it was, and the message says how many bytes had gone to
// an output written through (a pipe, a terminal) when any had.
Losses Convert(std::u16string_view from, const Input& input,
               const Opened& opened, std::u16string_view to,
               const Output& output, const ConversionChoices& choices);

}  // namespace textconv
