// Saves killed at random moments, by SIGKILL, SIGTERM and SIGINT, as a user
// or the system may end the program while it writes: the target is always
// the old file or the new one whole, and nothing is left beside it once a
// later save of the folder has run. And saves killed at the steps where a
// leftover can stay: the next run over the target leaves none. Where the file
// system has files without a name a killed save leaves nothing at all; where it
// has not (the child refuses O_TMPFILE as NFS does), a killed save's temporary
// file is removed by the next save, on a file system that keeps user extended
// attributes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ostream>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"
#include "textstream/conversion.h"
#include "textstream/without_bom.h"

namespace textstream_test {
namespace {

// Whether `file` carries the attribute a save marks its temporaries with.
bool HasTemporaryMark(const std::filesystem::path& file) {
  return ::getxattr(file.c_str(), "user.textstream.temporary", nullptr, 0) >= 0;
}

constexpr int kKills = 20;
constexpr int kSignals[] = {SIGKILL, SIGTERM, SIGINT};

// About 20 MB in UTF-8; `mark` tells the two versions apart.
std::u16string BigText(char16_t mark) {
  std::u16string line =
      u"?: 日本語のテキスト、かな漢字 and ASCII in one line\n";
  line[0] = mark;
  std::u16string text;
  text.reserve(8 << 20);
  while (text.size() < (8u << 20)) text += line;
  return text;
}

textstream::StreamPtr StreamHolding(const std::u16string& text) {
  textstream::StreamPtr stream = OpenStream(textstream::kUtf8);
  Require(stream->WriteText(text), "WriteText");
  return stream;
}

textstream::Status SaveTo(textstream::Stream& stream,
                          const std::filesystem::path& path) {
  return stream.SaveToFile(PathArg(path), textstream::adSaveCreateOverWrite);
}

enum class Temporaries { kUnnamed, kNamed };

struct KillCase {
  const char* label;
  Temporaries temporaries;
};

void PrintTo(const KillCase& c, std::ostream* out) { *out << c.label; }

// How the kills fell.
struct Tally {
  int old_kept = 0;   // killed before the new file took the target's place
  int new_whole = 0;  // killed after, or the save had ended
  int leftovers = 0;  // temporary files seen right after a kill
};

class KilledSave : public testing::TestWithParam<KillCase> {};

// Starts a child that saves `stream` over `target` and returns once it is
// about to; the child refuses unnamed files first when asked to.
pid_t StartSave(textstream::Stream& stream, const std::filesystem::path& target,
                Temporaries temporaries) {
  int ready[2];
  if (::pipe(ready) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(ready[0]);
    if (temporaries == Temporaries::kNamed && !RefuseUnnamedFiles()) ::_exit(3);
    if (::write(ready[1], "r", 1) != 1) ::_exit(4);
    ::_exit(SaveTo(stream, target).ok() ? 0 : 1);
  }
  ::close(ready[1]);
  char byte;
  if (::read(ready[0], &byte, 1) != 1) {
    ::waitpid(pid, nullptr, 0);
    ::close(ready[0]);
    return -1;
  }
  ::close(ready[0]);
  return pid;
}

// The quickest of a few whole saves made as the killed ones are, in a child
// started as they are: one save slowed by other work on the machine (a
// flush behind other tests' writes) would spread the kills so far that
// they all came after the save had ended. Zero when a save fails.
std::chrono::microseconds ForkedSaveTime(textstream::Stream& stream,
                                         const std::filesystem::path& target,
                                         Temporaries temporaries) {
  std::chrono::microseconds quickest = std::chrono::microseconds::max();
  for (int run = 0; run < 3; ++run) {
    const auto started = std::chrono::steady_clock::now();
    const pid_t pid = StartSave(stream, target, temporaries);
    int status = 0;
    if (pid <= 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
      return std::chrono::microseconds::zero();
    quickest = std::min(quickest,
                        std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::steady_clock::now() - started));
  }
  return quickest;
}

TEST_P(KilledSave, LeavesTheOldOrTheNewFileWholeAndNoTemporary) {
  TempDir dir;
  TempDir reference;
  const std::filesystem::path target = dir / "out.txt";
  textstream::StreamPtr versions[2] = {StreamHolding(BigText(u'A')),
                                       StreamHolding(BigText(u'B'))};
  std::string bytes[2];
  for (int v = 0; v < 2; ++v) {
    Require(SaveTo(*versions[v], reference / "version"), "reference save");
    bytes[v] = ReadFileBytes(reference / "version");
  }
  Require(SaveTo(*versions[0], target), "first save");
  const std::chrono::microseconds save_time =
      ForkedSaveTime(*versions[0], target, GetParam().temporaries);
  ASSERT_GT(save_time.count(), 0) << "could not time a save";

  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("random seed " + std::to_string(seed));
  std::mt19937 random(seed);
  // Up to half as long again, for a save slower than the quickest.
  std::uniform_int_distribution<long> delay(0, save_time.count() * 3 / 2);
  Tally tally;
  int current = 0;  // the version the target holds
  for (int kill = 0; kill < kKills; ++kill) {
    const int next = 1 - current;
    const pid_t pid =
        StartSave(*versions[next], target, GetParam().temporaries);
    ASSERT_GT(pid, 0) << "could not start the save";
    std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
    ::kill(pid, kSignals[kill % std::size(kSignals)]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 3)
        << "the system refused the seccomp filter";
    ASSERT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) != 0)
        << "a save that was not killed failed";

    const std::string now = ReadFileBytes(target);
    if (now == bytes[current]) {
      ++tally.old_kept;
    } else {
      ASSERT_TRUE(now == bytes[next])
          << "kill " << kill << " left a target of " << now.size()
          << " bytes that is neither version";
      ++tally.new_whole;
      current = next;
    }
    for (const std::string& name : dir.Entries()) {
      if (name == "out.txt") continue;
      long owner = 0;
      EXPECT_TRUE(IsTemporaryFileName(name, owner))
          << "kill " << kill << " left " << name;
      ++tally.leftovers;
    }
  }
  RecordProperty("old_kept", tally.old_kept);
  RecordProperty("new_whole", tally.new_whole);
  RecordProperty("leftovers_after_kills", tally.leftovers);
  std::printf("%d kills: %d before the replace, %d after; %d leftovers\n",
              kKills, tally.old_kept, tally.new_whole, tally.leftovers);
  // Else the kills all came too late to test anything.
  EXPECT_GT(tally.old_kept, 0);
  if (GetParam().temporaries == Temporaries::kNamed) {
    // Else no kill tested the removal of what one left.
    EXPECT_GT(tally.leftovers, 0);
  }

  Require(SaveTo(*versions[1 - current], target), "save after the kills");
  EXPECT_TRUE(ReadFileBytes(target) == bytes[1 - current]);
  if (KeepsUserAttributes(dir.path())) {
    // A kill between a temporary's creation and its mark leaves a file no
    // save can prove abandoned, so it stays; every marked one is gone.
    for (const std::string& name : dir.Entries()) {
      if (name == "out.txt") continue;
      EXPECT_FALSE(HasTemporaryMark(dir / name))
          << name << " is marked as a temporary and was left";
    }
  } else {
    // Saves mark their temporaries in a user attribute; without one here, no
    // save can prove a leftover abandoned, and all stay.
    std::printf("no user attributes here: %zu leftovers stay\n",
                dir.Entries().size() - 1);
  }
}

// What a save killed at one step leaves, and the next run must not keep.
enum class Leftover {
  kTemporary,      // a whole temporary beside the target
  kMarkOnTarget,   // the temporary's mark on the file now the target
  kEmptyUnmarked,  // an empty temporary that was not yet marked
};

struct StepCase {
  const char* label;
  std::vector<long> calls;  // the save is killed at the first of these
  Temporaries temporaries;
  bool another_users_file;  // the target is nobody's; root saves it
  Leftover left;
};

void PrintTo(const StepCase& c, std::ostream* out) { *out << c.label; }

class KilledAtAStep : public testing::TestWithParam<StepCase> {};

constexpr uid_t kNobody = 65534;

struct stat StateOf(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0)
    throw std::runtime_error("cannot stat " + path.string());
  return info;
}

// The next run over the target: textconv --in-place, which leaves a file
// already in the form asked for as it is.
textstream::ConversionReport ConvertInPlace(
    const std::filesystem::path& target) {
  textstream::ConversionSource from;
  from.path = PathArg(target);
  from.charset = textstream::kUtf8WithoutBom;
  textstream::ConversionTarget to;
  to.path = from.path;
  to.charset = textstream::kUtf8WithoutBom;
  textstream::ConversionOptions options;
  options.keep_identical_target = true;
  textstream::ConversionReport report;
  Require(textstream::Convert(from, to, options, report), "the next run");
  return report;
}

// The names beside the target.
std::vector<std::string> Beside(const TempDir& dir) {
  std::vector<std::string> names = dir.Entries();
  std::erase(names, "out.txt");
  return names;
}

TEST_P(KilledAtAStep, LeavesNothingTheNextRunKeeps) {
  const StepCase& step = GetParam();
  if (step.another_users_file && ::geteuid() != 0)
    GTEST_SKIP() << "another user's file needs root";
  TempDir dir;
  if (!KeepsUserAttributes(dir.path()))
    GTEST_SKIP() << "this file system keeps no user extended attributes";
  const std::filesystem::path target = dir / "out.txt";
  const std::string old_bytes = "old\n";
  const std::string new_bytes = "\xE6\x96\xB0\n";  // 新
  WriteFileBytes(target, old_bytes);
  if (step.another_users_file) {
    ASSERT_EQ(::chown(target.c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(::chmod(target.c_str(), 0644), 0);
  }

  const Report killed = RunInChild([&]() -> Report {
    if (step.temporaries == Temporaries::kNamed && !RefuseUnnamedFiles())
      return {"no seccomp"};
    if (!KillAtSystemCall(step.calls)) return {"no seccomp"};
    const textstream::Status saved =
        SaveText(textstream::kUtf8WithoutBom, u"新\n", target);
    return {"not killed: " + (saved.ok() ? "saved" : saved.message())};
  });
  if (killed == Report{"no seccomp"})
    GTEST_SKIP() << "the system refuses a seccomp filter";
  ASSERT_EQ(killed, Report{"child killed by signal " + std::to_string(SIGSYS)});

  // The kill fell where it was meant to.
  const std::vector<std::string> left = Beside(dir);
  switch (step.left) {
    case Leftover::kTemporary: {
      ASSERT_EQ(left.size(), 1u);
      const struct stat temporary = StateOf(dir / left[0]);
      EXPECT_EQ(temporary.st_uid, step.another_users_file ? kNobody : 0u);
      EXPECT_EQ(ReadFileBytes(dir / left[0]), new_bytes);
      EXPECT_EQ(ReadFileBytes(target), old_bytes);
      break;
    }
    case Leftover::kMarkOnTarget:
      ASSERT_EQ(left, std::vector<std::string>{});
      EXPECT_EQ(ReadFileBytes(target), new_bytes);
      EXPECT_TRUE(HasTemporaryMark(target));
      break;
    case Leftover::kEmptyUnmarked: {
      ASSERT_EQ(left.size(), 1u);
      EXPECT_EQ(StateOf(dir / left[0]).st_size, 0);
      EXPECT_FALSE(HasTemporaryMark(dir / left[0]));
      // Just made, it could be a live save's that has yet to mark it.
      ConvertInPlace(target);
      EXPECT_EQ(Beside(dir), left);
      // Made longer ago than any save takes to mark it.
      const timespec long_ago[2] = {{::time(nullptr) - 3600, 0},
                                    {::time(nullptr) - 3600, 0}};
      ASSERT_EQ(::utimensat(AT_FDCWD, (dir / left[0]).c_str(), long_ago, 0), 0);
      break;
    }
  }

  const textstream::ConversionReport next = ConvertInPlace(target);
  EXPECT_TRUE(next.target_unchanged);
  EXPECT_EQ(Beside(dir), std::vector<std::string>{});
  EXPECT_FALSE(HasTemporaryMark(target));
  const std::string now = ReadFileBytes(target);
  EXPECT_TRUE(now == old_bytes || now == new_bytes) << now;
  if (step.another_users_file) {
    EXPECT_EQ(StateOf(target).st_uid, kNobody);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Steps, KilledAtAStep,
    testing::Values(
        // Root's temporary, given to the file's owner before the rename.
        StepCase{"GivenAwayThenKilledAtTheRename",
                 {SYS_renameat, SYS_renameat2},
                 Temporaries::kUnnamed,
                 true,
                 Leftover::kTemporary},
        StepCase{"NamedGivenAwayThenKilledAtTheRename",
                 {SYS_renameat, SYS_renameat2},
                 Temporaries::kNamed,
                 true,
                 Leftover::kTemporary},
        StepCase{"KilledBeforeTheMarkIsTakenOff",
                 {SYS_fremovexattr},
                 Temporaries::kUnnamed,
                 false,
                 Leftover::kMarkOnTarget},
        StepCase{"NamedKilledBeforeItIsMarked",
                 {SYS_fsetxattr},
                 Temporaries::kNamed,
                 false,
                 Leftover::kEmptyUnmarked}),
    LabelParamName());

// nkf --overwrite's kept time is the new file's before it takes the old
// one's place: a save killed once its file is in place (before it takes
// its mark off) leaves the new bytes with the old time.
TEST(KilledOverwrite, LeavesTheNewBytesWithTheKeptTime) {
  TempDir dir;
  const std::filesystem::path target = dir / "out.txt";
  WriteFileBytes(target, "\x90\x56\n");  // 新 in Shift_JIS
  const timespec kept[2] = {{1'000'000'000, 123'456'789},
                            {1'000'000'000, 123'456'789}};
  ASSERT_EQ(::utimensat(AT_FDCWD, target.c_str(), kept, 0), 0);

  const Report killed = RunInChild([&]() -> Report {
    if (!KillAtSystemCall({SYS_fremovexattr})) return {"no seccomp"};
    textstream::ConversionSource from;
    from.path = PathArg(target);
    from.charset = textstream::kShiftJis;
    textstream::ConversionTarget to;
    to.path = from.path;
    to.charset = textstream::kUtf8WithoutBom;
    textstream::ConversionOptions options;
    options.keep_modification_time = true;
    textstream::ConversionReport report;
    const textstream::Status saved =
        textstream::Convert(from, to, options, report);
    return {"not killed: " + (saved.ok() ? "saved" : saved.message())};
  });
  if (killed == Report{"no seccomp"})
    GTEST_SKIP() << "the system refuses a seccomp filter";
  ASSERT_EQ(killed, Report{"child killed by signal " + std::to_string(SIGSYS)});
  EXPECT_EQ(ReadFileBytes(target), "\xE6\x96\xB0\n");
  const struct stat now = StateOf(target);
  EXPECT_EQ(now.st_mtim.tv_sec, kept[1].tv_sec);
  EXPECT_EQ(now.st_mtim.tv_nsec, kept[1].tv_nsec);
}

INSTANTIATE_TEST_SUITE_P(
    Temporaries, KilledSave,
    testing::Values(KillCase{"Unnamed", Temporaries::kUnnamed},
                    KillCase{"Named", Temporaries::kNamed}),
    [](const testing::TestParamInfo<KillCase>& info) {
      return std::string(info.param.label);
    });

}  // namespace
}  // namespace textstream_test
