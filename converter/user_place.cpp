#include "user_place.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

namespace converter {

namespace {

constexpr const char* kPlaceName = "japanese-text-converter";
constexpr const char* kSampleFolder = "BeforeFile";
constexpr const char* kOutputFolder = "ChangedFile";
constexpr const char* kWorkingFolder = "work";
constexpr mode_t kDataHomeMode = 0700;
constexpr mode_t kFolderMode = 0755;
constexpr mode_t kSampleMode = 0644;

// A file descriptor, closed whatever happens.
class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  // The source is left at -1, so only one object ever closes the descriptor.
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  // The swap hands the old descriptor to the source; when that is a temporary, as in
  // OpenOwnFolder, its destructor closes it at once.
  Descriptor& operator=(Descriptor&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// A half-written copy's name, removed again however the copy ends.
class TemporaryName {
 public:
  TemporaryName(int folder, std::string name)
      : folder_(folder), name_(std::move(name)) {}
  // After a successful link this removes only the spare name; the data lives on under the sample's
  // name. The folder descriptor is borrowed and must still be open here.
  ~TemporaryName() { ::unlinkat(folder_, name_.c_str(), 0); }
  TemporaryName(const TemporaryName&) = delete;
  TemporaryName& operator=(const TemporaryName&) = delete;

  const char* c_str() const { return name_.c_str(); }

 private:
  int folder_;
  std::string name_;
};

struct CloseListing {
  void operator()(DIR* listing) const { ::closedir(listing); }
};

// The default argument is evaluated at each call, so it reads the current errno. A caller that
// makes another system call first must save the value and pass it.
std::string Failed(const std::string& what, int error = errno) {
  return what + ": " + std::strerror(error);
}

bool IsAbsolute(const char* path) { return path && path[0] == '/'; }

std::string Join(const std::string& folder, const std::string& name) {
  return folder.ends_with('/') ? folder + name : folder + '/' + name;
}

// Every missing folder of `path`, as mkdir -p makes them but 0700.
std::string MakeDataHome(const std::string& path) {
  // The search starts at 1 to skip the root slash. For /home/u/data the prefixes are /home,
  // /home/u and, when no slash is left, the whole path.
  for (std::size_t slash = path.find('/', 1);;
       slash = path.find('/', slash + 1)) {
    const std::string prefix = path.substr(0, slash);
    struct stat status {};
    if (::stat(prefix.c_str(), &status) != 0) {
      if (errno != ENOENT) return Failed(prefix);
      // EEXIST means that another process made the folder after the stat, which serves as well.
      if (::mkdir(prefix.c_str(), kDataHomeMode) != 0 && errno != EEXIST)
        return Failed("cannot make " + prefix);
    }
    if (slash == std::string::npos) return {};
  }
}

// `name` in `parent`, made when missing: a folder of the user's own, never
// a symbolic link to one.
std::string OpenOwnFolder(int parent, const std::string& path, const char* name,
                          Descriptor& folder) {
  // Making the folder first and accepting EEXIST avoids a gap between a check and the creation;
  // whatever already has the name is examined below.
  if (::mkdirat(parent, name, kFolderMode) != 0 && errno != EEXIST)
    return Failed("cannot make " + path);
  folder = Descriptor(
      ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat status {};
  if (!folder.ok()) {
    // The fstatat below may overwrite errno, so the reason for the failed open is kept first.
    const int error = errno;
    if (::fstatat(parent, name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISLNK(status.st_mode)) {
      return path + " is a symbolic link, which is not followed";
    }
    return Failed(path, error);
  }
  // The owner is read from the open descriptor, not the name, so the folder checked is the one
  // used later even if the name is changed meanwhile.
  if (::fstat(folder.get(), &status) != 0) return Failed(path);
  if (status.st_uid != ::geteuid()) return path + " belongs to another user";
  return {};
}

// A write may take only part of the bytes, so the loop advances by what was written; an
// interrupted call is simply repeated.
bool WriteAll(int fd, const char* bytes, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, bytes, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

bool CopyBytes(int from, int to) {
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = ::read(from, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    if (!WriteAll(to, buffer, static_cast<std::size_t>(got))) return false;
  }
}

// The named way, for a file system without unnamed files: a start killed
// before its copy is given `name` leaves the temporary behind.
std::string CopySampleByName(int source, int folder, const std::string& path,
                             const std::string& name) {
  TemporaryName temporary(
      folder, '.' + name + '.' + std::to_string(::getpid()) + ".tmp");
  {
    const Descriptor copy(::openat(
        folder, temporary.c_str(),
        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kSampleMode));
    if (!copy.ok()) return Failed("cannot write " + path);
    if (!CopyBytes(source, copy.get()) || ::fdatasync(copy.get()) != 0)
      return Failed("cannot write " + path);
  }
  if (::linkat(folder, temporary.c_str(), folder, name.c_str(), 0) != 0 &&
      errno != EEXIST) {
    return Failed("cannot write " + path);
  }
  return {};
}

// An unnamed file given `name` in `folder`: by itself with the right to
// read any file, else through /proc, which needs none.
bool LinkUnnamed(int file, int folder, const std::string& name) {
  if (::linkat(file, "", folder, name.c_str(), AT_EMPTY_PATH) == 0) return true;
  if (errno == EEXIST) return false;
  const std::string by_proc = "/proc/self/fd/" + std::to_string(file);
  return ::linkat(AT_FDCWD, by_proc.c_str(), folder, name.c_str(),
                  AT_SYMLINK_FOLLOW) == 0;
}

// The copy is written whole in a file with no name and only then given
// `name`, by a link, which never replaces anything: a start that is killed
// leaves neither a half sample nor a temporary, and a file that has come
// by that name meanwhile (another start's) stays.
std::string CopySample(int source, int folder, const std::string& folder_path,
                       const std::string& name) {
  const std::string path = Join(folder_path, name);
  const Descriptor copy(
      ::openat(folder, ".", O_WRONLY | O_TMPFILE | O_CLOEXEC, kSampleMode));
  if (!copy.ok() && (errno == EOPNOTSUPP || errno == EISDIR))
    return CopySampleByName(source, folder, path, name);
  if (!copy.ok() || !CopyBytes(source, copy.get()) ||
      ::fdatasync(copy.get()) != 0) {
    return Failed("cannot write " + path);
  }
  if (!LinkUnnamed(copy.get(), folder, name) && errno != EEXIST)
    return Failed("cannot write " + path);
  return {};
}

// The first failure in full, and how many others there were, so that a
// user who mends the first one knows whether that is all.
std::string FailuresTold(const std::string& first, std::size_t failures) {
  if (failures <= 1) return first;
  const std::size_t others = failures - 1;
  return first + " (and " + std::to_string(others) + " other sample" +
         (others == 1 ? "" : "s") + ")";
}

// Each regular file of `samples` that `folder` has no entry of that name
// for (whatever the entry is: a file the user changed, a link, a folder).
// One that fails does not keep the others out; the first failure is told,
// with the count of the rest.
std::string CopyMissingSamples(const std::string& samples, int folder,
                               const std::string& folder_path) {
  const std::unique_ptr<DIR, CloseListing> listing(::opendir(samples.c_str()));
  if (!listing) return {};
  std::string first_error;
  std::size_t failures = 0;
  while (const dirent* entry = ::readdir(listing.get())) {
    const std::string name = entry->d_name;
    if (name.starts_with('.')) continue;
    struct stat status {};
    if (::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0)
      continue;
    if (errno != ENOENT) {
      if (first_error.empty()) first_error = Failed(Join(folder_path, name));
      ++failures;
      continue;
    }
    const Descriptor source(
        ::openat(::dirfd(listing.get()), name.c_str(), O_RDONLY | O_CLOEXEC));
    if (!source.ok() || ::fstat(source.get(), &status) != 0 ||
        !S_ISREG(status.st_mode)) {
      continue;
    }
    std::string error = CopySample(source.get(), folder, folder_path, name);
    if (error.empty()) continue;
    ++failures;
    if (first_error.empty()) first_error = std::move(error);
  }
  return FailuresTold(first_error, failures);
}

}  // namespace

std::optional<std::string> DataHome(const HomeSettings& settings) {
  if (IsAbsolute(settings.xdg_data_home)) return settings.xdg_data_home;
  // With home set to /home/u/ the result is /home/u/.local/share, as Join adds no second slash.
  for (const char* home : {settings.home, settings.account_home}) {
    if (IsAbsolute(home)) return Join(home, ".local/share");
  }
  return std::nullopt;
}

bool SampleFolderBeside() {
  struct stat status {};
  return ::stat("../BeforeFile", &status) == 0 && S_ISDIR(status.st_mode);
}

PlaceOutcome MoveIntoUserPlace(const std::string& data_home,
                               const std::string& samples) {
  if (std::string error = MakeDataHome(data_home); !error.empty())
    return {false, error};
  const Descriptor base(
      ::open(data_home.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!base.ok()) return {false, Failed(data_home)};

  const std::string place_path = Join(data_home, kPlaceName);
  Descriptor place;
  Descriptor before;
  Descriptor changed;
  Descriptor work;
  if (std::string error =
          OpenOwnFolder(base.get(), place_path, kPlaceName, place);
      !error.empty()) {
    return {false, error};
  }
  const std::pair<const char*, Descriptor*> folders[] = {
      {kSampleFolder, &before},
      {kOutputFolder, &changed},
      {kWorkingFolder, &work}};
  for (const auto& [name, folder] : folders) {
    std::string error =
        OpenOwnFolder(place.get(), Join(place_path, name), name, *folder);
    if (!error.empty()) return {false, error};
  }
  const std::string before_path = Join(place_path, kSampleFolder);
  std::string copy_error =
      CopyMissingSamples(samples, before.get(), before_path);
  if (::fchdir(work.get()) != 0)
    return {false,
            Failed("cannot work in " + Join(place_path, kWorkingFolder))};
  return {true, std::move(copy_error)};
}

}  // namespace converter
