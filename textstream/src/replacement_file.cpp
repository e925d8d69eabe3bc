#include "replacement_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <random>
#include <string_view>

#include "digits.h"

namespace textstream::detail {
namespace {

constexpr std::string_view kTemporaryPrefix = ".textstream-";
constexpr std::string_view kTemporarySuffix = ".tmp";
constexpr std::size_t kRandomDigits = 8;

std::string NewTemporaryName() {
  char random[kRandomDigits + 1];
  std::snprintf(random, sizeof random, "%08x",
                static_cast<unsigned>(std::random_device{}()));
  return std::string(kTemporaryPrefix) + std::to_string(::getpid()) + "-" +
         random + std::string(kTemporarySuffix);
}

bool ProcessExists(long pid) {
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

// A save holds a lock on its temporary file for as long as it runs, and the
// system drops the lock when the process ends however it ends. A process
// number alone could belong to a process another view of the system does not
// show; the lock is the proof. A file this user cannot open to test the lock
// goes by the process number alone.
void RemoveIfAbandoned(int folder_fd, const char* name) {
  const int fd =
      ::openat(folder_fd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == EACCES) ::unlinkat(folder_fd, name, 0);
    return;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) ::unlinkat(folder_fd, name, 0);
  ::close(fd);
}

// Earlier versions wrote beside the target as ".NAME.PID.SEED.N.tmp" and
// left such a file when killed. Only the target's own are recognised, by the
// process number alone, as those versions took no lock.
bool IsEarlierTemporaryName(std::string_view name, std::string_view target,
                            long& pid) {
  if (name.size() <= target.size() + 2 || name[0] != '.' ||
      name.substr(1, target.size()) != target ||
      name[target.size() + 1] != '.' || !name.ends_with(kTemporarySuffix))
    return false;
  std::string_view numbers =
      name.substr(target.size() + 2,
                  name.size() - target.size() - 2 - kTemporarySuffix.size());
  int fields = 0;
  pid = 0;
  for (std::size_t at = 0; at <= numbers.size(); ++fields) {
    const std::size_t dot = std::min(numbers.find('.', at), numbers.size());
    if (dot - at > 10) return false;
    const auto number =
        DecimalNumber<unsigned long>(numbers.substr(at, dot - at));
    if (!number) return false;
    if (fields == 0) pid = static_cast<long>(*number);
    at = dot + 1;
  }
  return fields == 3 && pid > 0;
}

}  // namespace

bool IsTemporaryName(const std::string& name, long& pid) {
  const std::string_view view(name);
  if (!view.starts_with(kTemporaryPrefix) || !view.ends_with(kTemporarySuffix))
    return false;
  std::string_view middle = view.substr(
      kTemporaryPrefix.size(),
      view.size() - kTemporaryPrefix.size() - kTemporarySuffix.size());
  const std::size_t dash = middle.find('-');
  if (dash == 0 || dash > 10 || middle.size() != dash + 1 + kRandomDigits)
    return false;
  const auto number = DecimalNumber<unsigned long>(middle.substr(0, dash));
  if (!number) return false;
  pid = static_cast<long>(*number);
  for (const char digit : middle.substr(dash + 1)) {
    const bool hex =
        (digit >= '0' && digit <= '9') || (digit >= 'a' && digit <= 'f');
    if (!hex) return false;
  }
  return pid > 0;
}

void RemoveLeftoverTemporaries(int folder_fd, const std::string& target_name) {
  const int listing =
      ::openat(folder_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return;  // a folder one may write but not list
  DIR* const folder = ::fdopendir(listing);
  if (folder == nullptr) {
    ::close(listing);
    return;
  }
  while (const dirent* entry = ::readdir(folder)) {
    long pid = 0;
    if (IsTemporaryName(entry->d_name, pid)) {
      if (pid != ::getpid() && !ProcessExists(pid))
        RemoveIfAbandoned(folder_fd, entry->d_name);
    } else if (IsEarlierTemporaryName(entry->d_name, target_name, pid)) {
      if (pid != ::getpid() && !ProcessExists(pid))
        ::unlinkat(folder_fd, entry->d_name, 0);
    }
  }
  ::closedir(folder);
}

ReplacementFile::~ReplacementFile() {
  // The name goes before the lock does, so no other save can take the file
  // for abandoned while this one still owns it.
  if (!committed_ && !temporary_name_.empty())
    ::unlinkat(folder_fd_, temporary_name_.c_str(), 0);
  if (fd_ >= 0) ::close(fd_);
  if (folder_fd_ >= 0) ::close(folder_fd_);
}

std::optional<FileFailure> ReplacementFile::Create(
    const std::filesystem::path& target,
    const std::optional<struct stat>& replaced) {
  const std::filesystem::path folder =
      target.has_parent_path() ? target.parent_path() : ".";
  target_name_ = target.filename().native();
  folder_fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder_fd_ < 0 && errno == EACCES)
    folder_fd_ = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (folder_fd_ < 0) return FileFailure{"write", errno};
  RemoveLeftoverTemporaries(folder_fd_, target_name_);

  if (std::optional<FileFailure> failed = OpenUnnamed()) return failed;
  if (fd_ < 0) {
    if (std::optional<FileFailure> failed = OpenNamed()) return failed;
  }
  if (::flock(fd_, LOCK_EX) != 0) return FileFailure{"write", errno};
  if (replaced) TakeOver(*replaced);
  return std::nullopt;
}

std::optional<FileFailure> ReplacementFile::OpenUnnamed() {
  // Giving the file its name later goes through /proc when the process may
  // not link a descriptor itself.
  if (::access("/proc/self/fd", X_OK) != 0) return std::nullopt;
  fd_ = ::openat(folder_fd_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd_ >= 0) return std::nullopt;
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
                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd_ >= 0) {
      temporary_name_ = std::move(name);
      return std::nullopt;
    }
    if (errno != EEXIST) return FileFailure{"write", errno};
  }
  return FileFailure{"write", EEXIST};
}

// Where the process may not give a file away, it still keeps the group when
// it belongs to it, and the mode; the set-id bits only with the owner.
void ReplacementFile::TakeOver(const struct stat& replaced) {
  const bool owner_kept = ::fchown(fd_, replaced.st_uid, replaced.st_gid) == 0;
  if (!owner_kept && ::fchown(fd_, static_cast<uid_t>(-1), replaced.st_gid)) {
    // The group stays the writer's, as the file system gives new files.
  }
  ::fchmod(fd_, replaced.st_mode & (owner_kept ? 07777 : 0777));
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

std::optional<FileFailure> ReplacementFile::Commit() {
  if (::fsync(fd_) != 0) return FileFailure{"write", errno};
  if (temporary_name_.empty()) {
    if (std::optional<FileFailure> failed = GiveName()) return failed;
  }
  // Some file systems (NFS) report a failed write only when it is closed.
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0 && errno != EINTR) return FileFailure{"write", errno};
  if (::renameat(folder_fd_, temporary_name_.c_str(), folder_fd_,
                 target_name_.c_str()) != 0) {
    return FileFailure{"replace", errno};
  }
  committed_ = true;
  temporary_name_.clear();
  // The rename reaches the disk only with the folder's entry.
  ::fsync(folder_fd_);
  return std::nullopt;
}

}  // namespace textstream::detail
