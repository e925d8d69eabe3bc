// Saving onto what is not a plain file: a device, a FIFO or one of the
// process's own descriptors gets the bytes and stays what it was; a symbolic
// link stays a link and the file it leads to is the one replaced.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "test_support.h"
#include "textstream/conversion.h"

namespace textstream_test {
namespace {

// Everything a descriptor delivers until its writers close it.
std::string ReadAll(int fd) {
  std::string bytes;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
    bytes.append(buffer, static_cast<std::size_t>(n));
  return bytes;
}

bool IsLink(const std::filesystem::path& path) {
  return std::filesystem::is_symlink(std::filesystem::symlink_status(path));
}

TEST(SaveTarget, ADeviceGetsTheBytesAndStaysADevice) {
  if (::geteuid() != 0) GTEST_SKIP() << "making a device node needs root";
  TempDir dir;
  const std::filesystem::path null = dir / "null";
  ASSERT_EQ(::mknod(null.c_str(), S_IFCHR | 0666, ::makedev(1, 3)), 0);

  ASSERT_TRUE(SaveText(kShiftJis, u"テキスト", null.string()).ok());
  struct stat info {};
  ASSERT_EQ(::stat(null.c_str(), &info), 0);
  EXPECT_TRUE(S_ISCHR(info.st_mode));
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"null"});
}

TEST(SaveTarget, AFifoDeliversTheTextToItsReader) {
  TempDir dir;
  const std::filesystem::path fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::future<std::string> received = std::async(std::launch::async, [&] {
    const int fd = ::open(fifo.c_str(), O_RDONLY | O_CLOEXEC);
    std::string bytes = ReadAll(fd);
    ::close(fd);
    return bytes;
  });

  const textstream::Status saved =
      SaveText(kShiftJis, u"日本語\r\n", fifo.string());
  if (received.wait_for(std::chrono::seconds(20)) !=
      std::future_status::ready) {
    // Nothing opened the FIFO to write: let the reader go, then fail.
    ::close(::open(fifo.c_str(), O_WRONLY | O_CLOEXEC));
  }
  ASSERT_TRUE(saved.ok()) << saved.message();
  EXPECT_EQ(received.get(), "\x93\xFA\x96\x7B\x8C\xEA\r\n");
  EXPECT_TRUE(std::filesystem::is_fifo(fifo));
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"fifo"});
}

struct DescriptorName {
  const char* label;
  std::string prefix;
};

void PrintTo(const DescriptorName& name, std::ostream* out) {
  *out << name.prefix << "N";
}

class OwnDescriptorSave : public testing::TestWithParam<DescriptorName> {};

TEST_P(OwnDescriptorSave, WritesIntoThePipeTheProcessHolds) {
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  const std::string name = GetParam().prefix + std::to_string(ends[1]);
  ASSERT_TRUE(SaveText(kShiftJis, u"abc", name).ok());
  ::close(ends[1]);
  EXPECT_EQ(ReadAll(ends[0]), "abc");
  ::close(ends[0]);
}

TEST_P(OwnDescriptorSave, AppendsToAFileOpenedForAppending) {
  TempDir dir;
  const std::filesystem::path log = dir / "log";
  WriteFileBytes(log, "earlier\n");
  const int fd = ::open(log.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const struct stat before = [&] {
    struct stat info {};
    ::stat(log.c_str(), &info);
    return info;
  }();

  ASSERT_TRUE(
      SaveText(kShiftJis, u"later\n", GetParam().prefix + std::to_string(fd))
          .ok());
  ::close(fd);
  EXPECT_EQ(ReadFileBytes(log), "earlier\nlater\n");
  struct stat after {};
  ASSERT_EQ(::stat(log.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino) << "the file was replaced";
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"log"});
}

TEST_P(OwnDescriptorSave, LoadsFromThePipeTheProcessHolds) {
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  ASSERT_EQ(::write(ends[1], "\x93\xFA", 2), 2);
  ::close(ends[1]);
  textstream::StreamPtr stream = OpenStream(textstream::kShiftJis);
  const std::string name = GetParam().prefix + std::to_string(ends[0]);
  ASSERT_TRUE(stream->LoadFromFile(textstream::PathFromNative(name)).ok());
  ::close(ends[0]);
  EXPECT_EQ(WholeText(*stream), u"日");
}

INSTANTIATE_TEST_SUITE_P(Names, OwnDescriptorSave,
                         testing::Values(DescriptorName{"DevFd", "/dev/fd/"},
                                         DescriptorName{"ProcSelfFd",
                                                        "/proc/self/fd/"}),
                         LabelParamName());

TEST(SaveTarget, ALinkStaysALinkAndItsTargetIsReplaced) {
  TempDir dir;
  std::filesystem::create_directory(dir / "real");
  WriteFileBytes(dir / "real" / "file.txt", "old");
  // A relative link to a relative link: each resolves from its own folder.
  std::filesystem::create_symlink("real/file.txt", dir / "hop");
  std::filesystem::create_directory(dir / "links");
  std::filesystem::create_symlink("../hop", dir / "links" / "out.txt");

  ASSERT_TRUE(
      SaveText(kShiftJis, u"new", (dir / "links" / "out.txt").string()).ok());
  EXPECT_TRUE(IsLink(dir / "links" / "out.txt"));
  EXPECT_TRUE(IsLink(dir / "hop"));
  EXPECT_EQ(ReadFileBytes(dir / "real" / "file.txt"), "new");
  EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"hop", "links", "real"}));
}

// As cp refuses to: the file a dangling link names may lie in any folder,
// one the user never meant to write to. Whether the link's folder or its
// target's is missing, nothing is created and the link stays.
TEST(SaveTarget, ADanglingLinkIsRefusedAndNothingIsCreated) {
  TempDir dir;
  for (const char* missing : {"made.txt", "no-folder/made.txt"}) {
    SCOPED_TRACE(missing);
    std::filesystem::create_symlink(missing, dir / "out.txt");
    const textstream::Status status =
        SaveText(kShiftJis, u"new", (dir / "out.txt").string());
    EXPECT_EQ(status.message(),
              "Cannot write \"" + (dir / "out.txt").string() +
                  "\": not writing through a dangling symbolic link (it "
                  "leads to \"" +
                  (dir / missing).string() + "\", which does not exist).");
    EXPECT_TRUE(IsLink(dir / "out.txt"));
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"out.txt"});
    std::filesystem::remove(dir / "out.txt");
  }
}

// In a folder open to all, such as /tmp, a link another user planted is
// not followed, as the kernel would not open it; one's own link still is.
TEST(SaveTarget, AnotherUsersLinkInASharedFolderIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a link away needs root";
  TempDir shared;
  TempDir elsewhere;
  ASSERT_EQ(::chmod(shared.path().c_str(), 01777), 0);
  const std::filesystem::path victim = elsewhere / "victim.txt";
  WriteFileBytes(victim, "old");
  const std::filesystem::path planted = shared / "planted.txt";
  std::filesystem::create_symlink(victim, planted);
  constexpr uid_t kNobody = 65534;
  ASSERT_EQ(::lchown(planted.c_str(), kNobody, kNobody), 0);

  const textstream::Status status =
      SaveText(kShiftJis, u"new", planted.string());
  EXPECT_FALSE(status.ok());
  EXPECT_NE(status.message().find("Permission denied"), std::string::npos)
      << status.message();
  EXPECT_EQ(ReadFileBytes(victim), "old");
  EXPECT_TRUE(IsLink(planted));
  EXPECT_EQ(shared.Entries(), std::vector<std::string>{"planted.txt"});

  ASSERT_EQ(::lchown(planted.c_str(), ::geteuid(), ::getegid()), 0);
  ASSERT_TRUE(SaveText(kShiftJis, u"new", planted.string()).ok());
  EXPECT_EQ(ReadFileBytes(victim), "new");
}

// How a save reaches its target: the window's save, a conversion into
// another file, and one into the file itself.
enum class SaveKind { kStream, kConversion, kInPlace };

struct FolderLinkCase {
  const char* label;
  SaveKind kind;
};

void PrintTo(const FolderLinkCase& c, std::ostream* out) { *out << c.label; }

textstream::Status SaveBy(SaveKind kind, const std::filesystem::path& source,
                          const std::filesystem::path& target) {
  if (kind == SaveKind::kStream) return SaveText(kUtf8, u"新しい", target);
  textstream::ConversionSource from;
  from.path = PathArg(kind == SaveKind::kInPlace ? target : source);
  from.charset = textstream::kEucJp;
  textstream::ConversionTarget to;
  to.path = PathArg(target);
  to.charset = textstream::kUtf8;
  textstream::ConversionOptions options;
  options.keep_identical_target = kind == SaveKind::kInPlace;
  textstream::ConversionReport report;
  return textstream::Convert(from, to, options, report);
}

class AnotherUsersFolderLink : public testing::TestWithParam<FolderLinkCase> {};

// Another user's link on a folder part of the path, in a folder open to
// all, is not followed either, as the kernel would not follow it: with
// shared/ open to all and private/ root's own, nobody's shared/out ->
// ../private would aim the save at root's files. Root's own link is.
TEST_P(AnotherUsersFolderLink, IsRefusedWhereverItLiesOnThePath) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a link away needs root";
  TempDir dir;
  const std::filesystem::path shared = dir / "shared";
  const std::filesystem::path private_folder = dir / "private";
  std::filesystem::create_directory(shared);
  std::filesystem::create_directory(private_folder);
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  ASSERT_EQ(::chmod(private_folder.c_str(), 0700), 0);
  const std::string euc_jp = "\xA4\xA2\n";  // あ
  WriteFileBytes(dir / "input.txt", euc_jp);
  WriteFileBytes(private_folder / "precious.txt", euc_jp);
  std::filesystem::create_symlink("../private", shared / "out");
  constexpr uid_t kNobody = 65534;
  ASSERT_EQ(::lchown((shared / "out").c_str(), kNobody, kNobody), 0);
  // Deeper too: a link of one's own leading through the planted one.
  std::filesystem::create_symlink("shared/out", dir / "mine");

  for (const std::filesystem::path& target :
       {shared / "out" / "precious.txt", dir / "mine" / "precious.txt",
        shared / "out" / "." / "precious.txt"}) {
    SCOPED_TRACE(target.string());
    const textstream::Status status =
        SaveBy(GetParam().kind, dir / "input.txt", target);
    EXPECT_FALSE(status.ok());
    EXPECT_NE(status.message().find("Permission denied"), std::string::npos)
        << status.message();
    EXPECT_EQ(ReadFileBytes(private_folder / "precious.txt"), euc_jp);
    EXPECT_EQ(FolderEntries(private_folder),
              std::vector<std::string>{"precious.txt"});
  }
  EXPECT_EQ(FolderEntries(shared), std::vector<std::string>{"out"});

  ASSERT_EQ(::lchown((shared / "out").c_str(), 0, 0), 0);
  const textstream::Status own = SaveBy(GetParam().kind, dir / "input.txt",
                                        shared / "out" / "precious.txt");
  ASSERT_TRUE(own.ok()) << own.message();
  EXPECT_NE(ReadFileBytes(private_folder / "precious.txt"), euc_jp);
}

INSTANTIATE_TEST_SUITE_P(
    Saves, AnotherUsersFolderLink,
    testing::Values(FolderLinkCase{"Stream", SaveKind::kStream},
                    FolderLinkCase{"Conversion", SaveKind::kConversion},
                    FolderLinkCase{"InPlace", SaveKind::kInPlace}),
    LabelParamName());

TEST(SaveTarget, ALoopOfLinksFailsAndWritesNothing) {
  TempDir dir;
  std::filesystem::create_symlink("b", dir / "a");
  std::filesystem::create_symlink("a", dir / "b");
  const textstream::Status status =
      SaveText(kShiftJis, u"new", (dir / "a").string());
  ASSERT_FALSE(status.ok());
  EXPECT_NE(status.message().find("Too many levels of symbolic links"),
            std::string::npos)
      << status.message();
  EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"a", "b"}));
}

}  // namespace
}  // namespace textstream_test
