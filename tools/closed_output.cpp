#include "closed_output.h"

#include <poll.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

namespace textconv {

bool StandardOutputReaderGone() {
  pollfd output{STDOUT_FILENO, POLLOUT, 0};
  // A pipe with no reader left polls as an error at once.
  return ::poll(&output, 1, 0) == 1 && (output.revents & POLLERR) != 0;
}

void EndByBrokenPipe() {
  std::signal(SIGPIPE, SIG_DFL);
  sigset_t pipe_only;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  pthread_sigmask(SIG_UNBLOCK, &pipe_only, nullptr);
  std::raise(SIGPIPE);
  std::_Exit(128 + SIGPIPE);  // SIGPIPE held off by the parent's mask
}

}  // namespace textconv
