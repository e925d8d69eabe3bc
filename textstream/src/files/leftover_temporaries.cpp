#include "files/leftover_temporaries.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

#include "common/digits.h"

namespace textstream::detail {
namespace {

constexpr std::string_view kTemporaryPrefix = ".textstream-";
constexpr std::string_view kTemporarySuffix = ".tmp";
constexpr std::size_t kRandomDigits = 8;

// How long a save may take from making its named temporary to marking it,
// which it does at once: an unmarked, empty temporary older than this was
// left by a save killed in between.
constexpr time_t kUnmarkedSeconds = 10 * 60;

// A process as the mark names it: its number and the PID namespace that
// number belongs to, since the same number names another process, or none,
// in another namespace; and its user, who may have given the file away.
// Marks of earlier versions name no user: the file's owner is then the
// saver.
struct ProcessIdentity {
  long pid = 0;
  unsigned long long pid_namespace = 0;
  std::optional<uid_t> user;
};

unsigned long long OwnPidNamespace() {
  struct stat info {};
  if (::stat("/proc/self/ns/pid", &info) != 0) return 0;
  return static_cast<unsigned long long>(info.st_ino);
}

std::string MarkOf(const ProcessIdentity& process) {
  return std::to_string(process.pid) + " " +
         std::to_string(process.pid_namespace) + " " +
         std::to_string(*process.user);
}

std::optional<ProcessIdentity> ReadMark(int fd) {
  char value[64];
  const ssize_t size = ::fgetxattr(fd, kTemporaryMark, value, sizeof value - 1);
  if (size <= 0) return std::nullopt;
  value[size] = '\0';
  ProcessIdentity process;
  int consumed = 0;
  if (std::sscanf(value, "%ld %llu%n", &process.pid, &process.pid_namespace,
                  &consumed) != 2) {
    return std::nullopt;
  }
  unsigned long user = 0;
  int more = 0;
  if (consumed < size &&
      std::sscanf(value + consumed, " %lu%n", &user, &more) == 1) {
    process.user = static_cast<uid_t>(user);
    consumed += more;
  }
  if (consumed != size) return std::nullopt;
  return process;
}

bool ProcessExists(long pid) {
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

// A whole-file lock that belongs to the open file, not to the process, so
// that it is the same from every PID namespace, and the system drops it
// when the save's process ends however it ends.
bool LockWholeFile(int fd, short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// What a temporary is, as far as its entry shows.
bool LooksLikeTemporary(const struct stat& info) {
  return S_ISREG(info.st_mode) && info.st_nlink == 1;
}

bool StillTheSameEntry(int folder_fd, const char* name,
                       const struct stat& opened) {
  struct stat now {};
  return ::fstatat(folder_fd, name, &now, AT_SYMLINK_NOFOLLOW) == 0 &&
         SameFile(now, opened) && LooksLikeTemporary(now) &&
         now.st_uid == opened.st_uid;
}

bool Unmarked(int fd) {
  return ::fgetxattr(fd, kTemporaryMark, nullptr, 0) < 0 &&
         (errno == ENODATA || errno == ENOTSUP);
}

// An unmarked temporary (`info`) left by a save of this user killed before
// it marked it: still empty, and made longer ago than a save takes to mark.
bool KilledBeforeMarked(const struct stat& info) {
  return info.st_uid == ::geteuid() && info.st_size == 0 &&
         info.st_mtim.tv_sec < ::time(nullptr) - kUnmarkedSeconds;
}

// Whether the open temporary `fd` (`info`), named for process
// `pid_in_name`, is one whose save has ended: its mark names that process
// and this user, the process is gone where this one can tell, and nothing
// holds the file's lock. The lock settles it; the process number only
// spares a lock test.
bool IsAbandoned(int fd, const struct stat& info, long pid_in_name) {
  if (Unmarked(fd))
    return KilledBeforeMarked(info) && LockWholeFile(fd, F_RDLCK);
  const std::optional<ProcessIdentity> maker = ReadMark(fd);
  if (!maker) return false;
  if (maker->pid != pid_in_name ||
      maker->user.value_or(info.st_uid) != ::geteuid())
    return false;
  if (maker->pid_namespace == OwnPidNamespace() && ProcessExists(maker->pid))
    return false;
  return LockWholeFile(fd, F_RDLCK);
}

void RemoveIfAbandoned(int folder_fd, const char* name, long pid_in_name) {
  struct stat entry {};
  if (::fstatat(folder_fd, name, &entry, AT_SYMLINK_NOFOLLOW) != 0 ||
      !LooksLikeTemporary(entry)) {
    return;
  }
  // Neither a FIFO nor a device swapped in since is opened for long or
  // made to act: no wait, no controlling terminal, no links followed.
  const int fd =
      ::openat(folder_fd, name,
               O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return;
  struct stat opened {};
  if (::fstat(fd, &opened) == 0 && SameFile(opened, entry) &&
      LooksLikeTemporary(opened) && IsAbandoned(fd, opened, pid_in_name) &&
      StillTheSameEntry(folder_fd, name, opened)) {
    ::unlinkat(folder_fd, name, 0);
  }
  ::close(fd);
}

// The folders this process has cleaned, by file system and inode.
class CleanedFolders {
 public:
  // Whether the folder is new to the set; it is in the set afterwards, but
  // where memory is short, when it is cleaned each time.
  bool Add(const struct stat& folder) noexcept {
    const std::lock_guard lock(mutex_);
    try {
      return folders_.emplace(folder.st_dev, folder.st_ino).second;
    } catch (const std::bad_alloc&) {
      return true;
    }
  }

 private:
  std::mutex mutex_;
  std::set<std::pair<dev_t, ino_t>> folders_;
};

CleanedFolders& Cleaned() {
  static CleanedFolders folders;
  return folders;
}

}  // namespace

namespace {

// The kernel's random bytes, asked for directly: constructing a
// std::random_device probes the processor's random instructions each time,
// which on a virtual machine cost more than all the rest of a small save.
// Before the kernel's pool is ready, a count of this process's names stands
// in: the name must differ from other live saves' names, which the process
// number in it and the retry under a name already taken see to.
unsigned RandomWord() {
  unsigned word = 0;
  if (::getrandom(&word, sizeof word, GRND_NONBLOCK) == sizeof word)
    return word;
  static std::atomic<unsigned> count{0};
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<unsigned>(now.count()) ^ (count++ * 0x9E3779B9u);
}

}  // namespace

std::string NewTemporaryName() {
  char random[kRandomDigits + 1];
  std::snprintf(random, sizeof random, "%08x", RandomWord());
  return std::string(kTemporaryPrefix) + std::to_string(::getpid()) + "-" +
         random + std::string(kTemporarySuffix);
}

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

bool ClaimTemporary(int fd) {
  // The lock comes first: a mark then always stands for a held lock, and a
  // file marked but unlocked is one whose save has ended.
  if (!LockWholeFile(fd, F_WRLCK)) return false;
  const std::string mark = MarkOf({::getpid(), OwnPidNamespace(), ::geteuid()});
  return ::fsetxattr(fd, kTemporaryMark, mark.data(), mark.size(),
                     XATTR_CREATE) == 0;
}

void UnmarkTemporary(int fd) { ::fremovexattr(fd, kTemporaryMark); }

void RemoveLeftoverMark(int fd) {
  if (::fgetxattr(fd, kTemporaryMark, nullptr, 0) >= 0)
    ::fremovexattr(fd, kTemporaryMark);
}

void RemoveLeftoverTemporaries(int folder_fd) {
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
    if (IsTemporaryName(entry->d_name, pid))
      RemoveIfAbandoned(folder_fd, entry->d_name, pid);
  }
  ::closedir(folder);
}

void RemoveLeftoverTemporariesOnce(int folder_fd) {
  struct stat folder {};
  if (::fstat(folder_fd, &folder) != 0) return;
  if (Cleaned().Add(folder)) RemoveLeftoverTemporaries(folder_fd);
}

}  // namespace textstream::detail
