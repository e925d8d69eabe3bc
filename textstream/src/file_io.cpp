#include "file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <random>

#include "textstream/native_path.h"

namespace textstream::detail {
namespace {

Status FileError(const char* action, const std::filesystem::path& path,
                 int error) {
  return Status::Failure(StatusCode::kFileSystem,
                         std::string("Cannot ") + action + " \"" +
                             DisplayPath(path) + "\": " + std::strerror(error) +
                             ".");
}

std::string UniqueSuffix() {
  static std::atomic<unsigned> counter{0};
  static const unsigned seed = std::random_device{}();
  std::string suffix(".");
  suffix.append(std::to_string(::getpid()))
      .append(".")
      .append(std::to_string(seed));
  suffix.append(".").append(std::to_string(counter++)).append(".tmp");
  return suffix;
}

}  // namespace

std::string DisplayPath(const std::filesystem::path& path) {
  return ReadableNative(path.native());
}

FileReader::~FileReader() {
  if (fd_ >= 0) ::close(fd_);
}

Status FileReader::Open(const std::filesystem::path& path,
                        std::size_t& size_hint) {
  path_ = path;
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) return FileError("open", path, errno);
  struct stat info {};
  if (::fstat(fd_, &info) != 0) return FileError("read", path, errno);
  if (S_ISDIR(info.st_mode)) return FileError("read", path, EISDIR);
  size_hint = info.st_size > 0 ? static_cast<std::size_t>(info.st_size) : 0;
  positional_ = S_ISREG(info.st_mode);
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
  return Fill(path_, capacity, got, [&](std::size_t done) {
    return ::read(fd_, buffer + done, capacity - done);
  });
}

Status FileReader::ReadAt(std::uint64_t offset, unsigned char* buffer,
                          std::size_t capacity, std::size_t& got) {
  return Fill(path_, capacity, got, [&](std::size_t done) {
    return ::pread(fd_, buffer + done, capacity - done,
                   static_cast<off_t>(offset + done));
  });
}

AtomicFileWriter::AtomicFileWriter(std::filesystem::path target)
    : target_(std::move(target)) {}

AtomicFileWriter::~AtomicFileWriter() {
  if (fd_ >= 0) ::close(fd_);
  if (!committed_ && !temporary_.empty()) ::unlink(temporary_.c_str());
}

Status AtomicFileWriter::Failure(const char* action, int error) const {
  return FileError(action, target_, error);
}

Status AtomicFileWriter::Begin() {
  struct stat info {};
  const bool replacing = ::stat(target_.c_str(), &info) == 0;
  if (replacing && S_ISDIR(info.st_mode)) return Failure("write", EISDIR);
  // A rename replaces a file without the right to write it; a file the user
  // may not write (read-only, immutable) is refused as writing into it would.
  if (replacing && ::access(target_.c_str(), W_OK) != 0) {
    return Failure("write", errno);
  }
  const std::filesystem::path folder = target_.parent_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name(".");
    name.append(target_.filename().string()).append(UniqueSuffix());
    temporary_ = folder / name;
    fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                 0666);
    if (fd_ >= 0) {
      // The new file takes the place of the old with the old one's rights.
      if (replacing) ::fchmod(fd_, info.st_mode & 0777);
      return Status::Ok();
    }
    const int error = errno;
    temporary_.clear();
    if (error != EEXIST) return Failure("write", error);
  }
  return Failure("write", EEXIST);
}

Status AtomicFileWriter::Write(const unsigned char* data, std::size_t size) {
  // At most this much per call: the file system sizes its cache pages to the
  // write, and a write of 2 MiB or more gets pages of 2 MiB, which need
  // memory that a virtual machine has most likely handed back to its host and
  // must fetch again (measured after a pause: 128 MB written in 16 MiB calls
  // 350 ms, in 1 MiB calls 45 ms).
  constexpr std::size_t kMaxWriteBytes = std::size_t{1} << 20;
  while (size > 0) {
    const ssize_t put = ::write(fd_, data, std::min(size, kMaxWriteBytes));
    if (put < 0) {
      if (errno == EINTR) continue;
      return Failure("write", errno);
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
  ::sync_file_range(fd_, static_cast<off_t>(write_back_from_),
                    static_cast<off_t>(written_ - write_back_from_),
                    SYNC_FILE_RANGE_WRITE);
  write_back_from_ = written_;
}

Status AtomicFileWriter::Commit() {
  if (::fsync(fd_) != 0) return Failure("write", errno);
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) return Failure("write", errno);
  if (::rename(temporary_.c_str(), target_.c_str()) != 0)
    return Failure("replace", errno);
  committed_ = true;
  // The rename itself reaches the disk only with the folder's entry.
  const std::filesystem::path folder = target_.has_parent_path()
                                           ? target_.parent_path()
                                           : std::filesystem::path(".");
  const int folder_fd =
      ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder_fd >= 0) {
    ::fsync(folder_fd);
    ::close(folder_fd);
  }
  return Status::Ok();
}

}  // namespace textstream::detail
