/*
 * Repeats read and write across signals and, in ReadFull and WriteAll, across short transfers.
 * ReadFull leaves the EINTR retry to ReadSome; WriteAll has its own.
 */
#include "full_io.h"

#include <unistd.h>

#include <cerrno>

namespace textconv {

ssize_t ReadSome(int fd, char* data, std::size_t size) {
  for (;;) {
    const ssize_t got = ::read(fd, data, size);
    if (got >= 0 || errno != EINTR) return got;
  }
}

ssize_t ReadFull(int fd, char* data, std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = ReadSome(fd, data + got, size - got);
    // An error after some bytes also gives -1, so their count is lost to the caller.
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(got);
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = ::write(fd, bytes.data(), bytes.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return true;
}

}  // namespace textconv
