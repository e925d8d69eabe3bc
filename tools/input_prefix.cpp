#include "input_prefix.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "file_failure.h"
#include "textstream/conversion.h"
#include "textstream/native_path.h"

namespace textconv {

namespace {

constexpr std::size_t kMappedFrom = std::size_t{1} << 20;
constexpr std::size_t kFirstRead = std::size_t{64} << 10;

// Names that stand for a descriptor of the process, read where it stands.
bool NamesADescriptor(const std::string& native) {
  return native.starts_with("/dev/stdin") || native.starts_with("/dev/fd/") ||
         native.starts_with("/proc/self/fd/");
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
  struct stat info {};
  const bool regular =
      ::fstat(descriptor_.fd, &info) == 0 && S_ISREG(info.st_mode);
  const off_t at = regular ? ::lseek(descriptor_.fd, 0, SEEK_CUR) : -1;
  const auto size = static_cast<std::size_t>(regular ? info.st_size : 0);
  // A big file is mapped, and read again by the conversion, which reads a
  // regular file fastest; a small one is read whole, once.
  if (at == 0 && size >= kMappedFrom && Map(size)) {
    rereadable_ = !NamesADescriptor(input.native);
    return;
  }
  Read(input, regular ? size + 1 : kFirstRead);
}

// The first bytes of a regular file read from its start, mapped; the
// descriptor is then placed after them, as a read would leave it.
bool InputPrefix::Map(std::size_t file_size) {
  const std::size_t size = std::min(file_size, kBytes);
  if (size == 0) return false;
  void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE,
                        descriptor_.fd, 0);
  if (mapped == MAP_FAILED) return false;
  descriptor_.mapped = mapped;
  descriptor_.mapped_size = size;
  if (::lseek(descriptor_.fd, static_cast<off_t>(size), SEEK_SET) < 0)
    return false;
  bytes_ = std::string_view(static_cast<const char*>(mapped), size);
  // A file that grew since is read on by the conversion; the bound decides.
  whole_ = file_size < kBytes;
  return true;
}

void InputPrefix::Read(const Input& input, std::size_t first) {
  // Grown as it fills, so that a small input costs no 4 MiB of zeroed
  // memory.
  std::size_t got = 0;
  for (std::size_t room = std::min(first, kBytes); got < kBytes;) {
    if (got == read_.size()) {
      read_.resize(room);
      room = std::min(kBytes, room * 2);
    }
    const ssize_t n =
        ::read(descriptor_.fd, read_.data() + got, read_.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      throw FileFailure(input.shown,
                        std::string("cannot read: ") + std::strerror(errno));
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  read_.resize(got);
  bytes_ = read_;
  whole_ = got < kBytes;
}

InputPrefix::ClosedAtEnd::~ClosedAtEnd() {
  if (mapped != nullptr) ::munmap(mapped, mapped_size);
  if (fd >= 0) ::close(fd);
}

}  // namespace textconv
