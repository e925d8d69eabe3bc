#include "files/replacement_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "files/extended_attributes.h"
#include "files/leftover_temporaries.h"
#include "files/new_file_mode.h"

namespace textstream::detail {
ReplacementFile::~ReplacementFile() {
  // The name goes before the lock does, so no other save can take the file
  // for abandoned while this one still owns it.
  if (!committed_ && !temporary_name_.empty())
    ::unlinkat(folder_fd_, temporary_name_.c_str(), 0);
  // A target left as it was (already what the save would write) loses a
  // mark a killed save left on it; only once the save is over, as taking
  // it off changes the file's state, which a read of it in place would take
  // for a change of its bytes.
  long pid = 0;
  if (!committed_ && replaced_fd_ >= 0 && !IsTemporaryName(target_name_, pid))
    RemoveLeftoverMark(replaced_fd_);
  if (fd_ >= 0) ::close(fd_);
  if (replaced_fd_ >= 0) ::close(replaced_fd_);
  if (folder_fd_ >= 0) ::close(folder_fd_);
}

std::optional<FileFailure> ReplacementFile::Create(
    int folder_fd, const std::string& name,
    const std::optional<struct stat>& replaced,
    const ReplacementChoices& choices) {
  target_name_ = name;
  keep_time_ = choices.keep_time && replaced.has_value();
  if (std::optional<FileFailure> failed = OpenFolder(folder_fd)) return failed;
  replaced_ = replaced;
  if (replaced) {
    // Its attributes are read through a descriptor; one the user may write
    // but not read keeps them to itself.
    replaced_fd_ =
        ::openat(folder_fd_, name.c_str(),
                 O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  }

  if (choices.clean_folder_once)
    RemoveLeftoverTemporariesOnce(folder_fd_);
  else
    RemoveLeftoverTemporaries(folder_fd_);
  if (std::optional<FileFailure> failed = OpenUnnamed()) return failed;
  if (fd_ >= 0) return std::nullopt;
  return OpenNamed();
}

// The folder is read (listed, flushed) through a descriptor of its own; one
// the user may write but not read is used as the place it was opened as.
std::optional<FileFailure> ReplacementFile::OpenFolder(int folder_fd) {
  folder_fd_ = folder_fd;
  const int readable =
      ::openat(folder_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (readable < 0) {
    if (errno != EACCES) return FileFailure{"write", errno};
    folder_flushable_ = false;
    return std::nullopt;
  }
  ::close(folder_fd_);
  folder_fd_ = readable;
  return std::nullopt;
}

std::optional<FileFailure> ReplacementFile::OpenUnnamed() {
  // Giving the file its name later goes through /proc when the process may
  // not link a descriptor itself.
  if (::access("/proc/self/fd", X_OK) != 0) return std::nullopt;
  // No other user can open a file without a name; a new target gets the
  // mode new files get here.
  fd_ = ::openat(folder_fd_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd_ >= 0) {
    // It gets a temporary name for a moment before the rename.
    ClaimTemporary(fd_);
    struct stat made {};
    if (::fstat(fd_, &made) == 0) new_file_mode_ = made.st_mode & 07777;
    return std::nullopt;
  }
  // A file system (or a kernel) without files that have no name.
  if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL ||
      errno == ENOENT)
    return std::nullopt;
  return FileFailure{"write", errno};
}

std::optional<FileFailure> ReplacementFile::OpenNamed() {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = NewTemporaryName();
    fd_ = ::openat(folder_fd_, name.c_str(),
                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ >= 0) {
      temporary_name_ = std::move(name);
      named_from_start_ = true;
      new_file_mode_ = NewFileMode(folder_fd_);
      // Unmarked (no user attributes here), it is removed by another save
      // only while empty (leftover_temporaries.h); the save itself goes on.
      ClaimTemporary(fd_);
      return std::nullopt;
    }
    if (errno != EEXIST) return FileFailure{"write", errno};
  }
  return FileFailure{"write", EEXIST};
}

// The mode the file ends with: the replaced file's (the set-id bits only
// where its owner is kept), or for a new target the mode a file made here
// would have.
mode_t ReplacementFile::FinalMode(bool owner_kept) const {
  if (!replaced_) return new_file_mode_;
  return replaced_->st_mode & (owner_kept ? 07777 : 0777);
}

// The replaced file's owner and group first, so that the mode, once widened,
// opens the file to the target's group and not the writer's; its
// attributes (an access control list among them) after the owner, as a
// change of owner drops some (file capabilities); the mode last. Where the
// process may not give a file away, it still keeps the group when it
// belongs to it, and the mode.
void ReplacementFile::TakeOver() {
  if (!replaced_) {
    // A file without a name was made with that mode already.
    if (named_from_start_) ::fchmod(fd_, FinalMode(false));
    return;
  }
  const bool owner_kept =
      ::fchown(fd_, replaced_->st_uid, replaced_->st_gid) == 0;
  if (!owner_kept &&
      ::fchown(fd_, static_cast<uid_t>(-1), replaced_->st_gid) != 0) {
    // The group stays the writer's, as the file system gives new files.
  }
  if (replaced_fd_ >= 0) CopyExtendedAttributes(replaced_fd_, fd_);
  ::fchmod(fd_, FinalMode(owner_kept));
  struct stat now {};
  if (::fstat(fd_, &now) == 0) {
    owner_lost_ = now.st_uid != replaced_->st_uid;
    group_lost_ = now.st_gid != replaced_->st_gid;
  }
}

// The kept time is the file's before it is flushed: a kill or a power loss
// never leaves the new bytes with a time of their own, and a failure to set
// it fails the save before anything is replaced.
std::optional<FileFailure> ReplacementFile::KeepTime() const {
  if (!keep_time_) return std::nullopt;
  const timespec times[2] = {{0, UTIME_OMIT}, replaced_->st_mtim};
  if (::futimens(fd_, times) != 0) return FileFailure{"set the time of", errno};
  return std::nullopt;
}

// A name in the folder for the file that had none: a link cannot replace a
// file, so the name is a temporary one and the rename then does.
std::optional<FileFailure> ReplacementFile::GiveName() {
  const std::string via_proc = "/proc/self/fd/" + std::to_string(fd_);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = NewTemporaryName();
    int linked = ::linkat(fd_, "", folder_fd_, name.c_str(), AT_EMPTY_PATH);
    if (linked != 0 && errno != EEXIST) {
      linked = ::linkat(AT_FDCWD, via_proc.c_str(), folder_fd_, name.c_str(),
                        AT_SYMLINK_FOLLOW);
    }
    if (linked == 0) {
      temporary_name_ = std::move(name);
      return std::nullopt;
    }
    if (errno != EEXIST) return FileFailure{"replace", errno};
  }
  return FileFailure{"replace", EEXIST};
}

// Whether the mark can still be taken off once the file has its final mode:
// this process may change the attributes of a file it may write.
bool ReplacementFile::MayUnmarkAfterTakeOver() const {
  return ::geteuid() == 0 || (FinalMode(false) & S_IWUSR) != 0;
}

// Some file systems (NFS) report a failed write only when the file is
// closed; closing a second descriptor asks as closing the file would, and
// keeps the file open (and locked) until it is in the target's place.
std::optional<FileFailure> ReplacementFile::Flush() const {
  if (::fsync(fd_) != 0) return FileFailure{"write", errno};
  const int second = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  if (second < 0) return FileFailure{"write", errno};
  if (::close(second) != 0 && errno != EINTR)
    return FileFailure{"write", errno};
  return std::nullopt;
}

std::optional<FileFailure> ReplacementFile::Commit() {
  // Marked and locked up to the rename, the file's temporary name is never
  // left behind unmarked by a save killed on the way; the mark names this
  // process's user, whose later saves remove it though it has been given
  // to the replaced file's owner. Killed just after the rename, the target
  // keeps the mark, which only a temporary's name makes anything heed, a
  // later replace does not copy, and the next save of the target takes off.
  // Where the final mode would keep this process from taking the mark off,
  // it goes first.
  if (std::optional<FileFailure> failed = KeepTime()) return failed;
  const bool unmark_after = MayUnmarkAfterTakeOver();
  if (!unmark_after) UnmarkTemporary(fd_);
  // What it takes over reaches the disk with its bytes.
  TakeOver();
  if (std::optional<FileFailure> failed = Flush()) return failed;
  if (temporary_name_.empty()) {
    if (std::optional<FileFailure> failed = GiveName()) return failed;
  }
  if (::renameat(folder_fd_, temporary_name_.c_str(), folder_fd_,
                 target_name_.c_str()) != 0) {
    return FileFailure{"replace", errno};
  }
  committed_ = true;
  temporary_name_.clear();
  if (unmark_after) UnmarkTemporary(fd_);
  // The rename reaches the disk only with the folder's entry. A folder the
  // process may write but not read cannot be opened to flush it; the file's
  // own flush then makes the rename lasting where the file system logs it
  // with the file (ext4, xfs).
  const int flushed = ::fsync(folder_flushable_ ? folder_fd_ : fd_);
  const int error = errno;
  ::close(fd_);  // its failures were asked for above
  fd_ = -1;
  if (flushed != 0) return FileFailure{"write", error, true};
  return std::nullopt;
}

}  // namespace textstream::detail
