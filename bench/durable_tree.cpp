// durable_tree THREADS FILE...: each file replaced by a copy of itself, as
// durably as this machine can, on THREADS threads: the floor a conversion of
// many files in place is held against.
//
// Each copy is a file with no name in the file's folder (O_TMPFILE), written
// whole, flushed (fsync), given a temporary name (linkat), renamed over the
// file, and its folder flushed, which is what makes the rename durable: the
// steps an atomic save cannot leave out, and nothing else.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "durable_tree: %s: %s\n", what.c_str(),
               std::strerror(errno));
  std::_Exit(1);
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

void ReadWhole(const std::string& name, std::vector<char>& bytes) {
  const int in = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) Fail("open " + name);
  struct stat info {};
  if (::fstat(in, &info) != 0) Fail("stat " + name);
  bytes.resize(static_cast<size_t>(info.st_size));
  for (size_t got = 0; got < bytes.size();) {
    const ssize_t read = ::read(in, bytes.data() + got, bytes.size() - got);
    if (read < 0 && errno == EINTR) continue;
    if (read <= 0) Fail("read " + name);
    got += static_cast<size_t>(read);
  }
  ::close(in);
}

void WriteAll(int fd, const std::vector<char>& bytes, const std::string& name) {
  for (size_t put = 0; put < bytes.size();) {
    const ssize_t written = ::write(fd, bytes.data() + put, bytes.size() - put);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) Fail("write " + name);
    put += static_cast<size_t>(written);
  }
}

void ReplaceDurably(const std::string& name, unsigned thread,
                    std::vector<char>& bytes) {
  ReadWhole(name, bytes);
  const std::string folder = FolderOf(name);
  const int folder_fd =
      ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder_fd < 0) Fail("open " + folder);
  const int out =
      ::openat(folder_fd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
  if (out < 0) Fail("O_TMPFILE in " + folder);
  WriteAll(out, bytes, name);
  if (::fsync(out) != 0) Fail("fsync " + name);
  const std::string temporary = ".durable-tree-" + std::to_string(::getpid()) +
                                "-" + std::to_string(thread);
  if (::linkat(out, "", folder_fd, temporary.c_str(), AT_EMPTY_PATH) != 0)
    Fail("link in " + folder);
  const size_t slash = name.rfind('/');
  const std::string base =
      slash == std::string::npos ? name : name.substr(slash + 1);
  if (::renameat(folder_fd, temporary.c_str(), folder_fd, base.c_str()) != 0)
    Fail("rename to " + name);
  if (::fsync(folder_fd) != 0) Fail("fsync " + folder);
  ::close(out);
  ::close(folder_fd);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: durable_tree THREADS FILE...\n");
    return 2;
  }
  const unsigned threads =
      static_cast<unsigned>(std::max(1, std::atoi(argv[1])));
  const std::vector<std::string> files(argv + 2, argv + argc);
  std::atomic<size_t> next{0};
  std::vector<std::thread> workers;
  for (unsigned t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      std::vector<char> bytes;
      for (size_t i; (i = next.fetch_add(1)) < files.size();)
        ReplaceDurably(files[i], t, bytes);
    });
  }
  for (std::thread& worker : workers) worker.join();
  return 0;
}
