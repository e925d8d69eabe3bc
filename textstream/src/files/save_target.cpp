/*
 * Resolves the path of a save to an open folder and a name inside it. ResolveSaveTarget runs a
 * Walk, which takes parts off a stack one at a time: a folder replaces the held descriptor, a link
 * pushes its own parts onto the same stack, and the last part becomes the name. Lookups after the
 * starting folder go through the held descriptor, while folder_path_ keeps the matching text for
 * messages and for recognising the process's own descriptors. The SaveTarget owns the descriptor
 * from the first open, so a walk that fails midway leaves it to the destructor.
 */
#include "files/save_target.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <utility>
#include <vector>

#include "common/messages.h"
#include "files/own_descriptor.h"

namespace textstream::detail {
namespace {

constexpr int kMaxLinks = 40;  // as the kernel allows, then ELOOP

// The parts of `path` still to walk, the next one last.
void PushParts(std::string_view path, std::vector<std::string>& pending) {
  // Empty parts are dropped and the rest go on in reverse: "a//b/" pushes b, then a, so that a is
  // popped first.
  std::vector<std::string> parts;
  for (std::size_t at = 0; at < path.size();) {
    const std::size_t end = std::min(path.find('/', at), path.size());
    if (end > at) parts.emplace_back(path.substr(at, end - at));
    at = end + 1;
  }
  pending.insert(pending.end(), parts.rbegin(), parts.rend());
}

// A path ending in a folder ("dir/", "dir/.", "..") names the folder.
bool NamesAFolder(std::string_view path) {
  return path.ends_with('/') || path == "." || path == ".." ||
         path.ends_with("/.") || path.ends_with("/..");
}

// An empty folder stands for the current one. An empty rest is returned early because appending it
// would add a separator, "a" becoming "a/".
std::filesystem::path Joined(const std::filesystem::path& folder,
                             const std::filesystem::path& rest) {
  if (rest.empty()) return folder;
  return folder.empty() ? rest : folder / rest;
}

// `pending` in the order it is walked, as a path.
std::filesystem::path Rest(const std::vector<std::string>& pending) {
  std::filesystem::path rest;
  for (auto part = pending.rbegin(); part != pending.rend(); ++part)
    rest /= *part;
  return rest;
}

// Whether `link` (its state `info`) lies in the folder `folder_fd` that
// everyone may write to and that keeps each one's entries their own, and
// belongs neither to this process's user nor to the folder's owner. The
// kernel refuses to follow such a link where protected_symlinks is on.
bool PlantedByAnother(int folder_fd, const struct stat& info) {
  struct stat shared {};
  if (::fstat(folder_fd, &shared) != 0) return false;
  // In a folder of mode 1777 owned by root, a process of user 1000 refuses a link of user 1001 but
  // follows one of root or its own.
  const bool open_to_all =
      (shared.st_mode & S_ISVTX) != 0 && (shared.st_mode & S_IWOTH) != 0;
  return open_to_all && info.st_uid != ::geteuid() &&
         info.st_uid != shared.st_uid;
}

class Walk {
 public:
  Walk(const std::filesystem::path& shown, SaveTarget& target)
      : shown_(shown), target_(target) {}

  Status Run() {
    const std::string& path = shown_.native();
    if (path.empty())
      return FileError(FailedSide::kWriting, "write", shown_, ENOENT);
    if (Status started = StartAt(path); !started.ok()) return started;
    PushParts(path, pending_);
    const bool names_a_folder = NamesAFolder(path);
    while (!pending_.empty()) {
      std::string part = std::move(pending_.back());
      pending_.pop_back();
      // For "a/b" only b is last. For "a/" no part is, so a missing a is an error and not a new
      // file, and a regular file a gives ENOTDIR.
      const bool last = pending_.empty() && !names_a_folder;
      bool done = false;
      if (Status stepped = Step(part, last, done); !stepped.ok() || done)
        return stepped;
    }
    // Reached when the parts run out on a folder, as with "/", "dir/" or a link to "..".
    return Finish(".");
  }

 private:
  Status StartAt(std::string_view path) {
    const bool absolute = path.starts_with('/');
    folder_path_ = absolute ? "/" : "";
    return OpenFolder(
        ::open(absolute ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  }

  Status OpenFolder(int fd) {
    if (fd < 0) return FileError(FailedSide::kWriting, "write", shown_, errno);
    // The new descriptor was opened relative to the old one, so the old one can be closed only
    // now; if the open failed, it stays with the target.
    if (target_.folder_fd >= 0) ::close(target_.folder_fd);
    target_.folder_fd = fd;
    return Status::Ok();
  }

  // Sets done when the walk is to end with the returned status; while it stays false and the
  // status is ok, Run goes on to the next part.
  Status Step(const std::string& part, bool last, bool& done) {
    if (part == ".") return Status::Ok();
    if (part == "..") {
      // The text holds no links, so dropping its last part matches the kernel's "..": "a/b"
      // becomes "a", "" becomes "..", ".." becomes "../..", and "/" stays.
      if (folder_path_.empty() || folder_path_.filename() == "..")
        folder_path_ = Joined(folder_path_, "..");
      else if (folder_path_ != "/")
        folder_path_ = folder_path_.parent_path();
      return OpenFolder(
          ::openat(target_.folder_fd, "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
    }
    struct stat info {};
    if (::fstatat(target_.folder_fd, part.c_str(), &info,
                  AT_SYMLINK_NOFOLLOW) != 0) {
      done = true;
      return Missing(part, last);
    }
    // Tested before last, so that a link in the last place is followed and never becomes the
    // target's name.
    if (S_ISLNK(info.st_mode)) return Follow(part, info, last, done);
    if (last) {
      done = true;
      return Finish(part);
    }
    if (!S_ISDIR(info.st_mode)) {
      done = true;
      return FileError(FailedSide::kWriting, "write", shown_, ENOTDIR);
    }
    // Opened without following: a folder swapped for a link since is
    // refused, never walked through.
    folder_path_ = Joined(folder_path_, part);
    if (Status opened =
            OpenFolder(::openat(target_.folder_fd, part.c_str(),
                                O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        !opened.ok()) {
      done = true;
      return opened;
    }
    return Status::Ok();
  }

  // No entry `part`: a new file where it is the last part, unless a link
  // in the last part's place led here.
  Status Missing(const std::string& part, bool last) {
    // Still the error of Step's fstatat; it is read first because later calls may change errno.
    const int error = errno;
    if (error == ENOENT && through_last_link_) {
      return FailureOn(
          StatusCode::kFileSystem, FailedSide::kWriting, shown_,
          DanglingLinkMessage(
              shown_, Joined(Joined(folder_path_, part), Rest(pending_))));
    }
    if (error == ENOENT && last) return Finish(part);
    return FileError(FailedSide::kWriting, "write", shown_, error);
  }

  Status Follow(const std::string& part, const struct stat& info, bool last,
                bool& done) {
    // Holds for every return below except the final one, which clears it to let the walk go on.
    done = true;
    if (++links_ > kMaxLinks)
      return FileError(FailedSide::kWriting, "write", shown_, ELOOP);
    if (PlantedByAnother(target_.folder_fd, info))
      return FileError(FailedSide::kWriting, "write", shown_, EACCES);
    std::string leads_to(static_cast<std::size_t>(info.st_size) + 1, '\0');
    const ssize_t length = ::readlinkat(target_.folder_fd, part.c_str(),
                                        leads_to.data(), leads_to.size());
    if (length < 0)
      return FileError(FailedSide::kWriting, "write", shown_, errno);
    leads_to.resize(static_cast<std::size_t>(length));
    if (leads_to.empty())
      return FileError(FailedSide::kWriting, "write", shown_, ENOENT);
    const std::filesystem::path next(leads_to);
    // Looks at the whole path still ahead, not the link alone: with d leading to /dev, "d/stdout"
    // is recognised here as /dev/stdout before it is walked.
    if (const std::optional<int> own = OwnDescriptor(
            Joined(next.is_absolute() ? next : Joined(folder_path_, next),
                   Rest(pending_)))) {
      // The name and paths stay unset, while folder_fd still holds the folder the link was found
      // in.
      target_.own = own;
      return Status::Ok();
    }
    if (last) through_last_link_ = true;
    if (next.is_absolute()) {
      if (Status restarted = StartAt(leads_to); !restarted.ok())
        return restarted;
    }
    // The link's parts go on top of what is left: with c pending, a link to "x/y" is walked as x,
    // y, c. A relative link needs no reopening, as the held folder is the one it lies in.
    PushParts(leads_to, pending_);
    done = false;
    return Status::Ok();
  }

  Status Finish(const std::string& name) {
    target_.name = name;
    // For a plain "a.txt" the folder is "." and the file stays "a.txt".
    target_.folder = folder_path_.empty() ? "." : folder_path_;
    target_.file = Joined(folder_path_, name);
    return Status::Ok();
  }

  const std::filesystem::path& shown_;
  SaveTarget& target_;
  std::vector<std::string> pending_;
  std::filesystem::path folder_path_;
  // Never cleared, so it also covers the parts and further links that the last link leads to.
  bool through_last_link_ = false;
  // Counted over the whole walk, restarts at "/" included, which ends a loop of links.
  int links_ = 0;
};

}  // namespace

SaveTarget::~SaveTarget() {
  if (folder_fd >= 0) ::close(folder_fd);
}

// The source is left with -1, so only one of the two closes the folder.
SaveTarget::SaveTarget(SaveTarget&& other) noexcept
    : own(other.own),
      folder_fd(std::exchange(other.folder_fd, -1)),
      name(std::move(other.name)),
      folder(std::move(other.folder)),
      file(std::move(other.file)) {}

int SaveTarget::ReleaseFolder() { return std::exchange(folder_fd, -1); }

// Expects a fresh target: the walk never clears own, so an earlier value would remain.
Status ResolveSaveTarget(const std::filesystem::path& shown,
                         SaveTarget& target) {
  return Walk(shown, target).Run();
}

}  // namespace textstream::detail
