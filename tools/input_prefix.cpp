#include "input_prefix.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <utility>

#include "full_io.h"
#include "notices.h"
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
  int fd = -1;
  const textstream::Status opened =
      textstream::OpenSource(textstream::PathFromNative(input.native), fd);
  descriptor_ = OwnedFd(fd);
  if (!opened.ok()) throw FileFailure(input.shown, Reason(opened));
  struct stat info {};
  const bool regular =
      ::fstat(descriptor_.get(), &info) == 0 && S_ISREG(info.st_mode);
  const off_t at = regular ? ::lseek(descriptor_.get(), 0, SEEK_CUR) : -1;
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
  const ssize_t got = ReadFull(descriptor_.get(), held_.data(), size);
  if (got < 0)
    throw FileFailure(input.shown, SystemReason("cannot read", errno));
  const auto read = static_cast<std::size_t>(got);
  bytes_ = std::string_view(held_.data(), read);
  whole_ = read < kBytes || ReadToItsEnd(descriptor_.get());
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
    const std::size_t wanted = read_.size() - got;
    const ssize_t n = ReadFull(descriptor_.get(), read_.data() + got, wanted);
    if (n < 0)
      throw FileFailure(input.shown, SystemReason("cannot read", errno));
    got += static_cast<std::size_t>(n);
    if (static_cast<std::size_t>(n) < wanted) break;  // the end
  }
  read_.resize(got);
  bytes_ = read_;
  whole_ = got < kBytes || ReadToItsEnd(descriptor_.get());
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

}  // namespace textconv
