/*
 * Makes an input readable from its start as often as needed. A regular file keeps its own path;
 * other inputs are read to their end into a nameless temporary file, and the path is replaced by
 * one under /dev/fd. Failures are thrown under the input's shown name, which stays the original.
 */
#include "rereadable_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "file_failure.h"

namespace textconv {
namespace {

bool IsRegularFile(const std::string& native) {
  if (native == "/dev/stdin") return false;  // read from its current offset
  struct stat info {};
  return ::stat(native.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string TemporaryFolder() {
  const char* folder = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset.
  return folder != nullptr && *folder != '\0' ? folder : "/tmp";
}

[[noreturn]] void Fail(const Input& input, const char* what, int error) {
  throw FileFailure(input.shown,
                    std::string(what) + ": " + std::strerror(error));
}

void WriteAll(int fd, const char* data, std::size_t size, const Input& input) {
  while (size > 0) {
    const ssize_t put = ::write(fd, data, size);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) Fail(input, "cannot keep a copy to read", errno);
    data += put;
    // A write may take only part of the data, so the rest goes round again.
    size -= static_cast<std::size_t>(put);
  }
}

void CopyAll(int from, int to, const Input& input) {
  std::vector<char> buffer(std::size_t{1} << 20);
  for (;;) {
    const ssize_t got = ::read(from, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) Fail(input, "cannot read", errno);
    if (got == 0) return;
    WriteAll(to, buffer.data(), static_cast<std::size_t>(got), input);
  }
}

}  // namespace

RereadableInput::RereadableInput(const Input& input) : input_(input) {
  if (IsRegularFile(input.native)) return;
  // Duplicated so that closing the source leaves the process's standard input open.
  const int source_fd =
      input.native == "/dev/stdin"
          ? ::dup(STDIN_FILENO)
          : ::open(input.native.c_str(), O_RDONLY | O_CLOEXEC);
  if (source_fd < 0) Fail(input, "cannot open", errno);
  const ClosedAtEnd source{source_fd};

  copy_.fd =
      ::open(TemporaryFolder().c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (copy_.fd < 0) {
    // A file system without unnamed files: a named one, unlinked at once.
    std::string pattern = TemporaryFolder() + "/textconv-input.XXXXXX";
    // mkostemp puts the name it chose into pattern, which unlink then needs.
    copy_.fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (copy_.fd < 0) Fail(input, "cannot keep a copy to read", errno);
    ::unlink(pattern.c_str());
  }
  // If this throws, the destructor of copy_ still closes the temporary file.
  CopyAll(source.fd, copy_.fd, input);
  // Opening this path on Linux starts at offset 0, although copying left copy_.fd at the end. It
  // works only while this object holds the descriptor open.
  input_.native = "/dev/fd/" + std::to_string(copy_.fd);
}

RereadableInput::ClosedAtEnd::~ClosedAtEnd() {
  if (fd >= 0) ::close(fd);
}

}  // namespace textconv
