#include "files/pipe_capacity.h"

#include <fcntl.h>

namespace textstream::detail {
namespace {

constexpr int kWidePipeBytes = 1 << 20;

}  // namespace

void WidenPipe(int fd) {
  // Never narrowed: a pipe its creator widened further stays so.
  const int now = ::fcntl(fd, F_GETPIPE_SZ);
  if (now < 0 || now >= kWidePipeBytes) return;
  // Refused past the user's quota of pipe memory or the system's limit,
  // which leaves the buffer as it was.
  (void)::fcntl(fd, F_SETPIPE_SZ, kWidePipeBytes);
}

}  // namespace textstream::detail
