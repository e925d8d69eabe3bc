// A file name as coreutils shows it in messages: as it is when it holds only
// characters a shell takes literally, else quoted so that it can be pasted
// back into a shell: 'a b.txt', "it's", and bytes that are not printable
// UTF-8 in $'...' escapes (''$'\377').
#pragma once

#include <string>
#include <string_view>

namespace textconv {

std::string ShellQuoted(std::string_view name);

}  // namespace textconv
