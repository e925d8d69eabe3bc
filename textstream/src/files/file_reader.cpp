#include "files/file_io.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "common/digits.h"
#include "common/messages.h"
#include "files/replacement_file.h"
#include "files/through_file.h"

namespace textstream::detail {
namespace {

thread_local int wait_limit_ms = -1;

}  // namespace

WaitLimitScope::WaitLimitScope(int milliseconds) : saved_(wait_limit_ms) {
  wait_limit_ms = milliseconds;
}

WaitLimitScope::~WaitLimitScope() { wait_limit_ms = saved_; }

std::optional<int> OwnDescriptor(const std::filesystem::path& path) {
  const std::string& name = path.native();
  if (name == "/dev/stdin") return 0;
  if (name == "/dev/stdout") return 1;
  if (name == "/dev/stderr") return 2;
  for (const std::string_view prefix : {"/dev/fd/", "/proc/self/fd/"}) {
    if (!name.starts_with(prefix)) continue;
    const std::string_view digits =
        std::string_view(name).substr(prefix.size());
    if (digits.size() > 9) return std::nullopt;
    const auto fd = DecimalNumber<unsigned>(digits);
    if (!fd) return std::nullopt;
    return static_cast<int>(*fd);
  }
  return std::nullopt;
}

namespace {

// The name that symbolic links starting at `path` lead to: the first that is
// not a link, does not exist yet, or names one of the process's descriptors.
// A link that leads to nothing is refused, as cp refuses it: the file it
// names may lie anywhere, in a folder the user never meant to write to.
Status FollowLinks(const std::filesystem::path& path,
                   std::filesystem::path& end) {
  constexpr int kMaxLinks = 40;  // as the kernel allows, then ELOOP
  std::filesystem::path current = path;
  for (int hop = 0; hop < kMaxLinks; ++hop) {
    struct stat info {};
    const bool own = OwnDescriptor(current).has_value();
    const bool exists = !own && ::lstat(current.c_str(), &info) == 0;
    if (!own && !exists && hop > 0 && errno == ENOENT) {
      return Status::Failure(StatusCode::kFileSystem,
                             DanglingLinkMessage(path, current));
    }
    if (own || !exists || !S_ISLNK(info.st_mode)) {
      end = std::move(current);
      return Status::Ok();
    }
    std::string target(static_cast<std::size_t>(info.st_size) + 1, '\0');
    const ssize_t length =
        ::readlink(current.c_str(), target.data(), target.size());
    if (length < 0) return FileError("write", path, errno);
    target.resize(static_cast<std::size_t>(length));
    const std::filesystem::path next(target);
    current = next.is_absolute() ? next : current.parent_path() / next;
  }
  return FileError("write", path, ELOOP);
}

int DuplicateDescriptor(int fd) { return ::fcntl(fd, F_DUPFD_CLOEXEC, 0); }

}  // namespace

FileReader::~FileReader() {
  if (fd_ >= 0) ::close(fd_);
}

namespace {}  // namespace

std::uint64_t MemoryAvailable() {
  std::uint64_t memory = static_cast<std::uint64_t>(::sysconf(_SC_PHYS_PAGES)) *
                         static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  for (const int resource : {RLIMIT_AS, RLIMIT_DATA}) {
    rlimit limit{};
    if (::getrlimit(resource, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
      memory = std::min<std::uint64_t>(memory, limit.rlim_cur);
  }
  return memory;
}

namespace {

// A byte becomes at most one two-byte unit of text, and the text grows by
// doubling while the old copy is still held: an input past an eighth of the
// memory cannot end up loaded.
std::uint64_t StreamedInputLimit() { return MemoryAvailable() / 8; }

// Opening a FIFO for reading waits until something opens it to write, unless
// asked not to; the wait is then in the reads, where it can be bounded.
int OpenForReading(const std::filesystem::path& path,
                   const WaitDeadline& deadline) {
  struct stat info {};
  if (!deadline.limited() || ::stat(path.c_str(), &info) != 0 ||
      !S_ISFIFO(info.st_mode)) {
    return ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

}  // namespace

Status FileReader::Open(const std::filesystem::path& path,
                        std::size_t& size_hint) {
  path_ = path;
  deadline_ = WaitDeadline::Start(wait_limit_ms);
  // Reopening /dev/stdin would start a redirected file over and fail for a
  // socket; the descriptor the process was given is read as it stands.
  const std::optional<int> own = OwnDescriptor(path);
  fd_ = own ? DuplicateDescriptor(*own) : OpenForReading(path, deadline_);
  if (fd_ < 0) return FileError("open", path, errno);
  return Opened(size_hint);
}

Status FileReader::Adopt(int fd, const std::filesystem::path& shown,
                         std::size_t& size_hint) {
  path_ = shown;
  deadline_ = WaitDeadline::Start(wait_limit_ms);
  fd_ = DuplicateDescriptor(fd);
  if (fd_ < 0) return FileError("read", shown, errno);
  if (Status opened = Opened(size_hint); !opened.ok()) return opened;
  if (positional_) {
    const off_t at = ::lseek(fd_, 0, SEEK_CUR);
    start_ = at > 0 ? static_cast<std::uint64_t>(at) : 0;
  }
  return Status::Ok();
}

Status FileReader::Opened(std::size_t& size_hint) {
  struct stat& info = opened_;
  if (::fstat(fd_, &info) != 0) return FileError("read", path_, errno);
  if (S_ISDIR(info.st_mode)) return FileError("read", path_, EISDIR);
  size_hint = info.st_size > 0 ? static_cast<std::size_t>(info.st_size) : 0;
  positional_ = S_ISREG(info.st_mode);
  if (!positional_) stream_limit_ = StreamedInputLimit();
  ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
  return Status::Ok();
}

namespace {

// Fills `buffer` up to `capacity` bytes by calling `read_some(done)`, which
// reads into the rest after `done` bytes as ::read or ::pread does; fewer
// only at end of file.
template <typename ReadSome>
Status Fill(const std::filesystem::path& path, std::size_t capacity,
            std::size_t& got, ReadSome read_some) {
  got = 0;
  while (got < capacity) {
    const ssize_t n = read_some(got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return FileError("read", path, errno);
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return Status::Ok();
}

}  // namespace

Status FileReader::Read(unsigned char* buffer, std::size_t capacity,
                        std::size_t& got) {
  Status read = positional_ || !deadline_.limited()
                    ? Fill(path_, capacity, got,
                           [&](std::size_t done) {
                             return ::read(fd_, buffer + done, capacity - done);
                           })
                    : ReadWaiting(buffer, capacity, got);
  if (!read.ok() || positional_) return read;
  streamed_ += got;
  if (streamed_ > stream_limit_) {
    return Status::Failure(StatusCode::kOutOfMemory,
                           EndlessInputMessage(path_, streamed_));
  }
  return read;
}

// As `Fill`, but the load ends with a failure once its wait limit is up,
// however the time went: waiting for a first byte or for a trickle of them.
Status FileReader::ReadWaiting(unsigned char* buffer, std::size_t capacity,
                               std::size_t& got) {
  got = 0;
  while (got < capacity) {
    pollfd wait{fd_, POLLIN, 0};
    const int remaining = deadline_.RemainingMs();
    const int ready = remaining == 0 ? 0 : ::poll(&wait, 1, remaining);
    if (ready == 0) {
      const bool any_came = streamed_ + got > 0;
      return Status::Failure(
          StatusCode::kFileSystem,
          any_came ? UnendedInputMessage(path_, deadline_.limit_ms())
                   : NoWriterMessage(path_, deadline_.limit_ms()));
    }
    const ssize_t n =
        ready < 0 ? -1 : ::read(fd_, buffer + got, capacity - got);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return FileError("read", path_, errno);
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return Status::Ok();
}

Status FileReader::ReadAt(std::uint64_t offset, unsigned char* buffer,
                          std::size_t capacity, std::size_t& got) {
  return Fill(path_, capacity, got, [&](std::size_t done) {
    return ::pread(fd_, buffer + done, capacity - done,
                   static_cast<off_t>(offset + done));
  });
}

Status FileReader::CheckUnchanged() const {
  if (!positional_) return Status::Ok();  // nothing to compare a pipe with
  struct stat now {};
  if (::fstat(fd_, &now) != 0) return FileError("read", path_, errno);
  const auto same_time = [](const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
  };
  if (now.st_size == opened_.st_size &&
      same_time(now.st_mtim, opened_.st_mtim) &&
      same_time(now.st_ctim, opened_.st_ctim)) {
    return Status::Ok();
  }
  return Status::Failure(StatusCode::kFileSystem,
                         ChangedWhileReadMessage(path_));
}

AtomicFileWriter::AtomicFileWriter(std::filesystem::path target)
    : target_(std::move(target)) {}

AtomicFileWriter::~AtomicFileWriter() = default;

Status AtomicFileWriter::Begin() {
  deadline_ = WaitDeadline::Start(wait_limit_ms);
  if (const std::optional<int> own = OwnDescriptor(target_))
    return BeginThrough(*own);
  std::filesystem::path file;
  if (Status followed = FollowLinks(target_, file); !followed.ok())
    return followed;
  if (const std::optional<int> own = OwnDescriptor(file))
    return BeginThrough(*own);
  struct stat info {};
  if (::stat(file.c_str(), &info) == 0 && !S_ISREG(info.st_mode) &&
      !S_ISDIR(info.st_mode)) {
    // A device or a FIFO is where the bytes are meant to go; replacing it
    // with a regular file would lose them and break what else uses it.
    return BeginThrough(file, info.st_mode);
  }
  return BeginReplacing(file);
}

Status AtomicFileWriter::BeginThrough(int own_fd) {
  through_ = std::make_unique<ThroughFile>(target_, deadline_);
  return through_->Adopt(own_fd);
}

Status AtomicFileWriter::BeginThrough(const std::filesystem::path& file,
                                      mode_t mode) {
  through_ = std::make_unique<ThroughFile>(target_, deadline_);
  return through_->OpenNamed(file, mode);
}

Status AtomicFileWriter::BeginReplacing(const std::filesystem::path& file) {
  struct stat info {};
  const bool replacing = ::stat(file.c_str(), &info) == 0;
  if (replacing && S_ISDIR(info.st_mode))
    return FileError("write", target_, EISDIR);
  // A rename replaces a file without the right to write it; a file the user
  // may not write (read-only, immutable) is refused as writing into it would.
  if (replacing && ::access(file.c_str(), W_OK) != 0)
    return FileError("write", target_, errno);
  replacement_ = std::make_unique<ReplacementFile>();
  if (const std::optional<FileFailure> failed = replacement_->Create(
          file, replacing ? std::optional<struct stat>(info) : std::nullopt)) {
    return FileError(failed->action, target_, failed->error);
  }
  return Status::Ok();
}

Status AtomicFileWriter::Write(const unsigned char* data, std::size_t size) {
  if (through_) return through_->Write(data, size);
  return WriteReplacement(data, size);
}

Status AtomicFileWriter::WriteReplacement(const unsigned char* data,
                                          std::size_t size) {
  // At most this much per call: the file system sizes its cache pages to the
  // write, and a write of 2 MiB or more gets pages of 2 MiB, which need
  // memory that a virtual machine has most likely handed back to its host and
  // must fetch again (measured after a pause: 128 MB written in 16 MiB calls
  // 350 ms, in 1 MiB calls 45 ms).
  constexpr std::size_t kMaxWriteBytes = std::size_t{1} << 20;
  while (size > 0) {
    const ssize_t put =
        ::write(replacement_->fd(), data, std::min(size, kMaxWriteBytes));
    if (put < 0) {
      if (errno == EINTR) continue;
      return FileError("write", target_, errno);
    }
    data += put;
    size -= static_cast<std::size_t>(put);
    written_ += static_cast<std::size_t>(put);
    StartWriteBack();
  }
  return Status::Ok();
}

void AtomicFileWriter::StartWriteBack() {
  // The disk starts on what is written while the rest is still being
  // encoded, instead of all of it waiting for the flush in `Commit`. Only a
  // hint: a failure to write shows in the flush.
  constexpr std::size_t kWriteBackBytes = std::size_t{8} << 20;
  if (written_ - write_back_from_ < kWriteBackBytes) return;
  ::sync_file_range(replacement_->fd(), static_cast<off_t>(write_back_from_),
                    static_cast<off_t>(written_ - write_back_from_),
                    SYNC_FILE_RANGE_WRITE);
  write_back_from_ = written_;
}

std::uint64_t AtomicFileWriter::bytes_sent() const {
  return through_ ? through_->bytes_sent() : 0;
}

Status AtomicFileWriter::Commit() {
  if (through_) return through_->Commit();
  if (const std::optional<FileFailure> failed = replacement_->Commit())
    return FileError(failed->action, target_, failed->error);
  return Status::Ok();
}

}  // namespace textstream::detail
