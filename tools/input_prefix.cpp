#include "input_prefix.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "file_failure.h"
#include "textstream/conversion.h"
#include "textstream/native_path.h"

namespace textconv {

InputPrefix::InputPrefix(const Input& input) {
  // Opened as the conversion opens its input: the process's own descriptors
  // (standard input, /dev/fd/N) are used where they stand.
  const textstream::Status opened = textstream::OpenSource(
      textstream::PathFromNative(input.native), descriptor_.fd);
  if (!opened.ok()) throw FileFailure(input.shown, Reason(opened));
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
  whole_ = got < kBytes;
}

InputPrefix::ClosedAtEnd::~ClosedAtEnd() {
  if (fd >= 0) ::close(fd);
}

}  // namespace textconv
