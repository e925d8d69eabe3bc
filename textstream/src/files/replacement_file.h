// The new file that takes a regular file's place. It is written where the
// target lies and has no name until it is complete (Linux O_TMPFILE): a save
// killed on the way leaves nothing behind. Where the file system cannot make
// a file without a name, it gets a short one of its own, ".textstream-PID-
// RANDOM.tmp", whatever the target is called (leftover_temporaries.h).
//
// Until it is complete the new file is this user's alone (mode 0600): no
// other user can open it, and so none holds a descriptor to it that the
// target's mode would not give them. The replaced file's owner, group, mode
// and extended attributes are given to it only then, through its descriptor.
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
  // state) it takes the old file's owner, group, mode and extended
  // attributes, as far as this process may set them, when committed.
  std::optional<FileFailure> Create(const std::filesystem::path& target,
                                    const std::optional<struct stat>& replaced);
  int fd() const { return fd_; }
  // Flushes the file to disk, gives it what it keeps of the replaced file,
  // then puts it in the target's place in one step.
  std::optional<FileFailure> Commit();

 private:
  std::optional<FileFailure> OpenUnnamed();
  std::optional<FileFailure> OpenNamed();
  std::optional<FileFailure> GiveName();
  std::optional<FileFailure> Flush() const;
  mode_t FinalMode(bool owner_kept) const;
  bool MayUnmarkAfterTakeOver() const;
  void TakeOver();

  int folder_fd_ = -1;
  int fd_ = -1;
  int replaced_fd_ = -1;  // the replaced file, for its extended attributes
  std::optional<struct stat> replaced_;
  std::string target_name_;
  std::string temporary_name_;     // while the file has a name of its own
  bool named_from_start_ = false;  // made with a name: no O_TMPFILE here
  mode_t new_file_mode_ = 0600;    // what such a file ends with if new
  bool committed_ = false;
};

}  // namespace textstream::detail
