// Bytes moved through a descriptor whole: the one loop that reads until a
// size or the end, and the one that writes until all is written, each going
// on where a signal interrupted a call.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string_view>

namespace textconv {

// Reads until `size` bytes or the end: how many, or -1 with errno set.
ssize_t ReadFull(int fd, char* data, std::size_t size);

// One read of at most `size` bytes, for a copy that passes on what comes as
// it comes: how many, 0 at the end, or -1 with errno set.
ssize_t ReadSome(int fd, char* data, std::size_t size);

// False, with errno set, when a write fails or takes nothing.
bool WriteAll(int fd, std::string_view bytes);

}  // namespace textconv
