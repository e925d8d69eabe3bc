#include "files/through_file.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <ctime>
#include <new>
#include <thread>

#include "common/messages.h"
#include "files/pipe_capacity.h"

namespace textstream::detail {
namespace {

// Enough that a text of a few million characters is written whole or not at
// all, and little enough that a conversion into a pipe stays in the memory
// it is bounded by.
constexpr std::size_t kHoldBackBytes = std::size_t{32} << 20;
// What a small text is held in, from the heap: the whole bound took a
// mapping and two unmappings of 34 MiB for every text of a kilobyte.
constexpr std::size_t kFirstHoldBytes = std::size_t{64} << 10;
constexpr std::size_t kMaxWriteBytes = std::size_t{1} << 20;

// A reader that went away would end the whole process with SIGPIPE; the
// component reports EPIPE instead. The signal is blocked on this thread for
// the one call, and one it raised is taken before it is unblocked.
class SigpipeBlocked {
 public:
  SigpipeBlocked() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    already_pending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_, &saved_);
  }
  ~SigpipeBlocked() {
    if (raised_ && !already_pending_) {
      const timespec none{0, 0};
      while (sigtimedwait(&pipe_, nullptr, &none) < 0 && errno == EINTR) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
  }
  SigpipeBlocked(const SigpipeBlocked&) = delete;
  SigpipeBlocked& operator=(const SigpipeBlocked&) = delete;

  void Raised() { raised_ = true; }

 private:
  sigset_t pipe_;
  sigset_t saved_;
  bool already_pending_ = false;
  bool raised_ = false;
};

// A FIFO opened for writing without waiting fails until a reader opens it;
// the open is tried again until one does or the wait is up.
int OpenFifoForWriting(const std::filesystem::path& file,
                       const WaitDeadline& deadline) {
  for (;;) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0 || errno != ENXIO) return fd;
    if (deadline.RemainingMs() == 0) {
      errno = ETIMEDOUT;
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace

ThroughFile::ThroughFile(std::filesystem::path shown, WaitDeadline deadline)
    : shown_(std::move(shown)), deadline_(deadline) {
  // Here, on the caller's thread: the saver's writing thread takes nothing
  // from the heap, whose first allocation there would give it an arena of
  // its own. Without the room, the first write takes the whole bound.
  try {
    held_.reserve(kFirstHoldBytes);
  } catch (const std::bad_alloc&) {
  }
}

ThroughFile::~ThroughFile() {
  if (fd_ >= 0) ::close(fd_);
}

Status ThroughFile::Adopt(int own_fd) {
  fd_ = ::fcntl(own_fd, F_DUPFD_CLOEXEC, 0);
  if (fd_ < 0) return FileError(FailedSide::kWriting, "write", shown_, errno);
  struct stat info {};
  regular_file_ = ::fstat(fd_, &info) == 0 && S_ISREG(info.st_mode);
  if (S_ISFIFO(info.st_mode)) WidenPipe(fd_);
  return Status::Ok();
}

Status ThroughFile::OpenNamed(const std::filesystem::path& file, mode_t mode) {
  // A socket in the file system is reached with connect, never with open.
  if (S_ISSOCK(mode))
    return FileError(FailedSide::kWriting, "write", shown_, EOPNOTSUPP);
  block_device_ = S_ISBLK(mode);
  if (!deadline_.limited()) {
    fd_ = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
  } else if (S_ISFIFO(mode)) {
    // Stays non-blocking: a reader that stops taking bytes is then noticed.
    fd_ = OpenFifoForWriting(file, deadline_);
    if (fd_ < 0 && errno == ETIMEDOUT) {
      return FailureOn(StatusCode::kFileSystem, FailedSide::kWriting, shown_,
                       NoReaderMessage(shown_, deadline_.limit_ms()));
    }
  } else {
    // Some devices (a serial line without carrier) hold an open; past it
    // they are written as usual.
    fd_ = ::open(file.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ >= 0) ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
  }
  if (fd_ < 0) return FileError(FailedSide::kWriting, "write", shown_, errno);
  if (S_ISFIFO(mode)) WidenPipe(fd_);
  return Status::Ok();
}

Status ThroughFile::Write(const unsigned char* data, std::size_t size) {
  if (!streaming_ && held_.size() + size <= kHoldBackBytes) {
    // This may run on the saver's writing thread, where nothing may be
    // thrown: without the memory to hold the bytes back, they stream.
    try {
      // Past the first room, room for the whole bound at once: growing by
      // doubling would hold two copies at the moment of each move. Pages
      // only count once used.
      if (held_.capacity() < held_.size() + size) held_.reserve(kHoldBackBytes);
      held_.insert(held_.end(), data, data + size);
      return Status::Ok();
    } catch (const std::bad_alloc&) {
    }
  }
  if (!streaming_) {
    streaming_ = true;
    if (Status out = WriteOut(held_.data(), held_.size()); !out.ok())
      return out;
    ByteBuffer().swap(held_);
  }
  return WriteOut(data, size);
}

Status ThroughFile::Commit() {
  if (Status out = WriteOut(held_.data(), held_.size()); !out.ok()) return out;
  ByteBuffer().swap(held_);
  // A disk or stick named as a device keeps its bytes only once flushed.
  if (block_device_ && ::fsync(fd_) != 0)
    return FileError(FailedSide::kWriting, "write", shown_, errno);
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0 && errno != EINTR)
    return FileError(FailedSide::kWriting, "write", shown_, errno);
  return Status::Ok();
}

Status ThroughFile::WriteOut(const unsigned char* data, std::size_t size) {
  SigpipeBlocked blocked;
  while (size > 0) {
    if (deadline_.limited()) {
      if (Status ready = WaitUntilWritable(); !ready.ok()) return ready;
    }
    const ssize_t put = WriteSome(data, std::min(size, kMaxWriteBytes));
    if (put < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        if (!deadline_.limited()) {
          // A descriptor someone else made non-blocking: wait as told.
          pollfd wait{fd_, POLLOUT, 0};
          ::poll(&wait, 1, -1);
        }
        continue;
      }
      if (errno == EPIPE) blocked.Raised();
      return FileError(FailedSide::kWriting, "write", shown_, errno);
    }
    data += put;
    size -= static_cast<std::size_t>(put);
    sent_ += static_cast<std::uint64_t>(put);
  }
  return Status::Ok();
}

ssize_t ThroughFile::WriteSome(const unsigned char* data, std::size_t size) {
  if (!regular_file_) return ::write(fd_, data, size);
  // Where the bytes land, for a file opened to append too: another writer
  // may move the end, which only costs speed.
  const off_t at = ::lseek(fd_, 0, SEEK_CUR);
  if (at < 0) return ::write(fd_, data, size);
  return writer_.Write(fd_, data, size, static_cast<std::uint64_t>(at));
}

// The reader is there (the open found it, or the descriptor was handed
// over): once the save's time is up, it is one that stopped taking the text
// or takes it too slowly.
Status ThroughFile::WaitUntilWritable() {
  pollfd wait{fd_, POLLOUT, 0};
  for (;;) {
    const int remaining = deadline_.RemainingMs();
    const int ready = remaining == 0 ? 0 : ::poll(&wait, 1, remaining);
    if (ready > 0) return Status::Ok();  // an error shows in the write
    if (ready == 0) {
      return FailureOn(StatusCode::kFileSystem, FailedSide::kWriting, shown_,
                       StalledReaderMessage(shown_, deadline_.limit_ms()));
    }
    if (errno != EINTR)
      return FileError(FailedSide::kWriting, "write", shown_, errno);
  }
}

}  // namespace textstream::detail
