// durable_copy SOURCE TARGET: the fastest durable copy of a file this machine
// does, the floor a conversion that writes its output safely is held against.
//
// The source is read piece by piece into one reused buffer (mapping it was
// slower here: a fault for every page); the copy goes to a new file beside
// TARGET, its blocks allocated at once, each piece handed to the disk as soon
// as it is written (sync_file_range) so that writing and flushing overlap and
// the final fsync finds little left to do; then fsync, rename over TARGET,
// and fsync of the folder, which is what makes the rename itself durable.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {

constexpr size_t kPiece = size_t{4} << 20;

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "durable_copy: %s: %s\n", what.c_str(),
               std::strerror(errno));
  std::_Exit(1);
}

void WriteAll(int fd, const char* data, size_t size, const std::string& name) {
  while (size > 0) {
    ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      Fail("write " + name);
    }
    data += written;
    size -= static_cast<size_t>(written);
  }
}

std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: durable_copy SOURCE TARGET\n");
    return 2;
  }
  const std::string source = argv[1], target = argv[2];
  const std::string temporary = target + ".durable-copy";

  int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) Fail("open " + source);
  struct stat info {};
  if (::fstat(in, &info) != 0) Fail("stat " + source);
  const size_t size = static_cast<size_t>(info.st_size);
  std::unique_ptr<char[]> buffer(new char[kPiece]);

  int out =
      ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) Fail("open " + temporary);
  if (size > 0 && ::fallocate(out, 0, 0, static_cast<off_t>(size)) != 0 &&
      errno != EOPNOTSUPP) {
    Fail("fallocate " + temporary);
  }
  for (size_t offset = 0; offset < size; offset += kPiece) {
    size_t length = size - offset < kPiece ? size - offset : kPiece;
    for (size_t got = 0; got < length;) {
      ssize_t read = ::pread(in, buffer.get() + got, length - got,
                             static_cast<off_t>(offset + got));
      if (read < 0 && errno == EINTR) continue;
      if (read <= 0) Fail("read " + source);
      got += static_cast<size_t>(read);
    }
    WriteAll(out, buffer.get(), length, temporary);
    // Start this piece on its way to the disk, and wait for the one before
    // it, so that at most two pieces are in flight and dirty pages stay few.
    ::sync_file_range(out, static_cast<off_t>(offset),
                      static_cast<off_t>(length), SYNC_FILE_RANGE_WRITE);
    if (offset >= kPiece) {
      ::sync_file_range(out, static_cast<off_t>(offset - kPiece),
                        static_cast<off_t>(kPiece),
                        SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE |
                            SYNC_FILE_RANGE_WAIT_AFTER);
    }
  }
  if (::fsync(out) != 0) Fail("fsync " + temporary);
  if (::close(out) != 0) Fail("close " + temporary);
  if (::rename(temporary.c_str(), target.c_str()) != 0)
    Fail("rename to " + target);
  int folder =
      ::open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) Fail("open " + FolderOf(target));
  if (::fsync(folder) != 0) Fail("fsync " + FolderOf(target));
  ::close(folder);
  return 0;
}
