// The file system side of loading and saving.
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

class ReplacementFile;
class ThroughFile;

// How long a load or save on this thread may take, in all, when its other end
// is a FIFO, pipe or terminal: every wait for bytes to read, for a reader to
// open a FIFO and for room to write comes out of it, so a trickle of bytes
// cannot stretch a call past it. Negative, the default, waits as long as it
// takes. Set for the length of one call; readers and writers take it when
// they open.
class WaitLimitScope {
 public:
  explicit WaitLimitScope(int milliseconds);
  ~WaitLimitScope();
  WaitLimitScope(const WaitLimitScope&) = delete;
  WaitLimitScope& operator=(const WaitLimitScope&) = delete;

 private:
  int saved_;
};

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

// Writes a file so that a regular file appears complete or not at all: the
// bytes go to a new file in the target's folder that has no name until
// `Commit` flushes it and puts it in the target's place (replacement_file.h).
// The new file keeps the replaced one's owner, group and mode where the
// process may set them. Destroying an uncommitted writer leaves no trace, so
// every early return cleans up. The target's other hard links, if any, keep
// the old text: the replace is atomic, never a rewrite in place.
//
// What is not a regular file is written through instead (through_file.h): a
// device, a FIFO, or one of the process's own descriptors named as
// /dev/stdout, /dev/fd/N or /proc/self/fd/N gets the bytes themselves, and is
// never replaced. A symbolic link stays a link: the file it leads to is the
// one replaced (or created, when the link dangles).
class AtomicFileWriter {
 public:
  explicit AtomicFileWriter(std::filesystem::path target);
  ~AtomicFileWriter();
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

  Status Begin();
  // Begins on a descriptor the caller holds, written through.
  Status BeginOn(int fd) { return BeginThrough(fd); }
  Status Write(const unsigned char* data, std::size_t size);
  Status Commit();
  // Bytes that reached a target written through, as opposed to held back
  // or written into a replacement.
  std::uint64_t bytes_sent() const;

 private:
  Status BeginThrough(int own_fd);
  Status BeginThrough(const std::filesystem::path& file, mode_t mode);
  Status BeginReplacing(const std::filesystem::path& file);
  Status WriteReplacement(const unsigned char* data, std::size_t size);
  void StartWriteBack();

  std::filesystem::path target_;  // as the caller named it, for messages
  WaitDeadline deadline_;
  std::unique_ptr<ThroughFile> through_;
  std::unique_ptr<ReplacementFile> replacement_;
  std::size_t written_ = 0;
  std::size_t write_back_from_ = 0;
};

// The process's own descriptor that `path` names (/dev/stdin, /dev/stdout,
// /dev/stderr, /dev/fd/N, /proc/self/fd/N), if it names one.
std::optional<int> OwnDescriptor(const std::filesystem::path& path);

// The most memory this process may use: the machine's, or less where a limit
// (ulimit -v, ulimit -d) says so.
std::uint64_t MemoryAvailable();

}  // namespace textstream::detail
