// One file's conversion through the component's one-pass Convert: strict,
// or with the choices of the command line for line ends and for what cannot
// be converted.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "command_line.h"

namespace textconv {

// The input as the component reads it and as messages show it (a copy of
// standard input is shown as standard input).
struct Input {
  std::string native;
  std::string shown;
  // When it is read from a descriptor of the program's own rather than by
  // its name: the bytes already taken from it come first.
  int descriptor = -1;
  std::string_view already_read;
};

// The input of a name from the command line ("-" standard input).
Input InputNamed(std::string_view name);

// Where the text goes: a path the component writes (a regular file replaced
// atomically; /dev/stdout and other devices written through), or a
// descriptor of the program's own.
struct Output {
  std::string native;
  int descriptor = -1;
  bool keep_identical = false;          // a file already so is left as it is
  bool keep_modification_time = false;  // nkf --overwrite
};

// What was left out or replaced, for the one line that reports it.
struct Losses {
  std::uint64_t unmappable = 0;
  std::uint64_t malformed = 0;
  bool malformed_first = false;
  char32_t code_point = 0;
  std::uint64_t line = 0;
  std::uint64_t column = 0;
  std::uint64_t byte_offset = 0;
  bool target_unchanged = false;
};

// Throws FileFailure naming the file the failure concerns; nothing is
// written to a file then.
Losses Convert(std::u16string_view from, const Input& input,
               std::u16string_view to, const Output& output,
               const ConversionChoices& choices);

}  // namespace textconv
