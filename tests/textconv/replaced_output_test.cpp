// What textconv says of a file it replaces that is not all it should be: a
// replace whose folder could not be flushed to the disk fails the file, and
// another user's file that becomes the converting user's is named.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "run_textconv.h"

namespace {

using textconv_test::Outcome;
using textconv_test::RunTextconv;
using textconv_test::RunTextconvUnder;
using textconv_test::TempDir;
using textconv_test::WriteFileBytes;

const std::string kEucJp = "\xC6\xFC\xCB\xDC\n";  // 日本
const std::string kUtf8 = "\xE6\x97\xA5\xE6\x9C\xAC\n";

bool StraceRuns() {
  return std::system("strace -o /dev/null true >/dev/null 2>&1") == 0;
}

// The file is flushed by the first fsync, its folder by the second, after
// the rename: that one failing is a failure too, and names the folder.
TEST(ReplacedOutput, AFolderThatCannotBeFlushedFailsTheFile) {
  if (!StraceRuns()) GTEST_SKIP() << "strace cannot run here";
  TempDir dir;
  WriteFileBytes(dir / "x", kEucJp);
  const Outcome outcome = RunTextconvUnder(
      textconv_test::Strace({"-f", "-o", "/dev/null", "-e", "trace=fsync", "-e",
                             "inject=fsync:error=EIO:when=2"}),
      TEXTCONV_PATH, {"-f", "euc-jp", "-t", "utf-8", "--in-place", "x"},
      dir.path());
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err,
            "textconv: x: cannot write to the disk: its folder \".\" could "
            "not be flushed (Input/output error); the new file has replaced "
            "the earlier one, which a crash may bring back\n");
}

constexpr uid_t kOwner = 1001;
constexpr uid_t kWriter = 1002;
constexpr gid_t kSharedGroup = 2000;

struct stat StatOf(const std::filesystem::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info;
}

// A folder a group shares (set-group-ID, so new files are the group's) and
// one member's file in it, which another member converts: only root may
// give the new file to its owner, so it becomes the converting user's, and
// textconv says so.
TEST(ReplacedOutput, AnotherUsersFileThatBecomesTheWritersIsNamed) {
  if (::geteuid() != 0) GTEST_SKIP() << "a second user needs root";
  TempDir dir;
  // The program where the other user may run it.
  const std::filesystem::path program = dir / "textconv";
  std::filesystem::copy_file(TEXTCONV_PATH, program);
  const std::filesystem::path shared = dir / "shared";
  std::filesystem::create_directory(shared);
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  ASSERT_EQ(::chown(shared.c_str(), kOwner, kSharedGroup), 0);
  ASSERT_EQ(::chmod(shared.c_str(), 02775), 0);
  for (const char* name : {"a.txt", "b.txt"}) {
    WriteFileBytes(shared / name, kEucJp);
    ASSERT_EQ(::chown((shared / name).c_str(), kOwner, kSharedGroup), 0);
    ASSERT_EQ(::chmod((shared / name).c_str(), 0664), 0);
  }

  // A sanitizer build's suppressions are in a file the user may not read.
  const Outcome writer = RunTextconvUnder(
      {"env", "-u", "LSAN_OPTIONS", "setpriv",
       "--reuid=" + std::to_string(kWriter),
       "--regid=" + std::to_string(kWriter),
       "--groups=" + std::to_string(kSharedGroup)},
      program, {"-f", "euc-jp", "-t", "utf-8", "--in-place", "a.txt"}, shared);
  EXPECT_EQ(writer.status, 0) << writer.err;
  EXPECT_EQ(writer.err,
            "textconv: a.txt: its owner could not be kept: it now belongs "
            "to " +
                std::to_string(kWriter) + "\n");
  EXPECT_EQ(textconv_test::BytesOrMissing(shared / "a.txt"), kUtf8);
  EXPECT_EQ(StatOf(shared / "a.txt").st_uid, kWriter);
  EXPECT_EQ(StatOf(shared / "a.txt").st_gid, kSharedGroup);

  // Root may keep it, and nothing is said.
  const Outcome root = RunTextconv(
      {"-f", "euc-jp", "-t", "utf-8", "--in-place", "b.txt"}, shared);
  EXPECT_EQ(root.status, 0);
  EXPECT_EQ(root.err, "");
  EXPECT_EQ(StatOf(shared / "b.txt").st_uid, kOwner);
  EXPECT_EQ(StatOf(shared / "b.txt").st_gid, kSharedGroup);
}

}  // namespace
