// Saving when the file system fails: the folder is missing, the target is a
// folder, the file-size limit is reached, the disk is full. Each is an error
// naming the path and the reason, leaves no partial or temporary file, and
// leaves an earlier file of that name as it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"
#include "textstream/conversion.h"
#include "textstream/native_path.h"

namespace textstream_test {
namespace {

using textstream::StatusCode;

const std::string kEarlier = "the earlier file, which must survive\n";

// Several encoding chunks of text, so that some bytes are written before the
// file system refuses more.
std::u16string LargeText(std::size_t units = 600000) {
  std::u16string text;
  while (text.size() < units) text += u"日本語のテキスト、ASCII too.\r\n";
  return text;
}

void ExpectFailureNaming(const textstream::Status& status,
                         const std::filesystem::path& path,
                         const std::string& reason) {
  EXPECT_EQ(status.code(), StatusCode::kFileSystem);
  EXPECT_NE(status.message().find(path.string()), std::string::npos)
      << status.message();
  EXPECT_NE(status.message().find(reason), std::string::npos)
      << status.message();
}

TEST(SaveFailure, MissingFolderCreatesNothing) {
  TempDir dir;
  const std::filesystem::path target = dir / "missing" / "out.txt";
  ExpectFailureNaming(SaveText(kUtf8, u"text", target), target,
                      "No such file or directory");
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{});
}

TEST(SaveFailure, TargetThatIsAFolderIsLeftAlone) {
  TempDir dir;
  std::filesystem::create_directory(dir / "out.txt");
  WriteFileBytes(dir / "out.txt" / "inside.txt", kEarlier);
  ExpectFailureNaming(SaveText(kUtf8, u"text", dir / "out.txt"),
                      dir / "out.txt", "Is a directory");
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"out.txt"});
  EXPECT_EQ(ReadFileBytes(dir / "out.txt" / "inside.txt"), kEarlier);
}

struct SizeLimitCase {
  rlim_t limit;
  std::u16string_view charset;
  std::size_t units = 600000;
};

void PrintTo(const SizeLimitCase& c, std::ostream* out) {
  *out << Utf8(c.charset) << ", " << c.units << " units, limit " << c.limit;
}

// "ShiftJisUnder1000Bytes".
std::string CaseName(const testing::TestParamInfo<SizeLimitCase>& info) {
  return NameInTests(info.param.charset) + "Under" +
         std::to_string(info.param.limit) + "Bytes";
}

class SaveAtFileSizeLimit : public testing::TestWithParam<SizeLimitCase> {};

TEST_P(SaveAtFileSizeLimit, FailsLeavingTheEarlierFileThenSucceedsOnceLifted) {
  TempDir dir;
  const std::filesystem::path target = dir / "out.txt";
  WriteFileBytes(target, kEarlier);
  const SizeLimitCase param = GetParam();
  const std::u16string text = LargeText(param.units);

  const Report report = RunInChild([&]() -> Report {
    // Past the limit a write fails with EFBIG instead of killing the process.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{param.limit, RLIM_INFINITY};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return {"setrlimit failed"};
    const textstream::Status failed = SaveText(param.charset, text, target);
    Report fields{std::to_string(static_cast<int>(failed.code())),
                  failed.message()};
    for (const std::string& name : dir.Entries()) fields.push_back(name);
    fields.push_back(ReadFileBytes(target));

    limit.rlim_cur = RLIM_INFINITY;
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const textstream::Status retried = SaveText(param.charset, text, target);
    fields.push_back(retried.ok() ? "retry saved" : retried.message());
    return fields;
  });

  ASSERT_EQ(report.size(), 5u) << (report.empty() ? "" : report[0]);
  EXPECT_EQ(report[0],
            std::to_string(static_cast<int>(StatusCode::kFileSystem)));
  EXPECT_NE(report[1].find(target.string()), std::string::npos) << report[1];
  EXPECT_NE(report[1].find("File too large"), std::string::npos) << report[1];
  EXPECT_EQ(report[2], "out.txt");  // and nothing else in the folder
  EXPECT_EQ(report[3], kEarlier);
  EXPECT_EQ(report[4], "retry saved");
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"out.txt"});
  EXPECT_GT(ReadFileBytes(target).size(), text.size());
}

INSTANTIATE_TEST_SUITE_P(
    Limits, SaveAtFileSizeLimit,
    testing::Values(SizeLimitCase{0, textstream::kUtf8},  // no byte fits
                    SizeLimitCase{1000, textstream::kShiftJis},
                    SizeLimitCase{200000, textstream::kUtf16Le},
                    SizeLimitCase{500000, textstream::kIso2022Jp},
                    // Over one save block: written from the text itself.
                    SizeLimitCase{10 << 20, textstream::kUtf16Le, 9 << 20}),
    CaseName);

void WriteProcFile(const char* path, const std::string& text) {
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return;
  if (::write(fd, text.data(), text.size()) < 0) {
    // The mount that follows fails and says so.
  }
  ::close(fd);
}

// Mounts made after this are seen by this process only. Without root, a user
// namespace that maps only the caller's ids gives the right to mount.
bool EnterPrivateMountNamespace() {
  const uid_t uid = ::geteuid();
  const gid_t gid = ::getegid();
  if (uid == 0) {
    if (::unshare(CLONE_NEWNS) != 0) return false;
  } else {
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    WriteProcFile("/proc/self/setgroups", "deny");
    WriteProcFile("/proc/self/uid_map",
                  std::to_string(uid) + " " + std::to_string(uid) + " 1");
    WriteProcFile("/proc/self/gid_map",
                  std::to_string(gid) + " " + std::to_string(gid) + " 1");
  }
  return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// A big save is flushed to the disk on the way; a flush that fails fails
// the save, though the last flush, coming after it, succeeds.
TEST(SaveFailure, FailedFlushOnTheWayFailsTheSave) {
  TempDir dir;
  const std::filesystem::path target = dir / "out.txt";
  WriteFileBytes(target, kEarlier);
  const std::u16string text = LargeText(12'000'000);  // over 16 MiB of UTF-8
  const Report report = RunInChild([&]() -> Report {
    if (!FailFlushesOfData()) return {"no filter"};
    const textstream::Status status = SaveText(kUtf8, text, target);
    return {std::to_string(static_cast<int>(status.code())), status.message()};
  });
  ASSERT_EQ(report.size(), 2u) << (report.empty() ? "" : report[0]);
  EXPECT_EQ(report[0],
            std::to_string(static_cast<int>(StatusCode::kFileSystem)))
      << report[1];
  EXPECT_NE(report[1].find(target.string()), std::string::npos) << report[1];
  EXPECT_NE(report[1].find("Input/output error"), std::string::npos)
      << report[1];
  EXPECT_EQ(ReadFileBytes(target), kEarlier);
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"out.txt"});
}

// A file that texts are joined in is flushed on the way as it grows, however
// its bytes reach it (here the caller writes them to its descriptor itself);
// a flush that fails fails its commit, though the last flush succeeds.
TEST(SaveFailure, FailedFlushOfAJoinedFileFailsItsCommit) {
  TempDir dir;
  const std::filesystem::path target = dir / "out.txt";
  WriteFileBytes(target, kEarlier);
  const Report report = RunInChild([&]() -> Report {
    if (!FailFlushesOfData()) return {"no filter"};
    textstream::JoinedTarget joined;
    textstream::Status status =
        joined.Begin(textstream::PathFromNative(target.string()), kUtf8,
                     textstream::ByteOrderMark::kAsCharsetSaves);
    if (!status.ok()) return {"begin", status.message()};
    const std::string bytes(std::size_t{8} << 20, 'x');
    for (std::size_t put = 0; put < bytes.size();) {
      const ssize_t wrote =
          ::write(joined.descriptor(), bytes.data() + put, bytes.size() - put);
      if (wrote <= 0) return {"write"};
      put += static_cast<std::size_t>(wrote);
    }
    // Time enough for the looks at its size, every few milliseconds, to
    // find it grown, even on a machine under load.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    status = joined.Commit();
    return {std::to_string(static_cast<int>(status.code())), status.message()};
  });
  ASSERT_EQ(report.size(), 2u) << (report.empty() ? "" : report[0]);
  EXPECT_EQ(report[0],
            std::to_string(static_cast<int>(StatusCode::kFileSystem)))
      << report[1];
  EXPECT_NE(report[1].find("Input/output error"), std::string::npos)
      << report[1];
  EXPECT_EQ(ReadFileBytes(target), kEarlier);
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"out.txt"});
}

// A real full disk: a small file system mounted, in the child only, over a
// folder. Needs the right to make a mount namespace; skipped without it.
TEST(SaveFailure, FullDiskLeavesTheEarlierFileAndNoTemporary) {
  TempDir dir;
  const std::filesystem::path disk = dir / "disk";
  std::filesystem::create_directory(disk);
  const std::filesystem::path target = disk / "out.txt";
  const std::u16string text = LargeText();

  const Report report = RunInChild([&]() -> Report {
    if (!EnterPrivateMountNamespace() ||
        ::mount("textstream-test", disk.c_str(), "tmpfs", 0,
                "size=64k,mode=0777") != 0) {
      return {"no mount namespace"};
    }
    WriteFileBytes(target, kEarlier);
    const textstream::Status failed = SaveText(kUtf8, text, target);
    Report fields{std::to_string(static_cast<int>(failed.code())),
                  failed.message()};
    for (const auto& entry : std::filesystem::directory_iterator(disk)) {
      fields.push_back(entry.path().filename().string());
    }
    fields.push_back(ReadFileBytes(target));
    return fields;
  });

  if (report == Report{"no mount namespace"}) {
    GTEST_SKIP() << "cannot mount a small file system here";
  }
  ASSERT_EQ(report.size(), 4u) << (report.empty() ? "" : report[0]);
  EXPECT_EQ(report[0],
            std::to_string(static_cast<int>(StatusCode::kFileSystem)));
  EXPECT_NE(report[1].find(target.string()), std::string::npos) << report[1];
  EXPECT_NE(report[1].find("No space left on device"), std::string::npos)
      << report[1];
  EXPECT_EQ(report[2], "out.txt");  // and nothing else on the disk
  EXPECT_EQ(report[3], kEarlier);
}

}  // namespace
}  // namespace textstream_test
