#include "files/unaliased_writer.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace textstream::detail {
namespace {

constexpr std::uint64_t kPage = 4096;
constexpr std::uint64_t kStallingDistance = 32;  // from 1 to 31 bytes
// Small enough to stay in a core's cache between the copy and the write.
constexpr std::size_t kBounceBytes = std::size_t{256} << 10;

bool CopyWouldStall(const unsigned char* data, std::uint64_t offset) {
  const std::uint64_t distance =
      (offset - reinterpret_cast<std::uintptr_t>(data)) % kPage;
  return distance != 0 && distance < kStallingDistance;
}

}  // namespace

ssize_t UnaliasedWriter::Write(int fd, const unsigned char* data,
                               std::size_t size, std::uint64_t offset) {
  if (!CopyWouldStall(data, offset)) return ::write(fd, data, size);
  if (bounce_.empty()) {
    // May run where nothing may be thrown: without the memory, the bytes
    // are written as they are, only slower.
    try {
      bounce_.resize(kBounceBytes + kBufferAlignment);
    } catch (const std::bad_alloc&) {
      return ::write(fd, data, size);
    }
  }
  // The buffer starts on a cache line: placed at the offset's own place in
  // one, the bytes land a multiple of 64 bytes from where they are loaded.
  unsigned char* const placed = bounce_.data() + offset % kBufferAlignment;
  const std::size_t step = std::min(size, kBounceBytes);
  std::memcpy(placed, data, step);
  return ::write(fd, placed, step);
}

}  // namespace textstream::detail
