// What a save keeps of the file it replaces: its owner, group and mode where
// the saving process may set them, and its extended attributes (user ones
// and access control lists) as cp --preserve=xattr keeps them; names up to the
// system's limit of 255 bytes, whatever the temporary file is called; and what
// happens to other hard links (they keep the old text: the replace is atomic,
// never a rewrite in place). And a failed save with a named temporary leaves
// nothing.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "test_support.h"

namespace textstream_test {
namespace {

// The calls that take these ids accept plain numbers, so no such accounts need exist. Owner and
// writer differ so that an ownership string tells whose file a save left behind. The expected
// strings in the tests, such as "1001:2000 0640", spell these values out and must change with
// them.
constexpr uid_t kOwner = 1001;
constexpr uid_t kWriter = 1002;
constexpr gid_t kSharedGroup = 2000;
const std::string kEarlier = "the earlier file\n";

// Each call uses a fresh stream. Setup goes through Require, while the status of SaveToFile goes
// back to the caller, since some tests expect it to fail. Text must fit Shift_JIS for the save to
// succeed; the default does.
textstream::Status Save(const std::filesystem::path& path,
                        std::u16string_view text = u"新しい中身\n") {
  textstream::StreamPtr stream = OpenStream(textstream::kShiftJis);
  Require(stream->WriteText(text), "WriteText");
  return stream->SaveToFile(PathArg(path), textstream::adSaveCreateOverWrite);
}

// The return type needs the word struct because the function stat hides the type of the same name.
// The call follows symbolic links.
struct stat StatOf(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0)
    throw std::runtime_error("cannot stat " + path.string());
  return info;
}

// The mask 07777 drops the file type but keeps the set-id and sticky bits, and %04o pads to four
// digits: 0640 shows as "0640", 02775 as "2775".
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
  // The owner is set before the mode because Linux clears set-id bits when an executable file
  // changes hands: with the order turned round, 02775 would arrive as 0775. The folder needs group
  // write too, since replacing a file means making and renaming entries in it.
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
  // Without this check a save that did nothing would pass, because the untouched file already has
  // the expected owner and mode.
  EXPECT_NE(ReadFileBytes(file), kEarlier);
}

TEST(ReplacedFile, SetIdBitsStayOnlyWithTheOwner) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving files to others needs root";
  TempDir dir;
  const std::filesystem::path file = SharedFile(dir, 02775);
  ASSERT_TRUE(Save(file).ok());
  EXPECT_EQ(Ownership(StatOf(file)), "1001:2000 2775");

  // The first save left the file with user 1001, so the writer below, user 1002, is not its owner.
  // This mode swaps the set-group-id bit for the set-user-id bit.
  ASSERT_EQ(::chmod(file.c_str(), 04775), 0);
  const Report report = RunInChild([&]() -> Report {
    const gid_t groups[] = {kSharedGroup};
    // The user id goes last: once it is given up, the process may no longer change its groups. The
    // primary group becomes 1002, so the writer belongs to group 2000 through the supplementary
    // list alone.
    if (::setgroups(1, groups) != 0 || ::setgid(kWriter) != 0 ||
        ::setuid(kWriter) != 0)
      return {"cannot become the writer"};
    // Values in braces are evaluated left to right, so the ownership is read after the save has
    // finished.
    return {Save(file).message(), Ownership(StatOf(file))};
  });
  ASSERT_EQ(report.size(), 2u) << report[0];
  // The file now belongs to the writer, so 04775 must come back as 0775: a set-user-id bit kept
  // here would make the program run as user 1002 instead of 1001.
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
  // The folder holds the target alone, so no temporary file was left beside it.
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"shared.txt"});
}

TEST(ReplacedFile, OtherHardLinksKeepTheOldTextWhole) {
  TempDir dir;
  const std::filesystem::path file = dir / "out.txt";
  WriteFileBytes(file, kEarlier);
  std::filesystem::create_hard_link(file, dir / "other.txt");
  ASSERT_TRUE(Save(file).ok());
  // The default text in Shift_JIS: five characters of two bytes each, then the newline.
  EXPECT_EQ(ReadFileBytes(file), "\x90\x56\x82\xb5\x82\xa2\x92\x86\x90\x67\n");
  EXPECT_EQ(ReadFileBytes(dir / "other.txt"), kEarlier);
  // The old file started with two names. A count of one shows that out.txt now names a different
  // file; a rewrite in place would have left two.
  EXPECT_EQ(StatOf(dir / "other.txt").st_nlink, 1u);
}

enum class Temporaries { kUnnamed, kNamed };

void PrintTo(Temporaries temporaries, std::ostream* out) {
  *out << (temporaries == Temporaries::kNamed ? "named" : "unnamed");
}

// The length counts the bytes of the whole name, ".txt" included. The label becomes part of the
// test's name, so it must be unique and hold only letters, digits or underscores.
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
  // A seccomp filter cannot be taken off again, so it is put on in a child; otherwise it would
  // bind the tests that follow.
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
  // For 255 bytes the stem has 251: 83 three-byte characters make 249, two "x" fill it up, and the
  // suffix adds 4.
  name += ".txt";
  ASSERT_EQ(name.size(), GetParam().length);
  const std::filesystem::path target = dir.path() / name;

  // The first round finds no target and creates it; the second replaces what the first one left.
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
  // The length is fixed at 256 here; the parameter chooses the kind of temporary only.
  const std::filesystem::path target = dir / std::string(256, 'n');
  const Report report = SaveInChild(target, GetParam().temporaries);
  if (report == Report{"no seccomp"})
    GTEST_SKIP() << "the system refuses a seccomp filter";
  ASSERT_EQ(report.size(), 1u);
  EXPECT_NE(report[0].find("File name too long"), std::string::npos)
      << report[0];
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{});
}

// A name of 255 bytes leaves no room for a suffix, so a temporary named after its target plus a
// few characters could not be created.
INSTANTIATE_TEST_SUITE_P(
    Names, LongName,
    testing::Values(NameCase{"UnnamedTemporary", 255, Temporaries::kUnnamed},
                    NameCase{"NamedTemporary", 255, Temporaries::kNamed}),
    [](const testing::TestParamInfo<NameCase>& info) {
      return std::string(info.param.label);
    });

using Attributes = std::map<std::string, std::string>;

// Gathers every attribute the system lists, not only user ones, so comparing two maps also covers
// the access list. The file itself is read, not what a symbolic link points to. A list or value
// over 4096 bytes makes the call fail and this throw.
Attributes AttributesOf(const std::filesystem::path& file) {
  std::string names(4096, '\0');
  const ssize_t listed = ::llistxattr(file.c_str(), names.data(), names.size());
  if (listed < 0) throw std::runtime_error("cannot list " + file.string());
  Attributes attributes;
  // The list is names laid end to end, each closed by a zero byte that counts towards the total.
  // For "user.a" and "user.bc" that is 15 bytes, and the offset goes 0, 7, 15.
  for (std::size_t at = 0; at < static_cast<std::size_t>(listed);) {
    const std::string name(names.c_str() + at);
    at += name.size() + 1;
    std::string value(4096, '\0');
    const ssize_t got =
        ::lgetxattr(file.c_str(), name.c_str(), value.data(), value.size());
    if (got < 0) throw std::runtime_error("cannot read " + name);
    // Cuts the buffer to the bytes received, as values carry no closing zero. An empty value stays
    // in the map as an empty string, distinct from a missing attribute.
    value.resize(static_cast<std::size_t>(got));
    attributes[name] = value;
  }
  return attributes;
}

// Flag 0 creates the attribute or replaces it. False usually means the file system does not
// support it, which callers turn into a skip.
bool SetAttribute(const std::filesystem::path& file, const std::string& name,
                  const std::string& value) {
  return ::setxattr(file.c_str(), name.c_str(), value.data(), value.size(),
                    0) == 0;
}

class ReplacedAttributes : public testing::TestWithParam<Temporaries> {};

TEST_P(ReplacedAttributes, UserAttributesAndTheAccessListAreKept) {
  if (::geteuid() != 0) GTEST_SKIP() << "a second user needs root";
  TempDir dir;
  const std::filesystem::path file = dir / "out.txt";
  WriteFileBytes(file, kEarlier);
  if (!SetAttribute(file, "user.comment", "私のメモ") ||
      !SetAttribute(file, "user.empty", "") ||
      !SetAttribute(file, "system.posix_acl_access",
                    AccessListWithNobody({6, 4, 4, 4, 0}))) {
    GTEST_SKIP() << "this file system keeps no user attributes or access "
                    "lists";
  }
  // The folder nobody may pass through; the file is theirs to read by the
  // list alone.
  ASSERT_EQ(::chmod(dir.path().c_str(), 0711), 0);
  const Attributes before = AttributesOf(file);
  ASSERT_EQ(SaveInChild(file, GetParam()), Report{"saved"});
  EXPECT_NE(ReadFileBytes(file), kEarlier);
  EXPECT_EQ(AttributesOf(file), before);
  // With an access list, the group digit of the mode shows the list's mask, so the mode is checked
  // along with the list.
  EXPECT_EQ(StatOf(file).st_mode & 07777, 0640u);
  // Equal attribute bytes are not the whole proof: here the system itself must apply the list. The
  // mode gives others nothing, so a successful open has to come from the list.
  const Report read = RunInChild([&]() -> Report {
    if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 ||
        ::setuid(65534) != 0)
      return {"cannot become nobody"};
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {"refused"};
    ::close(fd);
    return {"read"};
  });
  EXPECT_EQ(read, Report{"read"});
}

// A user who may not give files away still keeps their own attributes.
TEST_P(ReplacedAttributes, AUserKeepsTheAttributesOfTheirOwnFile) {
  TempDir dir;
  const std::filesystem::path file = dir / "out.txt";
  WriteFileBytes(file, kEarlier);
  if (!SetAttribute(file, "user.comment", "kept"))
    GTEST_SKIP() << "this file system keeps no user attributes";
  // Root hands over the folder as well as the file, because the child must be able to create and
  // rename entries there. Without root, the process already owns both.
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(dir.path().c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
  }
  const Report report = RunInChild([&]() -> Report {
    if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 ||
                             ::setgid(65534) != 0 || ::setuid(65534) != 0))
      return {"cannot become nobody"};
    if (GetParam() == Temporaries::kNamed && !RefuseUnnamedFiles())
      return {"no seccomp"};
    const textstream::Status saved = Save(file);
    return {saved.ok() ? "saved" : saved.message()};
  });
  ASSERT_EQ(report, Report{"saved"});
  EXPECT_EQ(AttributesOf(file), (Attributes{{"user.comment", "kept"}}));
}

INSTANTIATE_TEST_SUITE_P(Temporaries, ReplacedAttributes,
                         testing::Values(Temporaries::kUnnamed,
                                         Temporaries::kNamed),
                         [](const testing::TestParamInfo<Temporaries>& info) {
                           return std::string(info.param == Temporaries::kNamed
                                                  ? "Named"
                                                  : "Unnamed");
                         });

// An unnamed temporary vanishes when its descriptor closes, but a named one has to be removed, so
// the failure is provoked with unnamed files refused. The message must name the character that
// could not be encoded, and the earlier file must remain byte for byte.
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
