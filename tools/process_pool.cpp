#include "process_pool.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "owned_fd.h"

namespace textconv {
namespace {

// One outcome as it crosses a pipe: a fixed header, then the message.
struct RecordHeader {
  std::uint8_t failed;
  std::uint8_t output_failed;
  std::uint32_t message_size;
};

bool WriteAll(int fd, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t put = ::write(fd, bytes, size);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    bytes += put;
    size -= static_cast<std::size_t>(put);
  }
  return true;
}

bool ReadAll(int fd, void* data, std::size_t size) {
  auto* bytes = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t got = ::read(fd, bytes, size);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    bytes += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

// The child's whole life: its share of the items, each outcome sent as it
// comes, then an exit that runs nothing of the parent's (no flushing of
// its buffers, no destructors).
[[noreturn]] void ServeShare(
    std::size_t first, std::size_t step, std::size_t count, int to_parent,
    const std::function<FileOutcome(std::size_t)>& work) {
  for (std::size_t i = first; i < count; i += step) {
    const FileOutcome outcome = work(i);
    const RecordHeader header{
        static_cast<std::uint8_t>(outcome.failed),
        static_cast<std::uint8_t>(outcome.output_failed),
        static_cast<std::uint32_t>(outcome.message.size())};
    if (!WriteAll(to_parent, &header, sizeof header) ||
        !WriteAll(to_parent, outcome.message.data(), outcome.message.size()))
      ::_exit(1);
  }
  ::_exit(0);
}

// What a child sent for its next item; a child that ended before sending
// it failed the item.
FileOutcome Receive(int from_child) {
  FileOutcome outcome;
  RecordHeader header{};
  if (ReadAll(from_child, &header, sizeof header)) {
    outcome.failed = header.failed != 0;
    outcome.output_failed = header.output_failed != 0;
    outcome.message.resize(header.message_size);
    if (ReadAll(from_child, outcome.message.data(), header.message_size))
      return outcome;
  }
  outcome.failed = true;
  outcome.message.clear();
  return outcome;
}

struct Child {
  pid_t pid = -1;
  OwnedFd from_child;
};

// Waits for every child however the delivery ends.
struct Children {
  std::vector<Child> all;
  ~Children() {
    for (Child& child : all) {
      child.from_child = OwnedFd();  // a child still writing then ends
      int status = 0;
      while (child.pid > 0 && ::waitpid(child.pid, &status, 0) < 0 &&
             errno == EINTR) {
      }
    }
  }
};

// Each child costs this process the descriptor it reads from; these are
// kept for the conversions this process makes itself when it can start no
// more children (a conversion in place takes about seven).
constexpr long kDescriptorsKeptForOwnWork = 12;

// How many children the descriptor limit leaves room for.
std::size_t ChildrenTheDescriptorsAllow() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 ||
      limit.rlim_cur == RLIM_INFINITY)
    return SIZE_MAX;
  const std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir("/proc/self/fd"),
                                                    ::closedir);
  if (!listing) return SIZE_MAX;
  long in_use = -1;  // the listing's own
  while (::readdir(listing.get()) != nullptr) ++in_use;
  in_use -= 2;  // "." and ".."
  const long room =
      static_cast<long>(limit.rlim_cur) - in_use - kDescriptorsKeptForOwnWork;
  return room > 0 ? static_cast<std::size_t>(room) : 0;
}

// A child serving every step-th item from `first`, or nothing when the
// system gives no process or pipe for it (ulimit -u, ulimit -n).
std::optional<Child> StartChild(
    std::size_t first, std::size_t step, std::size_t count,
    const std::function<FileOutcome(std::size_t)>& work,
    const std::vector<Child>& started) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return std::nullopt;
  OwnedFd read_end(ends[0]);
  OwnedFd write_end(ends[1]);
  const pid_t pid = ::fork();
  if (pid < 0) return std::nullopt;
  if (pid == 0) {
    for (const Child& other : started) ::close(other.from_child.get());
    ::close(read_end.get());
    ServeShare(first, step, count, write_end.get(), work);
  }
  return Child{pid, std::move(read_end)};
}

}  // namespace

void RunInProcesses(
    std::size_t count, unsigned processes,
    const std::function<FileOutcome(std::size_t)>& work,
    const std::function<void(std::size_t, FileOutcome&)>& deliver) {
  const std::size_t step = std::clamp<std::size_t>(processes, 1, count);
  // A single item has no other to run beside: a child would add only its
  // start and end (a third of a call on a small file).
  const std::size_t wanted =
      count > 1 ? std::min(step, ChildrenTheDescriptorsAllow()) : 0;
  Children children;
  while (children.all.size() < wanted) {
    std::optional<Child> child =
        StartChild(children.all.size(), step, count, work, children.all);
    if (!child) break;
    children.all.push_back(std::move(*child));
  }
  // The shares of the children that could not start are this process's
  // own, done in their turn.
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t share = i % step;
    FileOutcome outcome = share < children.all.size()
                              ? Receive(children.all[share].from_child.get())
                              : work(i);
    deliver(i, outcome);
  }
}

}  // namespace textconv
