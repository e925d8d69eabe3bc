#include "files/file_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "common/messages.h"
#include "files/background_flush.h"
#include "files/own_descriptor.h"
#include "files/replacement_file.h"
#include "files/through_file.h"

namespace textstream::detail {
namespace {

// Whether `link` (lstat's `info`) is another user's link in a folder that
// everyone may write to and that keeps each one's entries their own, such as
// /tmp. The kernel refuses to follow one there (protected_symlinks, on by
// default), and so does a save: whoever planted it could aim the save at any
// file the process may write.
bool PlantedByAnother(const std::filesystem::path& link,
                      const struct stat& info) {
  const std::filesystem::path folder =
      link.has_parent_path() ? link.parent_path() : ".";
  struct stat shared {};
  if (::stat(folder.c_str(), &shared) != 0) return false;
  const bool open_to_all =
      (shared.st_mode & S_ISVTX) != 0 && (shared.st_mode & S_IWOTH) != 0;
  return open_to_all && info.st_uid != ::geteuid() &&
         info.st_uid != shared.st_uid;
}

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
      return FailureOn(StatusCode::kFileSystem, FailedSide::kWriting, path,
                       DanglingLinkMessage(path, current));
    }
    if (own || !exists || !S_ISLNK(info.st_mode)) {
      end = std::move(current);
      return Status::Ok();
    }
    if (PlantedByAnother(current, info))
      return FileError(FailedSide::kWriting, "write", path, EACCES);
    std::string target(static_cast<std::size_t>(info.st_size) + 1, '\0');
    const ssize_t length =
        ::readlink(current.c_str(), target.data(), target.size());
    if (length < 0)
      return FileError(FailedSide::kWriting, "write", path, errno);
    target.resize(static_cast<std::size_t>(length));
    const std::filesystem::path next(target);
    current = next.is_absolute() ? next : current.parent_path() / next;
  }
  return FileError(FailedSide::kWriting, "write", path, ELOOP);
}

}  // namespace

FileWriter::FileWriter(std::filesystem::path target)
    : target_(std::move(target)) {}

FileWriter::~FileWriter() = default;

Status FileWriter::Begin() {
  deadline_ = WaitDeadline::StartOfCall();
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

Status FileWriter::BeginThrough(int own_fd) {
  through_ = std::make_unique<ThroughFile>(target_, deadline_);
  return through_->Adopt(own_fd);
}

Status FileWriter::BeginThrough(const std::filesystem::path& file,
                                mode_t mode) {
  through_ = std::make_unique<ThroughFile>(target_, deadline_);
  return through_->OpenNamed(file, mode);
}

Status FileWriter::BeginReplacing(const std::filesystem::path& file) {
  struct stat info {};
  const bool replacing = ::stat(file.c_str(), &info) == 0;
  if (replacing && S_ISDIR(info.st_mode))
    return FileError(FailedSide::kWriting, "write", target_, EISDIR);
  // A rename replaces a file without the right to write it; a file the user
  // may not write (read-only, immutable) is refused as writing into it would.
  if (replacing && ::access(file.c_str(), W_OK) != 0)
    return FileError(FailedSide::kWriting, "write", target_, errno);
  replacement_ = std::make_unique<ReplacementFile>();
  if (const std::optional<FileFailure> failed = replacement_->Create(
          file, replacing ? std::optional<struct stat>(info) : std::nullopt)) {
    return FileError(FailedSide::kWriting, failed->action, target_,
                     failed->error);
  }
  flush_ = std::make_unique<BackgroundFlush>(replacement_->fd());
  return Status::Ok();
}

Status FileWriter::Write(const unsigned char* data, std::size_t size) {
  if (through_) return through_->Write(data, size);
  return WriteReplacement(data, size);
}

Status FileWriter::WriteReplacement(const unsigned char* data,
                                    std::size_t size) {
  // At most this much per call: the file system sizes its cache pages to the
  // write, and a write of 2 MiB or more gets pages of 2 MiB, which need
  // memory that a virtual machine has most likely handed back to its host and
  // must fetch again (measured after a pause: 128 MB written in 16 MiB calls
  // 350 ms, in 1 MiB calls 45 ms).
  constexpr std::size_t kMaxWriteBytes = std::size_t{1} << 20;
  while (size > 0) {
    const ssize_t put = writer_.Write(replacement_->fd(), data,
                                      std::min(size, kMaxWriteBytes), written_);
    if (put < 0) {
      if (errno == EINTR) continue;
      return FileError(FailedSide::kWriting, "write", target_, errno);
    }
    data += put;
    size -= static_cast<std::size_t>(put);
    written_ += static_cast<std::size_t>(put);
    FlushWritten();
  }
  return Status::Ok();
}

void FileWriter::FlushWritten() {
  // What is written is flushed to the disk every so often while the rest is
  // still being encoded, rather than all of it by the one flush in `Commit`.
  // A virtual machine's disk takes writes into its host's cache at once and
  // makes them lasting only when flushed, at some 700 MB/s here: 91 MB
  // written over 0.3 s and flushed at the end kept the save waiting 150 ms
  // after its last write; flushed on another thread every 16 MiB, 20 ms.
  // Only starting the write-back (sync_file_range) flushes no cache and
  // gained nothing, nor did flushing on the writing thread, which then
  // stops writing while the disk works.
  constexpr std::size_t kFlushBytes = std::size_t{16} << 20;
  if (written_ - flush_asked_at_ < kFlushBytes) return;
  flush_->Request();
  flush_asked_at_ = written_;
}

std::uint64_t FileWriter::bytes_sent() const {
  return through_ ? through_->bytes_sent() : 0;
}

Status FileWriter::Commit() {
  if (through_) return through_->Commit();
  // A failed flush counts: once reported, the same error need not come again
  // from the last one.
  if (const int error = flush_->Finish(); error != 0)
    return FileError(FailedSide::kWriting, "write", target_, error);
  if (const std::optional<FileFailure> failed = replacement_->Commit())
    return FileError(FailedSide::kWriting, failed->action, target_,
                     failed->error);
  return Status::Ok();
}

}  // namespace textstream::detail
