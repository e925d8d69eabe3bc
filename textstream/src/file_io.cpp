#include "file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <random>
#include <string_view>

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

std::optional<int> OwnDescriptor(const std::filesystem::path& path) {
  const std::string& name = path.native();
  if (name == "/dev/stdin") return 0;
  if (name == "/dev/stdout") return 1;
  if (name == "/dev/stderr") return 2;
  for (const std::string_view prefix : {"/dev/fd/", "/proc/self/fd/"}) {
    if (!name.starts_with(prefix)) continue;
    const std::string_view digits =
        std::string_view(name).substr(prefix.size());
    if (digits.empty() || digits.size() > 9) return std::nullopt;
    int fd = 0;
    for (const char digit : digits) {
      if (digit < '0' || digit > '9') return std::nullopt;
      fd = fd * 10 + (digit - '0');
    }
    return fd;
  }
  return std::nullopt;
}

namespace {

// The name that symbolic links starting at `path` lead to: the first that is
// not a link, does not exist yet, or names one of the process's descriptors.
Status FollowLinks(const std::filesystem::path& path,
                   std::filesystem::path& end) {
  constexpr int kMaxLinks = 40;  // as the kernel allows, then ELOOP
  std::filesystem::path current = path;
  for (int hop = 0; hop < kMaxLinks; ++hop) {
    struct stat info {};
    if (OwnDescriptor(current) || ::lstat(current.c_str(), &info) != 0 ||
        !S_ISLNK(info.st_mode)) {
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

Status FileReader::Open(const std::filesystem::path& path,
                        std::size_t& size_hint) {
  path_ = path;
  // Reopening /dev/stdin would start a redirected file over and fail for a
  // socket; the descriptor the process was given is read as it stands.
  const std::optional<int> own = OwnDescriptor(path);
  fd_ = own ? DuplicateDescriptor(*own)
            : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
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
  if (const std::optional<int> own = OwnDescriptor(target_)) {
    return BeginThrough(DuplicateDescriptor(*own));
  }
  std::filesystem::path file;
  if (Status followed = FollowLinks(target_, file); !followed.ok())
    return followed;
  if (const std::optional<int> own = OwnDescriptor(file)) {
    return BeginThrough(DuplicateDescriptor(*own));
  }
  struct stat info {};
  if (::stat(file.c_str(), &info) == 0 && !S_ISREG(info.st_mode) &&
      !S_ISDIR(info.st_mode)) {
    // A device or a FIFO is where the bytes are meant to go; replacing it
    // with a regular file would lose them and break what else uses it.
    return BeginThrough(::open(file.c_str(), O_WRONLY | O_CLOEXEC));
  }
  return BeginReplacing(file);
}

Status AtomicFileWriter::BeginThrough(int fd) {
  if (fd < 0) return Failure("write", errno);
  fd_ = fd;
  through_ = true;
  return Status::Ok();
}

Status AtomicFileWriter::BeginReplacing(const std::filesystem::path& file) {
  replaced_ = file;
  struct stat info {};
  const bool replacing = ::stat(file.c_str(), &info) == 0;
  if (replacing && S_ISDIR(info.st_mode)) return Failure("write", EISDIR);
  // A rename replaces a file without the right to write it; a file the user
  // may not write (read-only, immutable) is refused as writing into it would.
  if (replacing && ::access(file.c_str(), W_OK) != 0) {
    return Failure("write", errno);
  }
  const std::filesystem::path folder = file.parent_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name(".");
    name.append(file.filename().string()).append(UniqueSuffix());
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
  if (through_) return;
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
  if (through_) {
    const int fd = fd_;
    fd_ = -1;
    committed_ = true;
    if (::close(fd) != 0 && errno != EINTR) return Failure("write", errno);
    return Status::Ok();
  }
  if (::fsync(fd_) != 0) return Failure("write", errno);
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) return Failure("write", errno);
  if (::rename(temporary_.c_str(), replaced_.c_str()) != 0)
    return Failure("replace", errno);
  committed_ = true;
  // The rename itself reaches the disk only with the folder's entry.
  const std::filesystem::path folder = replaced_.has_parent_path()
                                           ? replaced_.parent_path()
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
