#include "linked_names.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <tuple>
#include <utility>

#include "owned_fd.h"
#include "shown_names.h"

namespace textconv {
namespace {

bool SameFile(const struct stat& info, dev_t device, ino_t inode) {
  return info.st_dev == device && info.st_ino == inode;
}

std::string Shown(const std::string& name) { return InputNamed(name).shown; }

// Where a name's directory entry is: its folder and its last part.
std::pair<std::string, std::string> FolderAndEntry(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// The entry a name ends at once its links are followed.
std::string ResolvedEntry(const std::string& name) {
  struct stat info {};
  if (::lstat(name.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return name;
  const std::unique_ptr<char, decltype(&std::free)> real(
      ::realpath(name.c_str(), nullptr), &std::free);
  return real ? std::string(real.get()) : name;
}

// Where a name's directory entry is, its links followed.
struct Entry {
  OwnedFd folder;  // invalid when it cannot be opened
  std::string folder_path;
  dev_t folder_device = 0;
  ino_t folder_inode = 0;
  std::string name;
};

Entry EntryOf(const std::string& name) {
  Entry entry;
  std::tie(entry.folder_path, entry.name) = FolderAndEntry(ResolvedEntry(name));
  entry.folder = OwnedFd(
      ::open(entry.folder_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  struct stat info {};
  if (entry.folder.valid() && ::fstat(entry.folder.get(), &info) == 0) {
    entry.folder_device = info.st_dev;
    entry.folder_inode = info.st_ino;
  }
  return entry;
}

// A new name for the converted file, beside the entry it is to replace.
bool LinkBeside(int converted, int folder, const std::string& temporary) {
  // Linking a descriptor by itself takes CAP_DAC_READ_SEARCH; through
  // /proc it needs only the write access to the folder.
  if (::linkat(converted, "", folder, temporary.c_str(), AT_EMPTY_PATH) == 0)
    return true;
  const std::string by_proc = "/proc/self/fd/" + std::to_string(converted);
  return ::linkat(AT_FDCWD, by_proc.c_str(), folder, temporary.c_str(),
                  AT_SYMLINK_FOLLOW) == 0;
}

// Made a name of the converted file by a link beside it renamed over it,
// so that it names either file whole at every moment. Empty when done.
std::string LinkAgain(const Entry& entry, dev_t old_device, ino_t old_inode,
                      int converted) {
  struct stat info {};
  if (!entry.folder.valid() || ::fstatat(entry.folder.get(), entry.name.c_str(),
                                         &info, AT_SYMLINK_NOFOLLOW) != 0)
    return std::strerror(errno);
  // Only a name of the old file is replaced, whatever came there meanwhile.
  if (!S_ISREG(info.st_mode) || !SameFile(info, old_device, old_inode))
    return "it changed while the file was converted";
  // A kill between the link and the rename leaves this second name of the
  // converted file behind.
  const std::string temporary = ".textconv-link." + std::to_string(::getpid());
  const int folder = entry.folder.get();
  if (!LinkBeside(converted, folder, temporary)) return std::strerror(errno);
  if (::renameat(folder, temporary.c_str(), folder, entry.name.c_str()) != 0) {
    const int error = errno;
    ::unlinkat(folder, temporary.c_str(), 0);
    return std::strerror(error);
  }
  if (::fsync(folder) != 0)
    return "cannot sync " + entry.folder_path + ": " + std::strerror(errno);
  return {};
}

}  // namespace

LinkedNames::LinkedNames(const std::vector<std::string>& names)
    : names_(names), before_(names.size()), first_(names.size()) {
  std::map<std::pair<dev_t, ino_t>, std::size_t> first_of_file;
  for (std::size_t i = 0; i < names.size(); ++i) {
    first_[i] = i;
    struct stat info {};
    if (::stat(names[i].c_str(), &info) != 0) continue;
    before_[i] = {true, info.st_dev, info.st_ino, info.st_nlink};
    first_[i] = first_of_file.emplace(std::pair(info.st_dev, info.st_ino), i)
                    .first->second;
  }
}

bool LinkedNames::StillTheOldFile(std::size_t i) const {
  struct stat now {};
  return before_[i].known && ::stat(names_[i].c_str(), &now) == 0 &&
         SameFile(now, before_[i].device, before_[i].inode);
}

void LinkedNames::FollowConversion(std::size_t i, FileOutcome& outcome) const {
  const Before& old = before_[i];
  // A file of one link has no other names: every later name of it in the
  // run went through that one entry, and leads to the new file now. Looking
  // for them would read the rest of the run for every file.
  if (outcome.failed || !old.known || old.links < 2) return;
  const OwnedFd converted(::open(names_[i].c_str(), O_PATH | O_CLOEXEC));
  struct stat now {};
  if (!converted.valid() || ::fstat(converted.get(), &now) != 0 ||
      SameFile(now, old.device, old.inode)) {
    return;  // not rewritten: every name still leads to it
  }
  nlink_t named = 0;
  std::set<std::tuple<dev_t, ino_t, std::string>> entries_seen;
  for (std::size_t j = i + 1; j < names_.size(); ++j) {
    struct stat info {};
    if (first_[j] != i || (::stat(names_[j].c_str(), &info) == 0 &&
                           !SameFile(info, old.device, old.inode))) {
      continue;  // another file, or a way to the converted one
    }
    const Entry entry = EntryOf(names_[j]);
    if (entry.folder.valid() &&
        !entries_seen
             .emplace(entry.folder_device, entry.folder_inode, entry.name)
             .second) {
      continue;  // named before in other words ("hl", "./hl")
    }
    ++named;
    const std::string failure =
        LinkAgain(entry, old.device, old.inode, converted.get());
    if (failure.empty()) continue;
    outcome.failed = true;
    outcome.notices.push_back(
        {Shown(names_[j]),
         "keeps the old text: cannot make it a name of the converted " +
             Shown(names_[i]) + ": " + failure});
  }
  if (old.links <= named + 1) return;
  const nlink_t others = old.links - 1 - named;
  outcome.notices.push_back(
      {Shown(names_[i]),
       (others == 1 ? "its other hard link, not named, keeps"
                    : "its " + std::to_string(others) +
                          " other hard links, not named, keep") +
           std::string(" the old text")});
}

}  // namespace textconv
