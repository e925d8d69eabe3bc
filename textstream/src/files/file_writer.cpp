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
#include "files/save_target.h"
#include "files/through_file.h"

namespace textstream::detail {
namespace {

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
// A file others write into is only looked at every few milliseconds, and
// its bytes come in bursts (a whole text at once): a smaller step leaves
// less for the commit (27 MB of ten texts: 2.4 ms for the last flush rather
// than 6 ms).
constexpr std::size_t kFollowedFlushBytes = std::size_t{4} << 20;

}  // namespace

FileWriter::FileWriter(std::filesystem::path target, ReplacementChoices choices)
    : target_(std::move(target)), choices_(choices) {}

FileWriter::~FileWriter() = default;

Status FileWriter::Begin() {
  deadline_ = WaitDeadline::StartOfCall();
  if (const std::optional<int> own = OwnDescriptor(target_))
    return BeginThrough(*own);
  SaveTarget file;
  if (Status resolved = ResolveSaveTarget(target_, file); !resolved.ok())
    return resolved;
  if (file.own) return BeginThrough(*file.own);
  struct stat info {};
  if (::fstatat(file.folder_fd, file.name.c_str(), &info,
                AT_SYMLINK_NOFOLLOW) == 0 &&
      !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) {
    // A device or a FIFO is where the bytes are meant to go; replacing it
    // with a regular file would lose them and break what else uses it.
    return BeginThrough(file.file, info.st_mode);
  }
  return BeginReplacing(std::move(file));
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

Status FileWriter::BeginReplacing(SaveTarget file) {
  struct stat info {};
  const bool replacing = ::fstatat(file.folder_fd, file.name.c_str(), &info,
                                   AT_SYMLINK_NOFOLLOW) == 0;
  if (replacing && S_ISDIR(info.st_mode))
    return FileError(FailedSide::kWriting, "write", target_, EISDIR);
  // A rename replaces a file without the right to write it; a file the user
  // may not write (read-only, immutable) is refused as writing into it would.
  if (replacing && ::faccessat(file.folder_fd, file.name.c_str(), W_OK, 0) != 0)
    return FileError(FailedSide::kWriting, "write", target_, errno);
  folder_ = file.folder;
  replacement_ = std::make_unique<ReplacementFile>();
  const int folder_fd = file.ReleaseFolder();
  if (const std::optional<FileFailure> failed = replacement_->Create(
          folder_fd, file.name,
          replacing ? std::optional<struct stat>(info) : std::nullopt,
          choices_)) {
    return Failed(*failed);
  }
  flush_ = std::make_unique<BackgroundFlush>(replacement_->fd());
  return Status::Ok();
}

Status FileWriter::Failed(const FileFailure& failure) const {
  if (failure.of_folder) {
    FailurePlace place;
    place.system_error = failure.error;
    return FailureOn(StatusCode::kFileSystem, FailedSide::kWriting, target_,
                     FolderNotFlushedMessage(target_, folder_, failure.error),
                     std::move(place));
  }
  return FileError(FailedSide::kWriting, failure.action, target_,
                   failure.error);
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
  if (written_ - flush_asked_at_ < kFlushBytes) return;
  flush_->Request();
  flush_asked_at_ = written_;
}

void FileWriter::FlushAsOthersWrite() {
  if (flush_) flush_->Follow(kFollowedFlushBytes);
}

std::uint64_t FileWriter::bytes_sent() const {
  return through_ ? through_->bytes_sent() : 0;
}

bool FileWriter::owner_lost() const {
  return replacement_ && replacement_->owner_lost();
}

bool FileWriter::group_lost() const {
  return replacement_ && replacement_->group_lost();
}

int FileWriter::descriptor() const {
  return through_ ? through_->descriptor() : replacement_->fd();
}

Status FileWriter::Commit() {
  if (through_) return through_->Commit();
  // A failed flush counts: once reported, the same error need not come again
  // from the last one.
  if (const int error = flush_->Finish(); error != 0)
    return FileError(FailedSide::kWriting, "write", target_, error);
  if (const std::optional<FileFailure> failed = replacement_->Commit())
    return Failed(*failed);
  return Status::Ok();
}

}  // namespace textstream::detail
