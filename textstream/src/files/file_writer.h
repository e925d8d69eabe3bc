// Writing the target of a save or conversion: a regular file replaced whole,
// anything else written through.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>

#include "files/replacement_file.h"
#include "files/unaliased_writer.h"
#include "files/wait_deadline.h"
#include "textstream/status.h"

namespace textstream::detail {

class BackgroundFlush;
class ThroughFile;
struct SaveTarget;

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
// one replaced (save_target.h says which links are followed).
class FileWriter {
 public:
  // `choices` say what a replaced file's replacement keeps of it beyond its
  // owner, group and mode, and how its folder is cleaned.
  explicit FileWriter(std::filesystem::path target,
                      ReplacementChoices choices = {});
  ~FileWriter();
  FileWriter(const FileWriter&) = delete;
  FileWriter& operator=(const FileWriter&) = delete;

  Status Begin();
  // Begins on a descriptor the caller holds, written through.
  Status BeginOn(int fd) { return BeginThrough(fd); }
  Status Write(const unsigned char* data, std::size_t size);
  // For a replaced file that others write into through `descriptor` (texts
  // joined in it): it is flushed as it grows all the same, so that `Commit`
  // finds little left to flush.
  void FlushAsOthersWrite();
  Status Commit();
  // Once begun: the descriptor the bytes go to, for a caller that writes
  // them itself (the new file, or the target written through).
  int descriptor() const;
  // Bytes that reached a target written through, as opposed to held back
  // or written into a replacement.
  std::uint64_t bytes_sent() const;
  // After `Commit`: whether a replaced file's owner or group could not be
  // given to the new file, which then has the process's.
  bool owner_lost() const;
  bool group_lost() const;

 private:
  Status BeginThrough(int own_fd);
  Status BeginThrough(const std::filesystem::path& file, mode_t mode);
  Status BeginReplacing(SaveTarget file);
  Status Failed(const FileFailure& failure) const;
  Status WriteReplacement(const unsigned char* data, std::size_t size);
  void FlushWritten();

  std::filesystem::path target_;  // as the caller named it, for messages
  ReplacementChoices choices_;
  std::filesystem::path folder_;  // where a replaced file lies, for messages
  WaitDeadline deadline_;
  std::unique_ptr<ThroughFile> through_;
  std::unique_ptr<ReplacementFile> replacement_;
  UnaliasedWriter writer_;
  std::size_t written_ = 0;
  std::size_t flush_asked_at_ = 0;
  // After `replacement_`, whose descriptor it flushes: it stops first.
  std::unique_ptr<BackgroundFlush> flush_;
};

}  // namespace textstream::detail
