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

// Why a step failed: the action for the message and the system's error;
// `of_folder` when the file had replaced the target and only the folder's
// flush failed.
struct FileFailure {
  const char* action;
  int error;
  bool of_folder = false;
};

// What a replacement keeps of the replaced file beyond its owner, group,
// mode and attributes, and how it cleans the folder of leftovers.
struct ReplacementChoices {
  bool keep_time = false;  // its modification time
  // Only at the process's first save into the folder (leftover_temporaries.h).
  bool clean_folder_once = false;
};

class ReplacementFile {
 public:
  ReplacementFile() = default;
  ~ReplacementFile();
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  // A new, empty file in the folder `folder_fd` (opened as a place, given
  // over to this object) that is to take the place of `name`. With
  // `replaced` (the target's state) it takes the old file's owner, group,
  // mode and extended attributes, as far as this process may set them, when
  // committed, and what `choices` add.
  std::optional<FileFailure> Create(int folder_fd, const std::string& name,
                                    const std::optional<struct stat>& replaced,
                                    const ReplacementChoices& choices);
  int fd() const { return fd_; }
  // Gives the file what it keeps of the replaced one, flushes it to disk,
  // then puts it in the target's place in one step and flushes the folder.
  std::optional<FileFailure> Commit();
  // Once committed: the replaced file's owner (group) that the new file
  // could not be given.
  bool owner_lost() const { return owner_lost_; }
  bool group_lost() const { return group_lost_; }

 private:
  std::optional<FileFailure> OpenFolder(int folder_fd);
  std::optional<FileFailure> OpenUnnamed();
  std::optional<FileFailure> OpenNamed();
  std::optional<FileFailure> GiveName();
  std::optional<FileFailure> Flush() const;
  std::optional<FileFailure> KeepTime() const;
  mode_t FinalMode(bool owner_kept) const;
  bool MayUnmarkAfterTakeOver() const;
  void TakeOver();

  int folder_fd_ = -1;
  bool folder_flushable_ = true;  // not when it may be written but not read
  int fd_ = -1;
  int replaced_fd_ = -1;  // the replaced file, for its extended attributes
  std::optional<struct stat> replaced_;
  std::string target_name_;
  std::string temporary_name_;     // while the file has a name of its own
  bool named_from_start_ = false;  // made with a name: no O_TMPFILE here
  mode_t new_file_mode_ = 0600;    // what such a file ends with if new
  bool keep_time_ = false;
  bool committed_ = false;
  bool owner_lost_ = false;
  bool group_lost_ = false;
};

}  // namespace textstream::detail
