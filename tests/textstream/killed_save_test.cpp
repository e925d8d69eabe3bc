// Saves killed at random moments, by SIGKILL, SIGTERM and SIGINT, as a user
// or the system may end the program while it writes: the target is always
// the old file or the new one whole, and nothing is left beside it once a
// later save of the folder has run. Where the file system has files without
// a name a killed save leaves nothing at all; where it has not (the child
// refuses O_TMPFILE as NFS does), a killed save's temporary file is removed
// by the next save, on a file system that keeps user extended attributes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"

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

INSTANTIATE_TEST_SUITE_P(
    Temporaries, KilledSave,
    testing::Values(KillCase{"Unnamed", Temporaries::kUnnamed},
                    KillCase{"Named", Temporaries::kNamed}),
    [](const testing::TestParamInfo<KillCase>& info) {
      return std::string(info.param.label);
    });

}  // namespace
}  // namespace textstream_test
