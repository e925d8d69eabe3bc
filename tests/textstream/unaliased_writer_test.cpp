// Bytes that would meet the kernel's slow copy go through a buffer placed
// apart; wherever they start and land, the file gets them as they are.
#include "files/unaliased_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "test_support.h"

namespace textstream_test {
namespace {

using textstream::detail::UnaliasedWriter;

constexpr std::size_t kPage = 4096;

// Writes `bytes` at `offset` of a new file the way the savers do, each
// call continuing where the last one stopped.
void WriteAt(const std::filesystem::path& file, std::uint64_t offset,
             const unsigned char* bytes, std::size_t size) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::lseek(fd, static_cast<off_t>(offset), SEEK_SET),
            static_cast<off_t>(offset));
  UnaliasedWriter writer;
  while (size > 0) {
    const ssize_t put = writer.Write(fd, bytes, size, offset);
    ASSERT_GT(put, 0);
    bytes += put;
    size -= static_cast<std::size_t>(put);
    offset += static_cast<std::uint64_t>(put);
  }
  ASSERT_EQ(::close(fd), 0);
}

TEST(UnaliasedWriter, WritesTheBytesAsTheyAreAtEveryDistance) {
  TempDir dir;
  // More than the few steps through the buffer a long write takes.
  constexpr std::size_t kSize = (std::size_t{700} << 10) + 13;
  std::vector<unsigned char> source(kSize + 2 * kPage);
  std::mt19937 random(7);
  for (unsigned char& byte : source)
    byte = static_cast<unsigned char>(random());
  const auto page_start =
      (reinterpret_cast<std::uintptr_t>(source.data()) + kPage - 1) &
      ~(kPage - 1);
  const std::filesystem::path file = dir.path() / "out";
  for (const std::uint64_t offset : {0, 2, 3, 4093}) {
    // From no distance, through those that stall (1 to 31) and past them,
    // to one short of a page, which is the distance 1 page down.
    for (const std::size_t distance :
         {0, 1, 2, 3, 16, 31, 32, 33, 63, 64, 4064, 4095}) {
      SCOPED_TRACE("offset " + std::to_string(offset) + ", distance " +
                   std::to_string(distance));
      const std::size_t start = (offset + kPage - distance) % kPage;
      const auto* bytes =
          reinterpret_cast<const unsigned char*>(page_start) + start;
      WriteAt(file, offset, bytes, kSize);
      const std::string written = ReadFileBytes(file);
      ASSERT_EQ(written.size(), offset + kSize);
      EXPECT_EQ(written.substr(0, offset), std::string(offset, '\0'));
      EXPECT_TRUE(written.compare(offset, kSize,
                                  reinterpret_cast<const char*>(bytes),
                                  kSize) == 0);
    }
  }
}

}  // namespace
}  // namespace textstream_test
