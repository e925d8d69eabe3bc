// Faults a user can meet around one conversion, through the component: an
// output file made read-only, by its mode or by the file system's immutable
// attribute; an output folder the user may not write in; an input of several
// gigabytes. Each failure names the path and the system's reason, and leaves
// the earlier output as it was with no temporary file beside it.
//
// Tests run as root here, and root ignores file modes; the mode cases then
// run in a child process that has given up root for the "nobody" user.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "test_support.h"

namespace textstream_test {
namespace {

using textstream::StatusCode;

const std::string kEarlier = "the earlier output, which must survive\n";
constexpr uid_t kNobody = 65534;

// What a save saw, as plain strings so it can come back from a child.
struct Outcome {
  std::string code;
  std::string message;
  std::vector<std::string> folder;  // the entries after the save
  std::string target;               // the target's bytes after the save
};

Outcome SaveAndLook(const std::filesystem::path& target) {
  const textstream::Status status =
      SaveText(kShiftJis, u"新しい出力\n", target);
  return {std::to_string(static_cast<int>(status.code())), status.message(),
          FolderEntries(target.parent_path()), ReadFileBytes(target)};
}

// Runs `body` in a child process whose user is `uid`, or in this process
// when it is not root (the user's own rights already apply then).
Outcome RunAsUser(uid_t uid, const std::function<Outcome()>& body) {
  if (::geteuid() != 0) return body();
  const Report report = RunInChild([&]() -> Report {
    if (::setgid(uid) != 0 || ::setuid(uid) != 0) return {"setuid failed"};
    const Outcome outcome = body();
    Report fields{outcome.code, outcome.message, outcome.target};
    fields.insert(fields.end(), outcome.folder.begin(), outcome.folder.end());
    return fields;
  });
  if (report.size() < 3) return {report.empty() ? "" : report[0], "", {}, ""};
  return {report[0], report[1], Report(report.begin() + 3, report.end()),
          report[2]};
}

// The test's folder and its output file handed over to `uid`, when root.
void HandOver(const TempDir& dir, const std::filesystem::path& file,
              uid_t uid) {
  if (::geteuid() != 0) return;
  ASSERT_EQ(::chown(dir.path().c_str(), uid, uid), 0);
  ASSERT_EQ(::chown(file.c_str(), uid, uid), 0);
}

void ExpectRefused(const Outcome& outcome, const std::filesystem::path& target,
                   const std::string& reason) {
  EXPECT_EQ(outcome.code,
            std::to_string(static_cast<int>(StatusCode::kFileSystem)))
      << outcome.message;
  EXPECT_NE(outcome.message.find(target.string()), std::string::npos)
      << outcome.message;
  EXPECT_NE(outcome.message.find(reason), std::string::npos) << outcome.message;
  EXPECT_EQ(outcome.target, kEarlier);
  EXPECT_EQ(outcome.folder, std::vector<std::string>{"out.txt"});
}

TEST(OutputFaults, ReadOnlyFileIsNotReplaced) {
  TempDir dir;
  const std::filesystem::path target = dir / "out.txt";
  WriteFileBytes(target, kEarlier);
  HandOver(dir, target, kNobody);
  ASSERT_EQ(::chmod(target.c_str(), 0444), 0);
  ExpectRefused(RunAsUser(kNobody, [&] { return SaveAndLook(target); }), target,
                "Permission denied");
}

TEST(OutputFaults, FolderWithoutWriteRightIsRefusedCleanly) {
  TempDir dir;
  const std::filesystem::path target = dir / "out.txt";
  WriteFileBytes(target, kEarlier);
  HandOver(dir, target, kNobody);
  ASSERT_EQ(::chmod(dir.path().c_str(), 0555), 0);
  const Outcome outcome =
      RunAsUser(kNobody, [&] { return SaveAndLook(target); });
  ::chmod(dir.path().c_str(), 0755);
  ExpectRefused(outcome, target, "Permission denied");
}

TEST(OutputFaults, ReplacedFileKeepsItsPermissions) {
  TempDir dir;
  const std::filesystem::path target = dir / "out.txt";
  WriteFileBytes(target, kEarlier);
  ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
  ASSERT_TRUE(SaveText(kShiftJis, u"新しい出力\n", target).ok());
  struct stat info {};
  ASSERT_EQ(::stat(target.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  EXPECT_NE(ReadFileBytes(target), kEarlier);
}

// The immutable attribute stops root too (chattr +i).
class ImmutableFile {
 public:
  explicit ImmutableFile(const std::filesystem::path& path)
      : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    if (fd_ >= 0 && ::ioctl(fd_, FS_IOC_GETFLAGS, &flags_) == 0) {
      int set = flags_ | FS_IMMUTABLE_FL;
      made_ = ::ioctl(fd_, FS_IOC_SETFLAGS, &set) == 0;
    }
    if (!made_) reason_ = std::strerror(errno);
  }
  ~ImmutableFile() {
    if (made_) ::ioctl(fd_, FS_IOC_SETFLAGS, &flags_);
    if (fd_ >= 0) ::close(fd_);
  }
  ImmutableFile(const ImmutableFile&) = delete;
  ImmutableFile& operator=(const ImmutableFile&) = delete;

  bool made() const { return made_; }
  const std::string& reason() const { return reason_; }

 private:
  int fd_;
  int flags_ = 0;
  bool made_ = false;
  std::string reason_;
};

TEST(OutputFaults, ImmutableFileIsNotReplacedEvenByRoot) {
  TempDir dir;
  const std::filesystem::path target = dir / "out.txt";
  WriteFileBytes(target, kEarlier);
  const ImmutableFile immutable(target);
  if (!immutable.made()) {
    GTEST_SKIP() << "cannot set the immutable attribute on " << target
                 << " (needs CAP_LINUX_IMMUTABLE and a file system that has "
                    "it): "
                 << immutable.reason();
  }
  ExpectRefused(SaveAndLook(target), target, "Operation not permitted");
}

// A sparse file of NUL characters (ASCII in every charset but UTF-16) with
// marks at its start, across the 4 GiB line and at its end: past any 32-bit
// size or offset.
constexpr std::uint64_t kHugeSize = std::uint64_t{9} << 29;  // 4.5 GiB
struct Mark {
  std::uint64_t offset;
  std::string text;
};
const Mark kMarks[] = {
    {0, "start of a huge file\n"},
    {(std::uint64_t{1} << 32) - 8, "across the 4 GiB line\n"},
    {kHugeSize - 12, "end of file\n"},
};

std::uint64_t FreeDiskBytes(const std::filesystem::path& folder) {
  struct statvfs info {};
  if (::statvfs(folder.c_str(), &info) != 0) return 0;
  return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
}

std::uint64_t AvailableMemoryBytes() {
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  std::uint64_t kib = 0;
  while (meminfo >> key >> kib) {
    if (key == "MemAvailable:") return kib << 10;
    meminfo.ignore(256, '\n');
  }
  return 0;
}

std::string BytesAt(const std::filesystem::path& file, std::uint64_t offset,
                    std::size_t size) {
  std::ifstream in(file, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(offset));
  std::string bytes(size, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(size));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;

TEST(InputFaults, SlowHugeInputLoadsAndSavesWhole) {
  const char* slow = std::getenv("TEXTSTREAM_SLOW_TESTS");
  if (slow == nullptr || std::string(slow) != "1") {
    GTEST_SKIP() << "a 4.5 GiB conversion; run with TEXTSTREAM_SLOW_TESTS=1";
  }
  TempDir dir;
  // The text takes two bytes a character; the output is as big as the input.
  const std::uint64_t memory = AvailableMemoryBytes();
  const std::uint64_t disk = FreeDiskBytes(dir.path());
  if (memory < 2 * kHugeSize + 2 * kGiB) {
    GTEST_SKIP() << "needs " << (2 * kHugeSize + 2 * kGiB) / kGiB
                 << " GiB of available memory, has " << memory / kGiB;
  }
  if (disk < kHugeSize + 2 * kGiB) {
    GTEST_SKIP() << "needs " << (kHugeSize + 2 * kGiB) / kGiB << " GiB free in "
                 << dir.path() << ", has " << disk / kGiB;
  }
  const std::filesystem::path input = dir / "UTF-8.txt";
  {
    std::ofstream out(input, std::ios::binary);
    for (const Mark& mark : kMarks) {
      out.seekp(static_cast<std::streamoff>(mark.offset));
      out << mark.text;
    }
    ASSERT_TRUE(out.flush());
  }
  ASSERT_EQ(std::filesystem::file_size(input), kHugeSize);

  textstream::StreamPtr stream = OpenStream(textstream::kUtf8);
  const textstream::Status loaded = stream->LoadFromFile(PathArg(input));
  ASSERT_TRUE(loaded.ok()) << loaded.message();
  std::int64_t size = 0;
  Require(stream->GetSize(size), "GetSize");
  EXPECT_EQ(static_cast<std::uint64_t>(size), kHugeSize);
  std::filesystem::remove(input);  // room for the output

  Require(stream->Position(0), "Position");
  Require(stream->Charset(textstream::kShiftJis), "Charset");
  const std::filesystem::path output = dir / "UTF-8_to_S-JIS.txt";
  const textstream::Status saved =
      stream->SaveToFile(PathArg(output), textstream::adSaveCreateOverWrite);
  ASSERT_TRUE(saved.ok()) << saved.message();
  EXPECT_EQ(std::filesystem::file_size(output), kHugeSize);
  for (const Mark& mark : kMarks) {
    EXPECT_EQ(BytesAt(output, mark.offset, mark.text.size()), mark.text)
        << "at byte " << mark.offset;
  }
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"UTF-8_to_S-JIS.txt"});
}

}  // namespace
}  // namespace textstream_test
