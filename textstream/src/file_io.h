// The file system side of loading and saving.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "buffer.h"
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
  // Fills `buffer` up to `capacity` bytes; fewer only at end of file.
  Status Read(unsigned char* buffer, std::size_t capacity, std::size_t& got);
  // A regular file can also be read at any offset, from several threads.
  bool positional() const { return positional_; }
  Status ReadAt(std::uint64_t offset, unsigned char* buffer,
                std::size_t capacity, std::size_t& got);

 private:
  std::filesystem::path path_;
  int fd_ = -1;
  bool positional_ = false;
};

// Writes a file so that a regular file appears complete or not at all: the
// bytes go to a temporary file beside the target, which `Commit` flushes to
// disk and renames over the target. Destroying an uncommitted writer removes
// the temporary file, so every early return cleans up.
//
// What is not a regular file is written through instead: a device, a FIFO,
// or one of the process's own descriptors named as /dev/stdout, /dev/fd/N or
// /proc/self/fd/N gets the bytes themselves, and is never replaced. A
// symbolic link stays a link: the file it leads to is the one replaced (or
// created, when the link dangles).
class AtomicFileWriter {
 public:
  explicit AtomicFileWriter(std::filesystem::path target);
  ~AtomicFileWriter();
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

  Status Begin();
  Status Write(const unsigned char* data, std::size_t size);
  Status Commit();

 private:
  Status Failure(const char* action, int error) const;
  Status BeginThrough(int fd);
  Status BeginReplacing(const std::filesystem::path& file);
  void StartWriteBack();

  std::filesystem::path target_;    // as the caller named it, for messages
  std::filesystem::path replaced_;  // the regular file the rename replaces
  std::filesystem::path temporary_;
  int fd_ = -1;
  bool through_ = false;
  std::size_t written_ = 0;
  std::size_t write_back_from_ = 0;
  bool committed_ = false;
};

// The process's own descriptor that `path` names (/dev/stdin, /dev/stdout,
// /dev/stderr, /dev/fd/N, /proc/self/fd/N), if it names one.
std::optional<int> OwnDescriptor(const std::filesystem::path& path);

// A path as the user should read it in a message.
std::string DisplayPath(const std::filesystem::path& path);

}  // namespace textstream::detail
