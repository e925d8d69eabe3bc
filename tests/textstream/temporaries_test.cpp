// The named temporary files of saves where the file system has no files
// without a name (the child refuses O_TMPFILE as NFS does), in a folder that
// other users write to as well: the temporary is the saver's alone until it
// is complete, and a save removes only what proves to be an abandoned
// temporary of its own user. Lookalikes, other users' live saves and saves
// this process cannot see (another PID namespace) stay.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "test_support.h"

namespace textstream_test {
namespace {

constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;
const std::string kPrecious = "a file that must survive\n";
constexpr char kMark[] = "user.textstream.temporary";

bool BecomeNobody() {
  return ::setgroups(0, nullptr) == 0 && ::setgid(kNogroup) == 0 &&
         ::setuid(kNobody) == 0;
}

textstream::Status Save(const std::filesystem::path& path,
                        std::u16string_view text = u"新しい中身\n") {
  textstream::StreamPtr stream = OpenStream(textstream::kShiftJis);
  Require(stream->WriteText(text), "WriteText");
  return stream->SaveToFile(PathArg(path), textstream::adSaveCreateOverWrite);
}

// A save with a named temporary in a child, big enough (48 MB) to be caught
// while it writes: then stopped, continued or killed.
class ChildSave {
 public:
  explicit ChildSave(const std::filesystem::path& target) : target_(target) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ends[0]);
      std::string outcome = "no seccomp";
      if (RefuseUnnamedFiles()) {
        const textstream::Status saved =
            Save(target, std::u16string(48 << 20, u'a'));
        outcome = saved.ok() ? "saved" : saved.message();
      }
      if (::write(ends[1], outcome.data(), outcome.size()) < 0) ::_exit(2);
      ::_exit(0);
    }
    ::close(ends[1]);
    result_fd_ = ends[0];
  }
  ~ChildSave() {
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      Outcome();
    }
    if (result_fd_ >= 0) ::close(result_fd_);
  }
  ChildSave(const ChildSave&) = delete;
  ChildSave& operator=(const ChildSave&) = delete;

  // The name of the child's temporary once it holds bytes (its save is past
  // creating it, locking and marking it); empty if the save ended first.
  std::string CatchWriting() const {
    const auto give_up =
        std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < give_up) {
      for (const std::string& name : FolderEntries(target_.parent_path())) {
        long pid = 0;
        struct stat info {};
        if (IsTemporaryFileName(name, pid) && pid == pid_ &&
            ::stat((target_.parent_path() / name).c_str(), &info) == 0 &&
            info.st_size > 0) {
          return name;
        }
      }
      siginfo_t ended{};
      if (::waitid(P_PID, static_cast<id_t>(pid_), &ended,
                   WEXITED | WNOHANG | WNOWAIT) == 0 &&
          ended.si_pid == pid_)
        return "";
    }
    return "";
  }

  void Signal(int signal) const { ::kill(pid_, signal); }

  // "saved", the save's failure, or how the child ended.
  std::string Outcome() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    reaped_ = true;
    if (WIFSIGNALED(status))
      return "killed by signal " + std::to_string(WTERMSIG(status));
    std::string outcome;
    char buffer[512];
    for (ssize_t got; (got = ::read(result_fd_, buffer, sizeof buffer)) > 0;)
      outcome.append(buffer, static_cast<std::size_t>(got));
    return outcome;
  }

 private:
  std::filesystem::path target_;
  pid_t pid_ = -1;
  int result_fd_ = -1;
  bool reaped_ = false;
};

// A folder that root and nobody both write to (not sticky, so either may
// remove the other's files, as the clean-up could).
class SharedFolder : public testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "a second user needs root";
    ASSERT_EQ(::chmod(dir_.path().c_str(), 0777), 0);
  }
  TempDir dir_;
};

enum class Target {
  kReplaced,  // a file of mode 0644
  kNew,
  // New, in a folder whose default access control list lets nobody write
  // new files.
  kNewUnderADefaultList,
};

struct PrivacyCase {
  const char* label;
  Target target;
};

void PrintTo(const PrivacyCase& c, std::ostream* out) { *out << c.label; }

class PrivateTemporary : public SharedFolder,
                         public testing::WithParamInterface<PrivacyCase> {};

struct Permissions {
  mode_t mode = 0;
  std::string access_list;  // empty without one

  bool operator==(const Permissions&) const = default;
};

void PrintTo(const Permissions& p, std::ostream* out) {
  *out << std::oct << p.mode << std::dec << " list " << Hex(p.access_list);
}

Permissions PermissionsOf(const std::filesystem::path& file) {
  Permissions permissions;
  struct stat info {};
  if (::stat(file.c_str(), &info) == 0) permissions.mode = info.st_mode & 07777;
  std::string list(1024, '\0');
  const ssize_t size = ::getxattr(file.c_str(), "system.posix_acl_access",
                                  list.data(), list.size());
  if (size > 0) permissions.access_list = list.substr(0, size);
  return permissions;
}

// What a file the user made in `folder` would be given.
Permissions NewFilePermissions(const std::filesystem::path& folder) {
  const std::filesystem::path probe = folder / "new-file-probe";
  ::close(::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  const Permissions permissions = PermissionsOf(probe);
  std::filesystem::remove(probe);
  return permissions;
}

// Caught while it writes, the temporary refuses the other user, though the
// finished file is theirs to read (or write); once saved it has what it
// should: the replaced file's mode, or what any new file there gets.
TEST_P(PrivateTemporary, RefusesAnotherUserUntilTheSaveIsComplete) {
  const std::filesystem::path target = dir_ / "out.txt";
  if (GetParam().target == Target::kReplaced) {
    WriteFileBytes(target, kPrecious);
    ASSERT_EQ(::chmod(target.c_str(), 0644), 0);
  }
  if (GetParam().target == Target::kNewUnderADefaultList) {
    const std::string list = AccessListWithNobody({6, 6, 4, 6, 4});
    if (::setxattr(dir_.path().c_str(), "system.posix_acl_default", list.data(),
                   list.size(), 0) != 0)
      GTEST_SKIP() << "this file system keeps no access control lists";
  }
  const mode_t mask = ::umask(022);
  const Permissions expected = GetParam().target == Target::kReplaced
                                   ? Permissions{0644, ""}
                                   : NewFilePermissions(dir_.path());
  ChildSave save(target);
  ::umask(mask);
  const std::string temporary = save.CatchWriting();
  ASSERT_NE(temporary, "") << "the save ended before it was caught: "
                           << save.Outcome();
  save.Signal(SIGSTOP);
  const std::filesystem::path caught = dir_ / temporary;
  const Report tried = RunInChild([&]() -> Report {
    if (!BecomeNobody()) return {"cannot become nobody"};
    Report opens;
    for (const int flags : {O_RDONLY, O_WRONLY}) {
      const int fd = ::open(caught.c_str(), flags | O_CLOEXEC);
      opens.push_back(fd >= 0 ? "opened" : std::strerror(errno));
      if (fd >= 0) ::close(fd);
    }
    return opens;
  });
  const Permissions while_written = PermissionsOf(caught);
  save.Signal(SIGCONT);
  EXPECT_EQ(tried, (Report{"Permission denied", "Permission denied"}));
  EXPECT_EQ(while_written.mode, 0600u);

  ASSERT_EQ(save.Outcome(), "saved");
  EXPECT_EQ(PermissionsOf(target), expected);
  EXPECT_EQ(dir_.Entries(), std::vector<std::string>{"out.txt"});
}

INSTANTIATE_TEST_SUITE_P(
    Targets, PrivateTemporary,
    testing::Values(PrivacyCase{"Replacing", Target::kReplaced},
                    PrivacyCase{"New", Target::kNew},
                    PrivacyCase{"NewUnderADefaultList",
                                Target::kNewUnderADefaultList}),
    LabelParamName());

// A process number that no running process has: a child's, once reaped.
pid_t EndedProcess() {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  ::waitpid(pid, nullptr, 0);
  return pid;
}

std::string TemporaryName(pid_t pid, const char* random) {
  return ".textstream-" + std::to_string(pid) + "-" + random + ".tmp";
}

// What a save killed while writing leaves: its temporary, with the name of
// the process that made it.
std::string AbandonedTemporary(const std::filesystem::path& folder) {
  ChildSave save(folder / "killed.txt");
  const std::string temporary = save.CatchWriting();
  save.Signal(SIGKILL);
  const std::string outcome = save.Outcome();
  if (temporary.empty())
    throw std::runtime_error("the save ended before it was killed: " + outcome);
  return temporary;
}

// Makes the mark on `temporary` name `user` as the saver, as that user's
// own save would have marked it.
void MarkAsSavedBy(const std::filesystem::path& temporary, uid_t user) {
  char value[64] = {};
  if (::getxattr(temporary.c_str(), kMark, value, sizeof value - 1) <= 0)
    throw std::runtime_error("no mark on " + temporary.string());
  long pid = 0;
  unsigned long long pid_namespace = 0;
  if (std::sscanf(value, "%ld %llu", &pid, &pid_namespace) != 2)
    throw std::runtime_error(std::string("a mark unlike a save's: ") + value);
  const std::string mark = std::to_string(pid) + " " +
                           std::to_string(pid_namespace) + " " +
                           std::to_string(user);
  if (::setxattr(temporary.c_str(), kMark, mark.data(), mark.size(), 0) != 0)
    throw std::runtime_error("cannot mark " + temporary.string());
}

// The next save with named temporaries in the folder, in a child.
std::string SaveWithNamedTemporary(const std::filesystem::path& target) {
  const Report report = RunInChild([&]() -> Report {
    if (!RefuseUnnamedFiles()) return {"no seccomp"};
    const textstream::Status saved = Save(target);
    return {saved.ok() ? "saved" : saved.message()};
  });
  return report.empty() ? "" : report[0];
}

// Each lookalike fails one test of a real leftover; the real leftover goes.
TEST_F(SharedFolder, OnlyARealAbandonedTemporaryOfTheUserIsRemoved) {
  const std::filesystem::path precious = dir_ / "precious.txt";
  WriteFileBytes(precious, kPrecious);
  if (!KeepsUserAttributes(dir_.path()))
    GTEST_SKIP() << "this file system keeps no user extended attributes";
  // Real leftovers of killed saves, each made to fail one test before the
  // next save looks at them.
  const std::string linked = AbandonedTemporary(dir_.path());
  std::filesystem::create_hard_link(dir_ / linked, dir_ / "second-name.txt");
  // Another user's: its mark names that user's save.
  const std::string others = AbandonedTemporary(dir_.path());
  ASSERT_EQ(::chown((dir_ / others).c_str(), kNobody, kNogroup), 0);
  MarkAsSavedBy(dir_ / others, kNobody);
  // Locked, as by a live save this process cannot see.
  const std::string locked = AbandonedTemporary(dir_.path());
  const int held = ::open((dir_ / locked).c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(held, 0);
  struct flock lock {};
  lock.l_type = F_WRLCK;
  ASSERT_EQ(::fcntl(held, F_OFD_SETLK, &lock), 0);
  // And one left as it was, which the next save removes.
  const std::string abandoned = AbandonedTemporary(dir_.path());

  // Lookalikes under a temporary's name, of a process that has ended.
  const pid_t ended = EndedProcess();
  const std::string hand_made = TemporaryName(ended, "abcdef12");
  WriteFileBytes(dir_ / hand_made, kPrecious);
  const std::string fifo = TemporaryName(ended, "abcdef13");
  ASSERT_EQ(::mkfifo((dir_ / fifo).c_str(), 0600), 0);
  const std::string hard_link = TemporaryName(ended, "abcdef14");
  std::filesystem::create_hard_link(precious, dir_ / hard_link);
  const std::string symlink = TemporaryName(ended, "abcdef15");
  std::filesystem::create_symlink("precious.txt", dir_ / symlink);
  // The form earlier versions gave their temporaries beside the target.
  const std::string earlier = ".out.txt." + std::to_string(ended) + ".1.1.tmp";
  std::filesystem::create_symlink("precious.txt", dir_ / earlier);

  EXPECT_EQ(SaveWithNamedTemporary(dir_ / "out.txt"), "saved");
  ::close(held);
  EXPECT_FALSE(std::filesystem::exists(dir_ / abandoned));
  std::vector<std::string> expected = {
      linked,  others,  locked,         hand_made,         fifo,     hard_link,
      symlink, earlier, "precious.txt", "second-name.txt", "out.txt"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(dir_.Entries(), expected);
  EXPECT_EQ(ReadFileBytes(precious), kPrecious);
  EXPECT_EQ(ReadFileBytes(dir_ / hand_made), kPrecious);
}

struct CleanerCase {
  const char* label;
  bool as_nobody;
};

void PrintTo(const CleanerCase& c, std::ostream* out) { *out << c.label; }

class SaveInAnotherPidNamespace
    : public SharedFolder,
      public testing::WithParamInterface<CleanerCase> {};

// Runs `body` in a new PID namespace, where this process and its children
// are not to be seen; as nobody when asked.
Report InNewPidNamespace(bool as_nobody, const std::function<Report()>& body) {
  return RunInChild([&]() -> Report {
    if (::unshare(CLONE_NEWPID) != 0)
      return {std::string("no PID namespace: ") + std::strerror(errno)};
    // The namespace's first process is the next child.
    return RunInChild([&]() -> Report {
      if (as_nobody && !BecomeNobody()) return {"cannot become nobody"};
      return body();
    });
  });
}

// Root saves a file of mode 0600 (one nobody may not open); a save into the
// same folder from a PID namespace where root's saver cannot be seen leaves
// its temporary alone, and both saves succeed.
TEST_P(SaveInAnotherPidNamespace, LeavesALiveSavesTemporaryAlone) {
  const std::filesystem::path target = dir_ / "root.txt";
  WriteFileBytes(target, kPrecious);
  ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
  ChildSave save(target);
  const std::string temporary = save.CatchWriting();
  ASSERT_NE(temporary, "") << "the save ended before it was caught: "
                           << save.Outcome();
  save.Signal(SIGSTOP);
  const Report cleaner = InNewPidNamespace(GetParam().as_nobody, [&]() {
    if (!RefuseUnnamedFiles()) return Report{"no seccomp"};
    const textstream::Status saved = Save(dir_ / "other.txt");
    return Report{saved.ok() ? "saved" : saved.message(),
                  std::filesystem::exists(dir_ / temporary) ? "kept" : "gone"};
  });
  save.Signal(SIGCONT);
  if (cleaner.size() == 1 && cleaner[0].starts_with("no PID"))
    GTEST_SKIP() << cleaner[0];
  EXPECT_EQ(cleaner, (Report{"saved", "kept"}));
  EXPECT_EQ(save.Outcome(), "saved");
  EXPECT_EQ(dir_.Entries(),
            (std::vector<std::string>{"other.txt", "root.txt"}));
  EXPECT_NE(ReadFileBytes(target), kPrecious);
}

INSTANTIATE_TEST_SUITE_P(Cleaners, SaveInAnotherPidNamespace,
                         testing::Values(CleanerCase{"Nobody", true},
                                         CleanerCase{"Root", false}),
                         LabelParamName());

}  // namespace
}  // namespace textstream_test
