/*
 * Reads the target back in step with the bytes passed to Compare and holds on to the first
 * difference. The descriptor, the count compared and the verdict carry over between calls, so the
 * bytes must arrive in file order.
 */
#include "pipeline/target_comparison.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace textstream::detail {
namespace {

constexpr std::size_t kScratchBytes = std::size_t{1} << 20;

}  // namespace

TargetComparison::TargetComparison(const std::filesystem::path& target) {
  // Only a regular file is opened: opening a FIFO would meet its writer.
  struct stat info {};
  if (::stat(target.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return;
  fd_ = ::open(target.c_str(), O_RDONLY | O_CLOEXEC);
  // The path may name something else by the time it is opened, so the descriptor itself is
  // checked, and the size comes from it.
  if (fd_ >= 0 && (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode))) {
    ::close(fd_);
    fd_ = -1;
  }
  if (fd_ < 0) return;
  size_ = static_cast<std::uint64_t>(info.st_size);
  scratch_.resize(kScratchBytes);
}

TargetComparison::~TargetComparison() {
  if (fd_ >= 0) ::close(fd_);
}

void TargetComparison::Compare(const unsigned char* data, std::size_t size) {
  while (fd_ >= 0 && same_ && size > 0) {
    const std::size_t step = std::min(size, kScratchBytes);
    const ssize_t got =
        ::pread(fd_, scratch_.data(), step, static_cast<off_t>(compared_));
    if (got < 0 && errno == EINTR) continue;
    // A failed read or a target that ends early also counts as a difference.
    if (got != static_cast<ssize_t>(step) ||
        std::memcmp(scratch_.data(), data, step) != 0) {
      same_ = false;
      return;
    }
    compared_ += step;
    data += step;
    size -= step;
  }
}

}  // namespace textstream::detail
