#include "input_prefix.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <utility>

#include "file_failure.h"
#include "textstream/conversion.h"
#include "textstream/native_path.h"

namespace textconv {

namespace {

constexpr std::size_t kReadAgainFrom = std::size_t{1} << 20;
constexpr std::size_t kFirstRead = std::size_t{64} << 10;

// Names that stand for a descriptor of the process, read where it stands.
bool NamesADescriptor(const std::string& native) {
  return native.starts_with("/dev/stdin") || native.starts_with("/dev/fd/") ||
         native.starts_with("/proc/self/fd/");
}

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
  if (!opened.ok()) throw FileFailure(input.shown, Reason(opened));
  struct stat info {};
  const bool regular =
      ::fstat(descriptor_.fd, &info) == 0 && S_ISREG(info.st_mode);
  const off_t at = regular ? ::lseek(descriptor_.fd, 0, SEEK_CUR) : -1;
  const auto size = static_cast<std::size_t>(regular ? info.st_size : 0);
  // A big file is read again by the conversion, which reads a regular file
  // fastest by its name; a small one is read whole, once.
  if (at == 0 && size >= kReadAgainFrom) {
    ReadBig(input, size);
    rereadable_ = !NamesADescriptor(input.native);
    return;
  }
  Read(input, regular ? size + 1 : kFirstRead);
}

// The first bytes of a big regular file, up to its size when opened, read
// into memory left unset until the read fills it: no 4 MiB zeroed first,
// and not mapped, as a file truncated meanwhile would end the process on a
// fault.
void InputPrefix::ReadBig(const Input& input, std::size_t file_size) {
  const std::size_t size = std::min(file_size, kBytes);
  held_ = HeldBytes(size);
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = ::read(descriptor_.fd, held_.data() + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      throw FileFailure(input.shown,
                        std::string("cannot read: ") + std::strerror(errno));
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  bytes_ = std::string_view(held_.data(), got);
  whole_ = got < kBytes || ReadToItsEnd(descriptor_.fd);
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
  whole_ = got < kBytes || ReadToItsEnd(descriptor_.fd);
}

InputPrefix::HeldBytes::HeldBytes(std::size_t size) : size_(size) {
  data_ = ::mmap(nullptr, size, PROT_READ | PROT_WRITE,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
  if (data_ == MAP_FAILED) {
    data_ = nullptr;
    throw std::bad_alloc();
  }
}

InputPrefix::HeldBytes::HeldBytes(HeldBytes&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)) {}

InputPrefix::HeldBytes& InputPrefix::HeldBytes::operator=(
    HeldBytes&& other) noexcept {
  std::swap(data_, other.data_);
  std::swap(size_, other.size_);
  return *this;
}

InputPrefix::HeldBytes::~HeldBytes() {
  if (data_ != nullptr) ::munmap(data_, size_);
}

InputPrefix::ClosedAtEnd::~ClosedAtEnd() {
  if (fd >= 0) ::close(fd);
}

}  // namespace textconv
