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
#include <string>
#include <string_view>
#include <vector>

#include "full_io.h"
#include "owned_fd.h"

namespace textconv {
namespace {

// One outcome as it crosses a pipe: a fixed header, then each notice's
// two sizes and its bytes.
struct RecordHeader {
  std::uint8_t failed;
  std::uint8_t output_failed;
  std::uint32_t notices;
};

struct NoticeSizes {
  std::uint32_t file;
  std::uint32_t text;
};

template <class Fixed>
bool WriteFixed(int fd, const Fixed& fixed) {
  return WriteAll(fd, std::string_view(reinterpret_cast<const char*>(&fixed),
                                       sizeof fixed));
}

template <class Fixed>
bool ReadFixed(int fd, Fixed& fixed) {
  return ReadFull(fd, reinterpret_cast<char*>(&fixed), sizeof fixed) ==
         static_cast<ssize_t>(sizeof fixed);
}

bool ReadString(int fd, std::string& text, std::uint32_t size) {
  text.resize(size);
  return ReadFull(fd, text.data(), size) == static_cast<ssize_t>(size);
}

bool Send(int to_parent, const FileOutcome& outcome) {
  const RecordHeader header{static_cast<std::uint8_t>(outcome.failed),
                            static_cast<std::uint8_t>(outcome.output_failed),
                            static_cast<std::uint32_t>(outcome.notices.size())};
  if (!WriteFixed(to_parent, header)) return false;
  for (const Notice& notice : outcome.notices) {
    const NoticeSizes sizes{static_cast<std::uint32_t>(notice.file.size()),
                            static_cast<std::uint32_t>(notice.text.size())};
    if (!WriteFixed(to_parent, sizes) || !WriteAll(to_parent, notice.file) ||
        !WriteAll(to_parent, notice.text))
      return false;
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
    if (!Send(to_parent, work(i))) ::_exit(1);
  }
  ::_exit(0);
}

bool ReceiveNotices(int from_child, std::uint32_t count, Notices& notices) {
  for (std::uint32_t k = 0; k < count; ++k) {
    NoticeSizes sizes{};
    Notice notice;
    if (!ReadFixed(from_child, sizes) ||
        !ReadString(from_child, notice.file, sizes.file) ||
        !ReadString(from_child, notice.text, sizes.text))
      return false;
    notices.push_back(std::move(notice));
  }
  return true;
}

// What a child sent for its next item; a child that ended before sending
// it failed the item.
FileOutcome Receive(int from_child) {
  FileOutcome outcome;
  RecordHeader header{};
  if (ReadFixed(from_child, header)) {
    outcome.failed = header.failed != 0;
    outcome.output_failed = header.output_failed != 0;
    if (ReceiveNotices(from_child, header.notices, outcome.notices))
      return outcome;
  }
  outcome.failed = true;
  outcome.notices.clear();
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
