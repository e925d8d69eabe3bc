/*
 * Runs a command as a child process in a given folder and hands back its two outputs and its
 * status in an Outcome. The pipes are made before the fork; the child ties its ends to descriptors
 * 0, 1 and 2 and executes, while the parent closes its own copies of those ends. The parent then
 * exchanges data until its streams are closed, and only after that waits for the child.
 */
#include "run_textconv.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace textconv_test {
namespace {

void Require(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string(what) + ": " + strerror(errno));
}

struct Pipe {
  int read = -1;
  int write = -1;
  Pipe() {
    int fds[2];
    // Close-on-exec keeps the spare ends out of the executed program, which gets only the dup2
    // copies. If it inherited the write end of its own input, it would never see that input end.
    Require(::pipe2(fds, O_CLOEXEC) == 0, "pipe");
    read = fds[0];
    write = fds[1];
  }
};

[[noreturn]] void BecomeTextconv(const std::vector<std::string>& wrapper,
                                 const std::string& program,
                                 const std::vector<std::string>& arguments,
                                 const std::filesystem::path& folder,
                                 int stdin_fd, int stdout_fd, int stderr_fd) {
  if (::chdir(folder.c_str()) != 0 || ::dup2(stdin_fd, 0) < 0 ||
      ::dup2(stdout_fd, 1) < 0 || ::dup2(stderr_fd, 2) < 0)
    ::_exit(127);
  std::vector<char*> argv;
  // With a wrapper, argv[0] is the wrapper's command and the program is one of its arguments;
  // without one, the program itself is executed.
  for (const std::string& argument : wrapper)
    argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments)
    argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  ::execvp(argv[0], argv.data());
  ::_exit(127);
}

// Feeds the input and collects both outputs at once, so that no side
// blocks on a full pipe.
void Exchange(int to_child, std::string_view input, int from_out, int from_err,
              Outcome& outcome) {
  std::size_t sent = 0;
  if (to_child >= 0 && input.empty()) {
    ::close(to_child);
    to_child = -1;
  }
  while (from_out >= 0 || from_err >= 0 || to_child >= 0) {
    // poll skips negative descriptors and leaves their revents at 0, so a closed stream can keep
    // its slot.
    pollfd fds[3] = {
        {to_child, POLLOUT, 0}, {from_out, POLLIN, 0}, {from_err, POLLIN, 0}};
    Require(::poll(fds, 3, -1) >= 0 || errno == EINTR, "poll");
    if (to_child >= 0 && (fds[0].revents & (POLLOUT | POLLERR | POLLHUP))) {
      const ssize_t put =
          ::write(to_child, input.data() + sent, input.size() - sent);
      if (put > 0) sent += static_cast<std::size_t>(put);
      // A failed write, as when the child has stopped reading, drops the rest of the input and is
      // no error: the outputs are still collected.
      if (put < 0 || sent == input.size()) {
        ::close(to_child);
        to_child = -1;
      }
    }
    int* sources[2] = {&from_out, &from_err};
    std::string* sinks[2] = {&outcome.out, &outcome.err};
    for (int k = 0; k < 2; ++k) {
      // A hang-up may come without POLLIN, so it must lead to a read too: the read of 0 bytes is
      // what closes the stream and lets the loop end.
      if (*sources[k] < 0 || !(fds[k + 1].revents & (POLLIN | POLLHUP)))
        continue;
      char buffer[65536];
      const ssize_t got = ::read(*sources[k], buffer, sizeof buffer);
      if (got > 0) {
        sinks[k]->append(buffer, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        ::close(*sources[k]);
        *sources[k] = -1;
      }
    }
  }
}

}  // namespace

Outcome RunTextconv(const std::vector<std::string>& arguments,
                    const std::filesystem::path& folder, std::string_view input,
                    Feed feed, Closed closed,
                    const std::function<bool()>& in_child) {
  return RunTextconvUnder({}, TEXTCONV_PATH, arguments, folder, input, feed,
                          closed, in_child);
}

std::vector<std::string> Strace(
    const std::vector<std::string>& strace_arguments) {
  // Leak detection does not work under ptrace, which strace uses. The setting goes last to
  // override an earlier one: "a=1" becomes "a=1:detect_leaks=0".
  const char* asan = std::getenv("ASAN_OPTIONS");
  std::vector<std::string> wrapper = {
      "env",
      "ASAN_OPTIONS=" + std::string(asan != nullptr ? asan : "") +
          ":detect_leaks=0",
      "strace"};
  wrapper.insert(wrapper.end(), strace_arguments.begin(),
                 strace_arguments.end());
  return wrapper;
}

Outcome RunTextconvUnder(const std::vector<std::string>& wrapper,
                         const std::string& program,
                         const std::vector<std::string>& arguments,
                         const std::filesystem::path& folder,
                         std::string_view input, Feed feed, Closed closed,
                         const std::function<bool()>& in_child) {
  // A program that stops reading must not end the test with it.
  ::signal(SIGPIPE, SIG_IGN);
  Pipe out, err;
  Pipe in;
  int stdin_fd = in.read;
  TempDir feed_folder;
  if (feed == Feed::kFile) {
    const auto file = feed_folder.path() / "stdin";
    WriteFileBytes(file, input);
    stdin_fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    Require(stdin_fd >= 0, "open");
  }
  // Closed before the fork, so that no process holds the read end. The ignored SIGPIPE survives
  // exec, so the child's writes there fail with EPIPE unless in_child changes that.
  Pipe& gone = closed == Closed::kOutput ? out : err;
  if (closed != Closed::kNone) {
    ::close(gone.read);
    gone.read = -1;
  }
  const pid_t child = ::fork();
  Require(child >= 0, "fork");
  if (child == 0) {
    if (in_child && !in_child()) ::_exit(127);
    BecomeTextconv(wrapper, program, arguments, folder, stdin_fd, out.write,
                   err.write);
  }
  ::close(out.write);
  ::close(err.write);
  ::close(in.read);
  if (feed == Feed::kFile) {
    ::close(stdin_fd);
    ::close(in.write);
    in.write = -1;
  }
  Outcome outcome;
  Exchange(in.write, input, out.read, err.read, outcome);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // A child ended by a signal gives 128 plus its number, so SIGABRT (6) gives 134.
  outcome.status =
      WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return outcome;
}

// An empty file gives "", which a test can tell from one that cannot be opened.
std::string BytesOrMissing(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return "<missing>";
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace textconv_test
