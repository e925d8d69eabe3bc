// textconv over many files: each converted in turn to the output, in the
// order given, or each into itself with --in-place and --overwrite, a
// failing file left as it was while the rest go on.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "charset_model/decode.h"
#include "run_textconv.h"

namespace {

using stream_support::FolderEntries;
using textconv_test::BytesOrMissing;
using textconv_test::Closed;
using textconv_test::Feed;
using textconv_test::RunTextconv;
using textconv_test::TempDir;
using textconv_test::WriteFileBytes;

// "日本語" and a line end, without a byte-order mark.
const std::string kShiftJis = "\x93\xFA\x96\x7B\x8C\xEA\n";
const std::string kUtf8 = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\n";

struct stat InfoOf(const std::filesystem::path& file) {
  struct stat info {};
  EXPECT_EQ(::stat(file.c_str(), &info), 0) << file;
  return info;
}

void SetTimes(const std::filesystem::path& file, time_t seconds) {
  const timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

constexpr time_t kLongAgo = 1'000'000'000;  // 2001

TEST(InPlace, ConvertsEachFileAndGoesOnPastOneThatFails) {
  TempDir dir;
  WriteFileBytes(dir.path() / "a.txt", kShiftJis);
  WriteFileBytes(dir.path() / "bad.txt", "ok\xFF\n");
  WriteFileBytes(dir.path() / "c.txt", kShiftJis);
  ASSERT_EQ(::chmod((dir.path() / "a.txt").c_str(), 0640), 0);
  const auto outcome = RunTextconv(
      {"-f", "sjis", "-t", "utf-8", "--in-place", "a.txt", "bad.txt", "c.txt"},
      dir.path());
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err,
            "textconv: bad.txt: cannot read as shift_jis: malformed input at "
            "byte offset 2 (bytes FF 0A)\n");
  EXPECT_EQ(BytesOrMissing(dir.path() / "a.txt"), kUtf8);
  EXPECT_EQ(BytesOrMissing(dir.path() / "bad.txt"), "ok\xFF\n");
  EXPECT_EQ(BytesOrMissing(dir.path() / "c.txt"), kUtf8);
  EXPECT_EQ(InfoOf(dir.path() / "a.txt").st_mode & 07777, 0640u);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}),
            3);
}

// Not rewritten: the same file (inode) with the same times. A file that
// does change is a new file renamed over the old, so its inode differs.
TEST(InPlace, LeavesAFileAlreadyInTheFormAskedUntouched) {
  TempDir dir;
  const auto same = dir.path() / "same.txt";
  const auto changed = dir.path() / "changed.txt";
  WriteFileBytes(same, kUtf8);
  WriteFileBytes(changed, "\xEF\xBB\xBF" + kUtf8);  // loses its BOM
  SetTimes(same, kLongAgo);
  const ino_t same_inode = InfoOf(same).st_ino;
  const ino_t changed_inode = InfoOf(changed).st_ino;
  const auto outcome = RunTextconv(
      {"-f", "utf-8", "-t", "utf-8", "--in-place", "same.txt", "changed.txt"},
      dir.path());
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(InfoOf(same).st_ino, same_inode);
  EXPECT_EQ(InfoOf(same).st_mtime, kLongAgo);
  EXPECT_EQ(BytesOrMissing(changed), kUtf8);
  EXPECT_NE(InfoOf(changed).st_ino, changed_inode);
}

// The Windows files of a tree to LF, lossy where they must be: each
// converted file reports its losses, and one already so is not rewritten.
TEST(InPlace, ChangesLineEndsAndReportsLosses) {
  TempDir dir;
  WriteFileBytes(dir.path() / "crlf.txt", "caf\xC3\xA9\r\nok\r\n");
  WriteFileBytes(dir.path() / "lf.txt", "ok\n");
  const ino_t lf_inode = InfoOf(dir.path() / "lf.txt").st_ino;
  const auto outcome =
      RunTextconv({"-f", "utf-8", "-t", "sjis", "-Lu", "--unmappable=replace",
                   "--in-place", "crlf.txt", "lf.txt"},
                  dir.path());
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.err,
            "textconv: crlf.txt: 1 character replaced, U+00E9 at line 1, "
            "column 4\n");
  EXPECT_EQ(BytesOrMissing(dir.path() / "crlf.txt"), "caf?\nok\n");
  EXPECT_EQ(InfoOf(dir.path() / "lf.txt").st_ino, lf_inode);
}

TEST(InPlace, OverwriteKeepsTheModificationTimeAndInPlaceDoesNot) {
  TempDir dir;
  for (const char* name : {"kept.txt", "new.txt"}) {
    WriteFileBytes(dir.path() / name, kShiftJis);
    SetTimes(dir.path() / name, kLongAgo);
  }
  const auto overwrite = RunTextconv(
      {"-f", "sjis", "-t", "utf-8", "--overwrite", "kept.txt"}, dir.path());
  const auto in_place = RunTextconv(
      {"-f", "sjis", "-t", "utf-8", "--in-place", "new.txt"}, dir.path());
  EXPECT_EQ(overwrite.status, 0) << overwrite.err;
  EXPECT_EQ(in_place.status, 0) << in_place.err;
  EXPECT_EQ(BytesOrMissing(dir.path() / "kept.txt"), kUtf8);
  EXPECT_EQ(BytesOrMissing(dir.path() / "new.txt"), kUtf8);
  EXPECT_EQ(InfoOf(dir.path() / "kept.txt").st_mtime, kLongAgo);
  EXPECT_GT(InfoOf(dir.path() / "new.txt").st_mtime, kLongAgo);
}

TEST(InPlace, LeavesAnUndecidedFileAndWhatIsNotARegularFile) {
  TempDir dir;
  WriteFileBytes(dir.path() / "sjis.txt", kShiftJis);
  WriteFileBytes(dir.path() / "ambiguous.txt", "\xE0\xA1\xE0\xA1");
  ASSERT_EQ(::mkfifo((dir.path() / "pipe").c_str(), 0600), 0);
  const auto outcome = RunTextconv({"-f", "auto", "-t", "utf-8", "--in-place",
                                    "ambiguous.txt", "pipe", "sjis.txt"},
                                   dir.path());
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err,
            "textconv: ambiguous.txt: cannot tell the charset (candidates: "
            "cp932, euc-jp); name it with -f\n"
            "textconv: pipe: not a regular file, so it cannot be replaced in "
            "place\n");
  EXPECT_EQ(BytesOrMissing(dir.path() / "ambiguous.txt"), "\xE0\xA1\xE0\xA1");
  EXPECT_EQ(BytesOrMissing(dir.path() / "sjis.txt"), kUtf8);
}

// Keeps the process, and the programs it starts, on one core while it
// lives: textconv then converts one file after another, never side by side.
class OneCore {
 public:
  OneCore() {
    EXPECT_EQ(::sched_getaffinity(0, sizeof before_, &before_), 0);
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (CPU_ISSET(cpu, &before_)) {
        CPU_SET(cpu, &one);
        break;
      }
    }
    EXPECT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
  }
  ~OneCore() { ::sched_setaffinity(0, sizeof before_, &before_); }
  OneCore(const OneCore&) = delete;
  OneCore& operator=(const OneCore&) = delete;

 private:
  cpu_set_t before_;
};

// Named twice, through a link too, a file is converted once: not a second
// time from the first one's result. On one core the names are converted in
// turn, so a second conversion would always read the first one's UTF-8 as
// Shift_JIS, which fails; side by side it could read the original and pass.
TEST(InPlace, ConvertsTheFileALinkLeadsToOnceAndKeepsTheLink) {
  TempDir dir;
  WriteFileBytes(dir.path() / "target.txt", kShiftJis);
  std::filesystem::create_symlink("target.txt", dir.path() / "link.txt");
  const OneCore one_core;
  const auto outcome = RunTextconv({"-f", "sjis", "-t", "utf-8", "--in-place",
                                    "link.txt", "target.txt", "./link.txt"},
                                   dir.path());
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_TRUE(std::filesystem::is_symlink(dir.path() / "link.txt"));
  EXPECT_EQ(BytesOrMissing(dir.path() / "target.txt"), kUtf8);
}

constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

// Root is not held to the process limit: a root test runs textconv as
// nobody, in a folder given to nobody.
bool BecomeNobodyWhenRoot() {
  return ::geteuid() != 0 ||
         (::setgroups(0, nullptr) == 0 && ::setgid(kNogroup) == 0 &&
          ::setuid(kNobody) == 0);
}

// A sanitizer build's leak check runs at exit on a thread of its own, which
// a process limit refuses: the check is left out where the limit is.
void LeaveOutTheLeakCheck() {
  const char* options = std::getenv("ASAN_OPTIONS");
  const std::string more = options ? std::string(options) + ":" : "";
  ::setenv("ASAN_OPTIONS", (more + "detect_leaks=0").c_str(), 1);
}

// The limit on this process, for what it starts next.
bool Limit(decltype(RLIMIT_NPROC) resource, rlim_t limit) {
  if (resource == RLIMIT_NPROC) LeaveOutTheLeakCheck();
  const rlimit both{limit, limit};
  return ::setrlimit(resource, &both) == 0;
}

void GiveToNobodyWhenRoot(const std::filesystem::path& path) {
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(path.c_str(), kNobody, kNogroup), 0);
  }
}

// Fewer processes or descriptors than there are cores: the files of the
// children that could not start are converted by textconv itself, every
// one of them, with no word, as nothing differs.
TEST(InPlace, ConvertsEveryFileWithFewProcessesOrDescriptors) {
  struct Case {
    const char* label;
    decltype(RLIMIT_NPROC) resource;
    rlim_t limit;
  };
  const Case cases[] = {
      {"ulimit -u 1: no child at all", RLIMIT_NPROC, 1},
      {"ulimit -n 14: no descriptors to spare for a child", RLIMIT_NOFILE, 14},
      {"ulimit -n 20: a few children", RLIMIT_NOFILE, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    GiveToNobodyWhenRoot(dir.path());
    std::vector<std::string> arguments = {"-f", "sjis", "-t", "utf-8",
                                          "--in-place"};
    for (int i = 0; i < 40; ++i) {
      arguments.push_back(std::to_string(i) + ".txt");
      WriteFileBytes(dir / arguments.back(), kShiftJis);
      GiveToNobodyWhenRoot(dir / arguments.back());
    }
    const auto outcome = RunTextconv(
        arguments, dir.path(), {}, Feed::kPipe, Closed::kNone,
        [&] { return BecomeNobodyWhenRoot() && Limit(c.resource, c.limit); });
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.err, "");
    for (std::size_t i = 5; i < arguments.size(); ++i)
      EXPECT_EQ(BytesOrMissing(dir / arguments[i]), kUtf8) << arguments[i];
    EXPECT_EQ(dir.Entries().size(), 40u);
  }
}

// The hard links of a file are names of one file: the ones named are
// converted with it, once, and go on naming one file; one that is not named
// keeps the old text, and the run says so. One that cannot be made a name
// of the new file (its folder is read-only to the user) fails the run.
TEST(InPlace, KeepsTheNamedHardLinksOfAFileOneFile) {
  namespace fs = std::filesystem;
  TempDir dir;
  WriteFileBytes(dir / "a", kShiftJis);
  fs::create_directory(dir / "sub");
  fs::create_directory(dir / "read-only");
  for (const char* name : {"hl", "sub/hl", "unnamed", "read-only/hl"})
    fs::create_hard_link(dir / "a", dir / name);
  fs::create_symlink("hl", dir / "link");
  for (const char* name : {"", "a", "sub", "read-only"})
    GiveToNobodyWhenRoot(dir / name);
  ASSERT_EQ(::chmod((dir / "read-only").c_str(), 0555), 0);

  const auto together = RunTextconv({"-f", "sjis", "-t", "utf-8", "--in-place",
                                     "a", "hl", "sub/hl", "./link", "a"},
                                    dir.path(), {}, Feed::kPipe, Closed::kNone,
                                    BecomeNobodyWhenRoot);
  EXPECT_EQ(together.status, 0);
  EXPECT_EQ(together.err,
            "textconv: a: its 2 other hard links, not named, keep the old "
            "text\n");
  for (const char* name : {"a", "hl", "sub/hl"}) {
    EXPECT_EQ(BytesOrMissing(dir / name), kUtf8) << name;
    EXPECT_EQ(InfoOf(dir / name).st_ino, InfoOf(dir / "a").st_ino) << name;
  }
  EXPECT_EQ(InfoOf(dir / "a").st_nlink, 3u);
  EXPECT_EQ(BytesOrMissing(dir / "unnamed"), kShiftJis);
  EXPECT_TRUE(fs::is_symlink(dir / "link"));
  EXPECT_EQ(dir.Entries(),
            (std::vector<std::string>{"a", "hl", "link", "read-only", "sub",
                                      "unnamed"}));
  EXPECT_EQ(FolderEntries(dir / "sub"), std::vector<std::string>{"hl"});

  const auto split = RunTextconv({"-f", "sjis", "-t", "utf-8", "--in-place",
                                  "unnamed", "read-only/hl", "./read-only/hl"},
                                 dir.path(), {}, Feed::kPipe, Closed::kNone,
                                 BecomeNobodyWhenRoot);
  EXPECT_EQ(split.status, 1);
  EXPECT_EQ(split.err,
            "textconv: read-only/hl: keeps the old text: cannot make it a "
            "name of the converted unnamed: Permission denied\n");
  EXPECT_EQ(BytesOrMissing(dir / "unnamed"), kUtf8);
  EXPECT_EQ(BytesOrMissing(dir / "read-only/hl"), kShiftJis);

  // Named first where it cannot be saved, the file fails there, and its
  // name in a folder the user may write to is said to keep the old text.
  fs::create_hard_link(dir / "read-only/hl", dir / "after");
  const auto first_failed = RunTextconv(
      {"-f", "sjis", "-t", "utf-8", "--in-place", "read-only/hl", "after"},
      dir.path(), {}, Feed::kPipe, Closed::kNone, BecomeNobodyWhenRoot);
  EXPECT_EQ(first_failed.status, 1);
  EXPECT_EQ(first_failed.err,
            "textconv: read-only/hl: cannot write: Permission denied\n"
            "textconv: after: keeps the old text: it names the file "
            "read-only/hl does, which was not converted\n");
  EXPECT_EQ(BytesOrMissing(dir / "after"), kShiftJis);
}

// Each line of one file's outcome reaches standard error, in its order,
// also from the child process that converted it: a link that could not be
// made again, then the link that was not named.
TEST(InPlace, SaysEveryLineOfAFileConvertedInAChild) {
  namespace fs = std::filesystem;
  TempDir dir;
  WriteFileBytes(dir / "f", kShiftJis);
  fs::create_directory(dir / "read-only");
  for (const char* name : {"read-only/hl", "unnamed"})
    fs::create_hard_link(dir / "f", dir / name);
  WriteFileBytes(dir / "g", kShiftJis);
  for (const char* name : {"", "f", "g", "read-only"})
    GiveToNobodyWhenRoot(dir / name);
  ASSERT_EQ(::chmod((dir / "read-only").c_str(), 0555), 0);

  const auto run = RunTextconv(
      {"-f", "sjis", "-t", "utf-8", "--in-place", "f", "read-only/hl", "g"},
      dir.path(), {}, Feed::kPipe, Closed::kNone, BecomeNobodyWhenRoot);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "textconv: read-only/hl: keeps the old text: cannot make it a "
            "name of the converted f: Permission denied\n"
            "textconv: f: its other hard link, not named, keeps the old "
            "text\n");
  EXPECT_EQ(BytesOrMissing(dir / "f"), kUtf8);
  EXPECT_EQ(BytesOrMissing(dir / "g"), kUtf8);
  EXPECT_EQ(BytesOrMissing(dir / "unnamed"), kShiftJis);
}

// What a save killed while its temporary had a name leaves: the
// temporary, named for its process (ended since) and marked by it as its
// user's.
std::string LeaveAbandonedTemporary(const std::filesystem::path& folder) {
  const pid_t ended = ::fork();
  if (ended == 0) ::_exit(0);
  ::waitpid(ended, nullptr, 0);
  struct stat pid_namespace {};
  if (::stat("/proc/self/ns/pid", &pid_namespace) != 0) return "";
  const std::string name =
      ".textstream-" + std::to_string(ended) + "-0badc0de.tmp";
  WriteFileBytes(folder / name, kUtf8);
  const std::string mark = std::to_string(ended) + " " +
                           std::to_string(pid_namespace.st_ino) + " " +
                           std::to_string(::geteuid());
  if (::setxattr((folder / name).c_str(), "user.textstream.temporary",
                 mark.data(), mark.size(), 0) != 0)
    return "";
  return name;
}

bool StraceRuns() {
  return std::system("strace -o /dev/null true >/dev/null 2>&1") == 0;
}

// How many times the folder `shown` (as strace -y shows it) was listed to
// its end in the trace `trace`.
int ListingsOf(const std::filesystem::path& trace, const std::string& shown) {
  int listings = 0;
  std::ifstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("getdents64(") != std::string::npos &&
        line.find("<" + shown + ">") != std::string::npos &&
        line.ends_with("= 0"))
      ++listings;
  }
  return listings;
}

// Many files of one folder converted in one run: a leftover of a killed
// save there still goes, and the folder is read for leftovers once, not
// once per file or per child process.
TEST(InPlace, RemovesALeftoverOnceInARunOverManyFilesOfItsFolder) {
  TempDir dir;
  const std::string leftover = LeaveAbandonedTemporary(dir.path());
  if (leftover.empty())
    GTEST_SKIP() << "this file system keeps no user extended attributes";
  std::vector<std::string> arguments = {"-f", "sjis", "-t", "utf-8",
                                        "--in-place"};
  for (int i = 0; i < 60; ++i) {
    arguments.push_back(std::to_string(i) + ".txt");
    WriteFileBytes(dir / arguments.back(), kShiftJis);
  }
  const bool traced = StraceRuns();
  const std::filesystem::path trace =
      dir.path().parent_path() / (dir.path().filename().string() + ".trace");
  const auto outcome =
      traced ? textconv_test::RunTextconvUnder(
                   textconv_test::Strace({"-f", "-y", "-o", trace.string(),
                                          "-e", "trace=getdents64"}),
                   TEXTCONV_PATH, arguments, dir.path())
             : RunTextconv(arguments, dir.path());
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.err, "");
  for (std::size_t i = 5; i < arguments.size(); ++i)
    EXPECT_EQ(BytesOrMissing(dir / arguments[i]), kUtf8) << arguments[i];
  EXPECT_EQ(BytesOrMissing(dir / leftover), "<missing>");
  EXPECT_EQ(dir.Entries().size(), 60u);
  if (traced) {
    EXPECT_EQ(ListingsOf(trace, std::filesystem::canonical(dir.path())), 1);
    std::filesystem::remove(trace);
  }
}

// Whether the trace `trace` shows a process started, or the cgroup's file
// of the process opened.
bool StartedAProcess(const std::filesystem::path& trace) {
  std::ifstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("fork(") != std::string::npos ||
        line.find("clone(") != std::string::npos ||
        line.find("clone3(") != std::string::npos)
      return true;
  }
  return false;
}

bool ReadTheCgroup(const std::filesystem::path& trace) {
  std::ifstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("/proc/self/cgroup") != std::string::npos) return true;
  }
  return false;
}

// One file, as find -exec and scripts convert them, is converted in the
// process: no child or thread is started, and nothing is asked of the
// cgroup, whose files only sharing work out needs. Each form a user calls.
TEST(OneFile, StartsNoProcessAndReadsNoCgroup) {
  if (!StraceRuns()) GTEST_SKIP() << "strace cannot run here";
  const std::vector<std::vector<std::string>> forms = {
      {"in.txt"}, {"-o", "out.txt", "in.txt"}, {"--in-place", "in.txt"}};
  for (const std::vector<std::string>& form : forms) {
    TempDir dir;
    WriteFileBytes(dir / "in.txt", kShiftJis);
    std::vector<std::string> arguments = {"-f", "sjis", "-t", "utf-8"};
    arguments.insert(arguments.end(), form.begin(), form.end());
    const std::filesystem::path trace =
        dir.path().parent_path() / (dir.path().filename().string() + ".trace");
    const auto outcome = textconv_test::RunTextconvUnder(
        textconv_test::Strace(
            {"-f", "-o", trace.string(), "-e", "trace=process,open,openat"}),
        TEXTCONV_PATH, arguments, dir.path());
    EXPECT_EQ(outcome.status, 0) << form.front();
    EXPECT_EQ(outcome.err, "") << form.front();
    const std::string written =
        form.front() == "in.txt"
            ? outcome.out
            : BytesOrMissing(dir /
                             (form.front() == "-o" ? "out.txt" : "in.txt"));
    EXPECT_EQ(written, kUtf8) << form.front();
    EXPECT_FALSE(StartedAProcess(trace)) << form.front();
    EXPECT_FALSE(ReadTheCgroup(trace)) << form.front();
    std::filesystem::remove(trace);
  }
}

// A text converted ahead into memory that cannot be read back fails its
// file, and the others still come out. (Untraced, textconv's worker threads
// keep their own calls: the first traced lseek is the read back.)
TEST(ManyFiles, AHeldTextThatCannotBeReadBackFailsItsFile) {
  if (!StraceRuns()) GTEST_SKIP() << "strace cannot run here";
  TempDir dir;
  WriteFileBytes(dir / "first.txt", kShiftJis);
  WriteFileBytes(dir / "second.txt", "2" + kShiftJis);
  const auto outcome = textconv_test::RunTextconvUnder(
      textconv_test::Strace({"-o", "/dev/null", "-e", "trace=lseek", "-e",
                             "inject=lseek:error=EIO:when=1"}),
      TEXTCONV_PATH, {"-f", "sjis", "-t", "utf-8", "first.txt", "second.txt"},
      dir.path());
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err,
            "textconv: first.txt: cannot read its converted text back: "
            "Input/output error\n");
  EXPECT_EQ(outcome.out, "2" + kUtf8);
}

// With no thread to spare, each file is converted in its turn on the one
// thread there is.
TEST(ManyFiles, ComeOutWhenNoThreadStarts) {
  TempDir dir;
  GiveToNobodyWhenRoot(dir.path());
  std::vector<std::string> arguments = {"-f", "sjis", "-t", "utf-8"};
  std::string expected;
  for (int i = 0; i < 20; ++i) {
    arguments.push_back(std::to_string(i) + ".txt");
    WriteFileBytes(dir / arguments.back(), std::to_string(i) + kShiftJis);
    expected += std::to_string(i) + kUtf8;
  }
  const auto outcome = RunTextconv(
      arguments, dir.path(), {}, Feed::kPipe, Closed::kNone,
      [] { return BecomeNobodyWhenRoot() && Limit(RLIMIT_NPROC, 1); });
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(outcome.out, expected);
}

// Files are converted side by side, so the order of the output is the
// program's to keep: small files held ahead, a big one and a FIFO converted
// straight to the output in their turn; to standard output, and joined
// into one -o file.
TEST(ManyFiles, ComeOutInTheOrderGiven) {
  TempDir dir;
  std::vector<std::string> arguments = {"-f", "sjis", "-t", "utf-8"};
  std::string expected;
  for (int i = 0; i < 300; ++i) {
    const std::string name = std::to_string(i) + ".txt";
    std::string sjis = std::to_string(i) + " " + kShiftJis;
    std::string utf8 = std::to_string(i) + " " + kUtf8;
    if (i == 100) {  // beyond what is held ahead
      for (int k = 0; k < 20; ++k) sjis += sjis, utf8 += utf8;
    }
    WriteFileBytes(dir.path() / name, sjis);
    arguments.push_back(i == 200 ? "pipe" : name);
    expected += i == 200 ? kUtf8 : utf8;
  }
  ASSERT_EQ(::mkfifo((dir.path() / "pipe").c_str(), 0600), 0);
  for (const bool joined : {false, true}) {
    std::thread writer([&] { WriteFileBytes(dir.path() / "pipe", kShiftJis); });
    std::vector<std::string> run = arguments;
    if (joined) run.insert(run.begin(), {"-o", "joined.txt"});
    const auto outcome = RunTextconv(run, dir.path());
    writer.join();
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    const std::string got =
        joined ? BytesOrMissing(dir.path() / "joined.txt") : outcome.out;
    EXPECT_EQ(got.size(), expected.size()) << joined;
    EXPECT_TRUE(got == expected) << joined;
  }
}

// The bytes of the memory files (memfd) the process `pid` holds open: the
// files it has converted ahead of the one it is writing out.
std::uintmax_t HeldInMemoryFiles(pid_t pid) {
  std::uintmax_t held = 0;
  const std::filesystem::path fds = "/proc/" + std::to_string(pid) + "/fd";
  std::error_code error;
  for (const auto& fd : std::filesystem::directory_iterator(fds, error)) {
    const std::string target = std::filesystem::read_symlink(fd, error);
    if (error || !target.starts_with("/memfd:")) continue;
    struct stat info {};
    if (::stat(fd.path().c_str(), &info) == 0) held += info.st_size;
  }
  return held;
}

// Small files are converted ahead of their turn, but never more than a few
// past the one being written: with its output a pipe no one reads yet,
// textconv holds a bounded number of converted files, not all of them.
TEST(ManyFiles, HoldBoundedTextAheadOfASlowOutput) {
  TempDir dir;
  std::string sjis;
  while (sjis.size() < (std::size_t{2} << 20)) sjis += kShiftJis;
  constexpr int kFiles = 40;
  std::vector<std::string> arguments = {TEXTCONV_PATH, "-f", "sjis", "-t",
                                        "utf-8"};
  for (int i = 0; i < kFiles; ++i) {
    const std::string name = std::to_string(i) + ".txt";
    WriteFileBytes(dir.path() / name, sjis);
    arguments.push_back(name);
  }
  const std::uintmax_t converted_size =
      sjis.size() / kShiftJis.size() * kUtf8.size();
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  // One core: one file converted at a time, two held ahead of the one
  // written out.
  const OneCore one_core;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::close(out[0]);
    ::close(out[1]);
    if (::chdir(dir.path().c_str()) != 0) ::_exit(126);
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    ::execv(TEXTCONV_PATH, argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  // Long enough for all forty to be converted several times over, were
  // there no bound.
  std::uintmax_t most_held = 0;
  for (int sample = 0; sample < 40; ++sample) {
    most_held = std::max(most_held, HeldInMemoryFiles(pid));
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  std::uintmax_t written = 0;
  char buffer[1 << 16];
  for (ssize_t got; (got = ::read(out[0], buffer, sizeof buffer)) != 0;) {
    if (got < 0 && errno == EINTR) continue;
    ASSERT_GT(got, 0);
    written += static_cast<std::uintmax_t>(got);
  }
  ::close(out[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(written, kFiles * converted_size);
  EXPECT_GT(most_held, 0u) << "nothing was held ahead: the test saw nothing";
  EXPECT_LE(most_held, 3 * converted_size)
      << most_held / converted_size << " files held ahead";
}

// Joined in one ISO-2022-JP file, each text goes on in the set the one
// before left: the bytes are those of converting the joined texts as one,
// with no escape straight after another, whether a text was converted
// ahead into memory, straight to the output (a big one), or is empty; a
// halfwidth kana that ends a text, held to see whether a sound mark follows,
// is written with it.
TEST(ManyFiles, JoinedIntoIso2022JpGoOnAsOneText) {
  TempDir dir;
  const std::string kanji = "\xE6\xBC\xA2";  // 漢
  const std::string kana = "\xEF\xBD\xB6";   // ｶ
  const std::string mark = "\xEF\xBE\x9E";   // ﾞ
  std::string big;
  while (big.size() < std::size_t{9} << 20) big += kanji;
  const std::pair<const char*, std::string> files[] = {
      {"kan", kanji}, {"ji", "\xE5\xAD\x97"}, {"empty", ""},
      {"big", big},   {"yen", "\xC2\xA5"},    {"ascii", "a"},
      {"mark", mark}, {"kana", kana},         {"last", kanji + kanji}};
  std::vector<std::string> arguments = {"-f",          "utf-8", "-t",
                                        "iso-2022-jp", "-o",    "joined.txt"};
  std::string whole;
  for (const auto& [name, bytes] : files) {
    WriteFileBytes(dir.path() / name, bytes);
    arguments.push_back(name);
    whole += bytes;
  }
  WriteFileBytes(dir.path() / "whole", whole);
  const auto as_one = RunTextconv(
      {"-f", "utf-8", "-t", "iso-2022-jp", "-o", "whole.txt", "whole"},
      dir.path());
  ASSERT_EQ(as_one.status, 0) << as_one.err;

  const auto joined = RunTextconv(arguments, dir.path());
  EXPECT_EQ(joined.status, 0) << joined.err;
  const std::string bytes = BytesOrMissing(dir.path() / "joined.txt");
  EXPECT_TRUE(bytes == BytesOrMissing(dir.path() / "whole.txt"));
  const charset_model::Decoded decoded =
      charset_model::Decode(charset_model::Charset::kIso2022Jp, bytes);
  EXPECT_EQ(decoded.error_offset, std::nullopt);
  EXPECT_EQ(decoded.text.size(), 2 + big.size() / 3 + 6);
}

// Joined in one -o file, the texts go straight into the file that replaces
// it: no temporary folder is needed, so none that is missing or refuses
// files fails the run; one failing input still leaves OUTPUT as it was.
TEST(ManyFiles, JoinedIntoOneFileNeedNoTemporaryFolder) {
  TempDir dir;
  WriteFileBytes(dir / "a", kShiftJis);
  WriteFileBytes(dir / "b", kShiftJis);
  WriteFileBytes(dir / "bad", "ok\xFF\n");
  for (const char* folder : {"/nonexistent-folder", "/proc"}) {
    SCOPED_TRACE(folder);
    const auto in_folder = [folder] {
      return ::setenv("TMPDIR", folder, 1) == 0;
    };
    WriteFileBytes(dir / "out.txt", "earlier\n");
    const auto joined =
        RunTextconv({"-f", "sjis", "-t", "utf-16", "-o", "out.txt", "a", "b"},
                    dir.path(), {}, Feed::kPipe, Closed::kNone, in_folder);
    EXPECT_EQ(joined.status, 0);
    EXPECT_EQ(joined.err, "");
    std::string expected = "\xFF\xFE";  // one byte-order mark, first
    for (int text = 0; text < 2; ++text) {
      for (const char16_t unit : std::u16string(u"日本語\n")) {
        expected += static_cast<char>(unit & 0xFF);
        expected += static_cast<char>(unit >> 8);
      }
    }
    EXPECT_EQ(BytesOrMissing(dir / "out.txt"), expected);

    const auto failed =
        RunTextconv({"-f", "sjis", "-t", "utf-8", "-o", "out.txt", "a", "bad"},
                    dir.path(), {}, Feed::kPipe, Closed::kNone, in_folder);
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(BytesOrMissing(dir / "out.txt"), expected);
    EXPECT_EQ(dir.Entries(),
              (std::vector<std::string>{"a", "b", "bad", "out.txt"}));
  }
}

}  // namespace
