#include "files/file_reader.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "common/messages.h"
#include "files/memory_available.h"
#include "files/own_descriptor.h"
#include "files/pipe_capacity.h"

namespace textstream::detail {
namespace {

int DuplicateDescriptor(int fd) { return ::fcntl(fd, F_DUPFD_CLOEXEC, 0); }

}  // namespace

FileReader::~FileReader() {
  if (fd_ >= 0) ::close(fd_);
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
  deadline_ = WaitDeadline::StartOfCall();
  // Reopening /dev/stdin would start a redirected file over and fail for a
  // socket; the descriptor the process was given is read as it stands.
  const std::optional<int> own = OwnDescriptor(path);
  fd_ = own ? DuplicateDescriptor(*own) : OpenForReading(path, deadline_);
  if (fd_ < 0) return FileError(FailedSide::kReading, "open", path, errno);
  return Opened(size_hint);
}

Status FileReader::Adopt(int fd, const std::filesystem::path& shown,
                         std::size_t& size_hint) {
  path_ = shown;
  deadline_ = WaitDeadline::StartOfCall();
  fd_ = DuplicateDescriptor(fd);
  if (fd_ < 0) return FileError(FailedSide::kReading, "read", shown, errno);
  if (Status opened = Opened(size_hint); !opened.ok()) return opened;
  if (positional_) {
    const off_t at = ::lseek(fd_, 0, SEEK_CUR);
    start_ = at > 0 ? static_cast<std::uint64_t>(at) : 0;
  }
  return Status::Ok();
}

Status FileReader::Opened(std::size_t& size_hint) {
  struct stat& info = opened_;
  if (::fstat(fd_, &info) != 0)
    return FileError(FailedSide::kReading, "read", path_, errno);
  if (S_ISDIR(info.st_mode))
    return FileError(FailedSide::kReading, "read", path_, EISDIR);
  size_hint = info.st_size > 0 ? static_cast<std::size_t>(info.st_size) : 0;
  positional_ = S_ISREG(info.st_mode);
  if (!positional_) stream_limit_ = StreamedInputLimit();
  if (S_ISFIFO(info.st_mode)) WidenPipe(fd_);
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
      return FileError(FailedSide::kReading, "read", path, errno);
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
    return FailureOn(StatusCode::kOutOfMemory, FailedSide::kReading, path_,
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
      return FailureOn(StatusCode::kFileSystem, FailedSide::kReading, path_,
                       any_came
                           ? UnendedInputMessage(path_, deadline_.limit_ms())
                           : NoWriterMessage(path_, deadline_.limit_ms()));
    }
    const ssize_t n =
        ready < 0 ? -1 : ::read(fd_, buffer + got, capacity - got);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return FileError(FailedSide::kReading, "read", path_, errno);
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
  if (::fstat(fd_, &now) != 0)
    return FileError(FailedSide::kReading, "read", path_, errno);
  const auto same_time = [](const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
  };
  if (now.st_size == opened_.st_size &&
      same_time(now.st_mtim, opened_.st_mtim) &&
      same_time(now.st_ctim, opened_.st_ctim)) {
    return Status::Ok();
  }
  return FailureOn(StatusCode::kFileSystem, FailedSide::kReading, path_,
                   ChangedWhileReadMessage(path_));
}

}  // namespace textstream::detail
