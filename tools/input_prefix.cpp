#include "input_prefix.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "file_failure.h"
#include "textstream/conversion.h"
#include "textstream/native_path.h"

namespace textconv {
namespace {

// A regular file read up to its end: nothing follows the prefix, though it
// filled the bound.
bool ReadToItsEnd(int fd) {
  struct stat info {};
  return ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
         ::lseek(fd, 0, SEEK_CUR) >= info.st_size;
}

}  // namespace

InputPrefix::InputPrefix(const Input& input) {
  // Opened as the conversion opens its input: the process's own descriptors
  // (standard input, /dev/fd/N) are used where they stand.
  const textstream::Status opened = textstream::OpenSource(
      textstream::PathFromNative(input.native), descriptor_.fd);
  if (!opened.ok())
    throw FileFailure(input.shown,
                      WithoutFileName(opened.message(), input.native));
  bytes_.resize(kBytes);
  std::size_t got = 0;
  while (got < kBytes) {
    const ssize_t n = ::read(descriptor_.fd, bytes_.data() + got, kBytes - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      throw FileFailure(input.shown,
                        std::string("cannot read: ") + std::strerror(errno));
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  bytes_.resize(got);
  whole_ = got < kBytes || ReadToItsEnd(descriptor_.fd);
}

InputPrefix::ClosedAtEnd::~ClosedAtEnd() {
  if (fd >= 0) ::close(fd);
}

}  // namespace textconv
