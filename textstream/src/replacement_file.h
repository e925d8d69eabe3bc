// The new file that takes a regular file's place. It is written where the
// target lies and has no name until it is complete (Linux O_TMPFILE): a save
// killed on the way leaves nothing behind. Where the file system cannot make
// a file without a name, it gets a short one of its own, ".textstream-PID-
// RANDOM.tmp", whatever the target is called, and a later save into the same
// folder removes such a file once the process that made it is gone.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>

namespace textstream::detail {

// Why a step failed: the action for the message and the system's error.
struct FileFailure {
  const char* action;
  int error;
};

class ReplacementFile {
 public:
  ReplacementFile() = default;
  ~ReplacementFile();
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  // A new, empty file in `target`'s folder. With `replaced` (the target's
  // state) it takes the old file's owner, group and mode as far as this
  // process may set them.
  std::optional<FileFailure> Create(const std::filesystem::path& target,
                                    const std::optional<struct stat>& replaced);
  int fd() const { return fd_; }
  // Flushes the file to disk, then puts it in the target's place in one step.
  std::optional<FileFailure> Commit();

 private:
  std::optional<FileFailure> OpenUnnamed();
  std::optional<FileFailure> OpenNamed();
  std::optional<FileFailure> GiveName();
  void TakeOver(const struct stat& replaced);

  int folder_fd_ = -1;
  int fd_ = -1;
  std::string target_name_;
  std::string temporary_name_;  // while the file has a name of its own
  bool committed_ = false;
};

// Removes the temporary files in the folder `folder_fd` that saves killed on
// the way left there, and those earlier versions left beside `target_name`;
// those of running processes stay.
void RemoveLeftoverTemporaries(int folder_fd, const std::string& target_name);

// Whether `name` is the form of a temporary file's name; `pid` gets the
// process that made it.
bool IsTemporaryName(const std::string& name, long& pid);

}  // namespace textstream::detail
