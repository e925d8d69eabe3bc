// File names as the command line gives them, as the component opens them and
// as messages show them. A message shows a name as coreutils does: as it is
// when it holds only characters a shell takes literally, else quoted so that
// it can be pasted back into a shell: 'a b.txt', "it's", and bytes that are
// not printable UTF-8 in $'...' escapes (''$'\377').
#pragma once

#include <string>
#include <string_view>

namespace textconv {

std::string ShellQuoted(std::string_view name);

// The path the component is given for a file name from the command line
// ("-" standard input or output).
std::string NativeInput(std::string_view name);
std::string NativeOutput(std::string_view name);

// The name of a file as messages show it: standard input or output in
// words, other bytes readably.
std::string ShownInput(std::string_view native);
std::string ShownOutput(std::string_view native);

// The input as the component reads it and as messages show it.
struct Input {
  std::string native;
  std::string shown;
};

// The input of a name from the command line ("-" standard input).
Input InputNamed(std::string_view name);

}  // namespace textconv
