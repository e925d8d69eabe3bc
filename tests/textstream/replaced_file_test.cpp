// What a save keeps of the file it replaces: its owner, group and mode where
// the saving process may set them; names up to the system's limit of 255
// bytes, whatever the temporary file is called; and what happens to other
// hard links (they keep the old text: the replace is atomic, never a rewrite
// in place). And a failed save with a named temporary leaves nothing.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "test_support.h"

namespace textstream_test {
namespace {

constexpr uid_t kOwner = 1001;
constexpr uid_t kWriter = 1002;
constexpr gid_t kSharedGroup = 2000;
const std::string kEarlier = "the earlier file\n";

textstream::Status Save(const std::filesystem::path& path,
                        std::u16string_view text = u"新しい中身\n") {
  textstream::StreamPtr stream = OpenStream(textstream::kShiftJis);
  Require(stream->WriteText(text), "WriteText");
  return stream->SaveToFile(PathArg(path), textstream::adSaveCreateOverWrite);
}

struct stat StatOf(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0)
    throw std::runtime_error("cannot stat " + path.string());
  return info;
}

std::string Ownership(const struct stat& info) {
  char shown[64];
  std::snprintf(shown, sizeof shown, "%u:%u %04o",
                static_cast<unsigned>(info.st_uid),
                static_cast<unsigned>(info.st_gid),
                static_cast<unsigned>(info.st_mode & 07777));
  return shown;
}

// A file of `owner`:`group` with `mode`, in a folder the group may write.
std::filesystem::path SharedFile(const TempDir& dir, mode_t mode) {
  const std::filesystem::path file = dir / "shared.txt";
  WriteFileBytes(file, kEarlier);
  if (::chown(dir.path().c_str(), kOwner, kSharedGroup) != 0 ||
      ::chmod(dir.path().c_str(), 0775) != 0 ||
      ::chown(file.c_str(), kOwner, kSharedGroup) != 0 ||
      ::chmod(file.c_str(), mode) != 0) {
    throw std::runtime_error("cannot hand the file over");
  }
  return file;
}

TEST(ReplacedFile, RootKeepsTheOwnerGroupAndModeOfAUsersFile) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving files to others needs root";
  TempDir dir;
  const std::filesystem::path file = SharedFile(dir, 0640);
  ASSERT_TRUE(Save(file).ok());
  EXPECT_EQ(Ownership(StatOf(file)), "1001:2000 0640");
  EXPECT_NE(ReadFileBytes(file), kEarlier);
}

TEST(ReplacedFile, SetIdBitsStayOnlyWithTheOwner) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving files to others needs root";
  TempDir dir;
  const std::filesystem::path file = SharedFile(dir, 02775);
  ASSERT_TRUE(Save(file).ok());
  EXPECT_EQ(Ownership(StatOf(file)), "1001:2000 2775");

  ASSERT_EQ(::chmod(file.c_str(), 04775), 0);
  const Report report = RunInChild([&]() -> Report {
    const gid_t groups[] = {kSharedGroup};
    if (::setgroups(1, groups) != 0 || ::setgid(kWriter) != 0 ||
        ::setuid(kWriter) != 0)
      return {"cannot become the writer"};
    return {Save(file).message(), Ownership(StatOf(file))};
  });
  ASSERT_EQ(report.size(), 2u) << report[0];
  EXPECT_EQ(report[1], "1002:2000 0775") << report[0];
}

// Another member of the file's group may not give the new file to its
// owner: it keeps the group and the mode, so the group may still write it,
// and becomes the writer's.
TEST(ReplacedFile, AGroupMemberKeepsTheGroupAndMode) {
  if (::geteuid() != 0) GTEST_SKIP() << "becoming another user needs root";
  TempDir dir;
  const std::filesystem::path file = SharedFile(dir, 0664);
  const Report report = RunInChild([&]() -> Report {
    const gid_t groups[] = {kSharedGroup};
    if (::setgroups(1, groups) != 0 || ::setgid(kWriter) != 0 ||
        ::setuid(kWriter) != 0)
      return {"cannot become the writer"};
    const textstream::Status saved = Save(file);
    return {saved.ok() ? "saved" : saved.message(), Ownership(StatOf(file))};
  });
  ASSERT_EQ(report.size(), 2u) << report[0];
  EXPECT_EQ(report[0], "saved");
  EXPECT_EQ(report[1], "1002:2000 0664");
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"shared.txt"});
}

TEST(ReplacedFile, OtherHardLinksKeepTheOldTextWhole) {
  TempDir dir;
  const std::filesystem::path file = dir / "out.txt";
  WriteFileBytes(file, kEarlier);
  std::filesystem::create_hard_link(file, dir / "other.txt");
  ASSERT_TRUE(Save(file).ok());
  EXPECT_EQ(ReadFileBytes(file), "\x90\x56\x82\xb5\x82\xa2\x92\x86\x90\x67\n");
  EXPECT_EQ(ReadFileBytes(dir / "other.txt"), kEarlier);
  EXPECT_EQ(StatOf(dir / "other.txt").st_nlink, 1u);
}

enum class Temporaries { kUnnamed, kNamed };

struct NameCase {
  const char* label;
  std::size_t length;
  Temporaries temporaries;
};

void PrintTo(const NameCase& c, std::ostream* out) { *out << c.label; }

// The save runs in a child, which for named temporaries first makes the
// file system refuse unnamed ones.
Report SaveInChild(const std::filesystem::path& target,
                   Temporaries temporaries) {
  return RunInChild([&]() -> Report {
    if (temporaries == Temporaries::kNamed && !RefuseUnnamedFiles())
      return {"no seccomp"};
    const textstream::Status saved = Save(target);
    return {saved.ok() ? "saved" : saved.message()};
  });
}

class LongName : public testing::TestWithParam<NameCase> {};

TEST_P(LongName, IsCreatedAndReplacedUpToTheSystemsLimit) {
  TempDir dir;
  // Three-byte characters and ASCII, so the length is exact in bytes.
  std::string name;
  while (name.size() + 3 <= GetParam().length - 4) name += "名";
  while (name.size() < GetParam().length - 4) name += 'x';
  name += ".txt";
  ASSERT_EQ(name.size(), GetParam().length);
  const std::filesystem::path target = dir.path() / name;

  for (const char* round : {"created", "replaced"}) {
    const Report report = SaveInChild(target, GetParam().temporaries);
    if (report == Report{"no seccomp"})
      GTEST_SKIP() << "the system refuses a seccomp filter";
    ASSERT_EQ(report, Report{"saved"}) << round;
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{name}) << round;
  }
}

TEST_P(LongName, OneByteOverTheLimitIsTheSystemsError) {
  TempDir dir;
  const std::filesystem::path target = dir / std::string(256, 'n');
  const Report report = SaveInChild(target, GetParam().temporaries);
  if (report == Report{"no seccomp"})
    GTEST_SKIP() << "the system refuses a seccomp filter";
  ASSERT_EQ(report.size(), 1u);
  EXPECT_NE(report[0].find("File name too long"), std::string::npos)
      << report[0];
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Names, LongName,
    testing::Values(NameCase{"UnnamedTemporary", 255, Temporaries::kUnnamed},
                    NameCase{"NamedTemporary", 255, Temporaries::kNamed}),
    [](const testing::TestParamInfo<NameCase>& info) {
      return std::string(info.param.label);
    });

TEST(LeftoverTemporaries, AFailedSaveWithANamedTemporaryLeavesNothing) {
  TempDir dir;
  WriteFileBytes(dir / "out.txt", kEarlier);
  const Report report = RunInChild([&]() -> Report {
    if (!RefuseUnnamedFiles()) return {"no seccomp"};
    // U+00E9 has no code in Shift_JIS.
    return {Save(dir / "out.txt", u"caf\u00e9").message()};
  });
  if (report == Report{"no seccomp"})
    GTEST_SKIP() << "the system refuses a seccomp filter";
  ASSERT_EQ(report.size(), 1u);
  EXPECT_NE(report[0].find("U+00E9"), std::string::npos) << report[0];
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"out.txt"});
  EXPECT_EQ(ReadFileBytes(dir / "out.txt"), kEarlier);
}

}  // namespace
}  // namespace textstream_test
