// Reading a file, a pipe or a device from start to end.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "common/buffer.h"
#include "files/wait_deadline.h"
#include "textstream/status.h"

namespace textstream::detail {

// Reads a file from start to end, a buffer at a time.
class FileReader {
 public:
  FileReader() = default;
  ~FileReader();
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;

  // Refuses folders. `size_hint` is the size when opened; the file may still
  // turn out shorter or longer.
  Status Open(const std::filesystem::path& path, std::size_t& size_hint);
  // The same for a descriptor the caller holds, used through a duplicate
  // from where it stands; `shown` names it in messages.
  Status Adopt(int fd, const std::filesystem::path& shown,
               std::size_t& size_hint);
  // For a caller that keeps only a block at a time: what is not a regular
  // file is read to its end, however long.
  void ReadWithoutBound() { stream_limit_ = UINT64_MAX; }
  // Where a regular file's descriptor stands (0 unless adopted).
  std::uint64_t start() const { return start_; }
  // Fills `buffer` up to `capacity` bytes; fewer only at end of file. What is
  // not a regular file (a pipe, a device such as /dev/zero) fails once it has
  // given more than the text could hold in memory, so an input that never
  // ends is an error naming it rather than memory running out.
  Status Read(unsigned char* buffer, std::size_t capacity, std::size_t& got);
  // A regular file can also be read at any offset, from several threads.
  bool positional() const { return positional_; }
  Status ReadAt(std::uint64_t offset, unsigned char* buffer,
                std::size_t capacity, std::size_t& got);
  // Fails when a regular file's size, modification or change time is not
  // what it was when opened: something wrote to it while it was read, so
  // the bytes read may be part old and part new. Every reader calls it once
  // it has read the last byte it uses.
  Status CheckUnchanged() const;

 private:
  Status ReadWaiting(unsigned char* buffer, std::size_t capacity,
                     std::size_t& got);
  Status Opened(std::size_t& size_hint);

  std::filesystem::path path_;
  int fd_ = -1;
  bool positional_ = false;
  struct stat opened_ {};  // the file's state when opened
  WaitDeadline deadline_;
  std::uint64_t streamed_ = 0;  // bytes read so far from a non-regular file
  std::uint64_t stream_limit_ = 0;
  std::uint64_t start_ = 0;
};

}  // namespace textstream::detail
