// The place the window works in when it is started away from its folders:
// which folder it is, what a first and a later start make of it, and the
// links and folders of other users it must not follow into.
#include "user_place.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "information_options.h"
#include "stream_support.h"

namespace {

namespace fs = std::filesystem;
using stream_support::FolderEntries;
using stream_support::ReadFileBytes;
using stream_support::TempDir;
using stream_support::WriteFileBytes;

// Puts back the working directory and the umask a case changes.
class KeepProcessState {
 public:
  // Keeps the old folder as an open descriptor, so the way back doesn't depend on its path. The
  // umask is fixed at 022 so the exact modes checked below don't vary with the shell that ran the
  // tests: a folder asked for as 0777 comes out as 0755.
  KeepProcessState()
      : cwd_(::open(".", O_RDONLY | O_DIRECTORY)), umask_(::umask(022)) {}
  ~KeepProcessState() {
    // A destructor can't return an error, and going on would run later cases in the wrong folder.
    if (::fchdir(cwd_) != 0) std::abort();
    ::close(cwd_);
    ::umask(umask_);
  }
  // A copy would close the same descriptor twice.
  KeepProcessState(const KeepProcessState&) = delete;
  KeepProcessState& operator=(const KeepProcessState&) = delete;

 private:
  int cwd_;
  mode_t umask_;
};

// Looks at the path itself, so a link is not followed. The mask drops the file type: 040755 gives
// 0755.
mode_t ModeOf(const fs::path& path) {
  struct stat status {};
  EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
  return status.st_mode & 07777;
}

// A data home that does not exist yet, samples installed beside it, and
// what the place inside will be.
class UserPlace : public ::testing::Test {
 protected:
  UserPlace() {
    fs::create_directory(samples_);
    WriteFileBytes(samples_ / "UTF-8.txt", "\xEF\xBB\xBF\xE6\x97\xA5\r\n");
    WriteFileBytes(samples_ / "S-JIS.txt", "\x93\xFA\r\n");
    // Neither is a sample.
    WriteFileBytes(samples_ / ".hidden", "x");
    fs::create_directory(samples_ / "folder");
  }

  std::string Move() {
    return converter::MoveIntoUserPlace(data_home_, samples_).problem;
  }
  fs::path Cwd() const { return fs::current_path(); }

  // Comes first so that the umask is set before dir_ is made; dir_ in turn must precede the paths
  // built from it.
  KeepProcessState keep_;
  TempDir dir_;
  const fs::path home_ = dir_ / "home";
  const fs::path data_home_ = home_ / ".local/share";
  const fs::path samples_ = dir_ / "samples";
  const fs::path place_ = data_home_ / "japanese-text-converter";
  const fs::path elsewhere_ = dir_ / "elsewhere";
};

TEST_F(UserPlace, FirstStartMakesTheFoldersCopiesTheSamplesAndWorksThere) {
  // Only home_ exists, so .local and .local/share have to be made too; they are private at 0700,
  // while the place and its folders are 0755.
  fs::create_directory(home_);
  ASSERT_EQ(Move(), "");
  EXPECT_EQ(Cwd(), place_ / "work");
  EXPECT_EQ(ModeOf(home_ / ".local"), 0700u);
  EXPECT_EQ(ModeOf(data_home_), 0700u);
  // The empty name stands for the place itself.
  for (const char* folder : {"", "BeforeFile", "ChangedFile", "work"})
    EXPECT_EQ(ModeOf(place_ / folder), 0755u) << folder;
  EXPECT_EQ(FolderEntries(place_ / "BeforeFile"),
            (std::vector<std::string>{"S-JIS.txt", "UTF-8.txt"}));
  for (const char* sample : {"S-JIS.txt", "UTF-8.txt"}) {
    EXPECT_EQ(ReadFileBytes(place_ / "BeforeFile" / sample),
              ReadFileBytes(samples_ / sample));
    EXPECT_EQ(ModeOf(place_ / "BeforeFile" / sample), 0644u);
  }
  EXPECT_TRUE(FolderEntries(place_ / "ChangedFile").empty());
  // What the window's relative paths then name.
  EXPECT_TRUE(converter::SampleFolderBeside());
}

TEST_F(UserPlace, LaterStartsKeepWhatIsThereAndAddOnlyWhatIsMissing) {
  ASSERT_EQ(Move(), "");
  // One sample edited, one removed and one output file: the second start may restore only the
  // removed one.
  WriteFileBytes(place_ / "BeforeFile/UTF-8.txt", "changed by the user");
  fs::remove(place_ / "BeforeFile/S-JIS.txt");
  WriteFileBytes(place_ / "ChangedFile/UTF-8_to_S-JIS.txt", "output");
  ASSERT_EQ(Move(), "");
  EXPECT_EQ(ReadFileBytes(place_ / "BeforeFile/UTF-8.txt"),
            "changed by the user");
  EXPECT_EQ(ReadFileBytes(place_ / "BeforeFile/S-JIS.txt"),
            ReadFileBytes(samples_ / "S-JIS.txt"));
  EXPECT_EQ(ReadFileBytes(place_ / "ChangedFile/UTF-8_to_S-JIS.txt"), "output");
  EXPECT_EQ(FolderEntries(place_ / "BeforeFile"),
            (std::vector<std::string>{"S-JIS.txt", "UTF-8.txt"}));
}

TEST_F(UserPlace, NoInstalledSamplesStillMakesTheFolders) {
  ASSERT_EQ(converter::MoveIntoUserPlace(data_home_, dir_ / "none").problem,
            "");
  EXPECT_EQ(Cwd(), place_ / "work");
  EXPECT_TRUE(FolderEntries(place_ / "BeforeFile").empty());
}

// No file may grow past `bytes` while it lives; a write past them fails
// with EFBIG, even for root, as SIGXFSZ is ignored.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &kept_);
    signal_ = std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{bytes, kept_.rlim_max};
    ok_ = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &kept_);
    std::signal(SIGXFSZ, signal_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  bool ok() const { return ok_; }

 private:
  rlimit kept_{};
  void (*signal_)(int) = SIG_DFL;
  bool ok_ = false;
};

// A later start from `from`, where no byte of a sample can be written.
void MoveWritingNothing(const fs::path& from, const std::string& data_home,
                        const fs::path& samples,
                        converter::PlaceOutcome& outcome) {
  fs::current_path(from);
  const FileSizeLimit nothing_written(0);
  ASSERT_TRUE(nothing_written.ok());
  outcome = converter::MoveIntoUserPlace(data_home, samples);
}

// A sample that cannot be copied is told, and the place is entered all the
// same: the samples there work, and the outputs go to its ChangedFile.
TEST_F(UserPlace, ASampleThatCannotBeCopiedIsToldAndThePlaceStillEntered) {
  ASSERT_EQ(Move(), "");
  fs::remove(place_ / "BeforeFile/S-JIS.txt");
  converter::PlaceOutcome outcome;
  ASSERT_NO_FATAL_FAILURE(
      MoveWritingNothing(dir_.path(), data_home_, samples_, outcome));
  EXPECT_TRUE(outcome.entered);
  EXPECT_EQ(outcome.problem, "cannot write " +
                                 (place_ / "BeforeFile/S-JIS.txt").string() +
                                 ": File too large");
  EXPECT_EQ(Cwd(), place_ / "work");
  EXPECT_EQ(FolderEntries(place_ / "BeforeFile"),
            std::vector<std::string>{"UTF-8.txt"});
}

// With more than one sample failing, the first is told in full and the
// others counted, so that mending the first does not look like the end.
TEST_F(UserPlace, SamplesThatCannotBeCopiedAreCounted) {
  ASSERT_EQ(Move(), "");
  fs::remove(place_ / "BeforeFile/S-JIS.txt");
  fs::remove(place_ / "BeforeFile/UTF-8.txt");
  converter::PlaceOutcome outcome;
  ASSERT_NO_FATAL_FAILURE(
      MoveWritingNothing(dir_.path(), data_home_, samples_, outcome));
  EXPECT_TRUE(outcome.entered);
  const std::string folder = (place_ / "BeforeFile/").string();
  EXPECT_TRUE(outcome.problem == "cannot write " + folder +
                                     "S-JIS.txt: File too large (and 1 other "
                                     "sample)" ||
              outcome.problem == "cannot write " + folder +
                                     "UTF-8.txt: File too large (and 1 other "
                                     "sample)")
      << outcome.problem;
  EXPECT_TRUE(FolderEntries(place_ / "BeforeFile").empty());
}

// A start killed while it copies a sample (here by SIGXFSZ at its first
// write) leaves nothing in BeforeFile, and the next start copies them all.
TEST_F(UserPlace, AStartKilledWhileCopyingLeavesNothingBehind) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const rlimit nothing{0, 0};
    ::prctl(PR_SET_DUMPABLE, 0);  // no core file
    std::signal(SIGXFSZ, SIG_DFL);
    if (::setrlimit(RLIMIT_FSIZE, &nothing) != 0) ::_exit(2);
    converter::MoveIntoUserPlace(data_home_, samples_);
    ::_exit(1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
  EXPECT_TRUE(FolderEntries(place_ / "BeforeFile").empty());
  ASSERT_EQ(Move(), "");
  EXPECT_EQ(FolderEntries(place_ / "BeforeFile"),
            (std::vector<std::string>{"S-JIS.txt", "UTF-8.txt"}));
}

// A link in place of any of the folders, to a folder the user may write,
// is refused before anything is written through it.
TEST_F(UserPlace, ALinkInPlaceOfAFolderIsNotFollowed) {
  for (const std::string folder : {"", "BeforeFile", "ChangedFile", "work"}) {
    SCOPED_TRACE(folder.empty() ? "the place itself" : folder);
    // Each round starts afresh: remove_all takes away the last round's link without touching its
    // target, so elsewhere_ is cleared by itself.
    fs::remove_all(data_home_);
    fs::remove_all(elsewhere_);
    fs::create_directories(place_);
    fs::create_directory(elsewhere_);
    const fs::path link = folder.empty() ? place_ : place_ / folder;
    // create_directories was needed for the parents; the last folder then makes way for a link of
    // the same name.
    if (folder.empty()) fs::remove(place_);
    fs::create_directory_symlink(elsewhere_, link);
    // A refused start must leave the process where it was.
    const fs::path before = Cwd();

    const std::string error = Move();
    EXPECT_EQ(error,
              link.string() + " is a symbolic link, which is not followed");
    EXPECT_EQ(Cwd(), before);
    EXPECT_TRUE(FolderEntries(elsewhere_).empty());
  }
}

// A link planted under a sample's name is left as it is, and nothing is
// written through it; the other samples are copied.
TEST_F(UserPlace, ALinkUnderASamplesNameIsLeftAlone) {
  fs::create_directories(place_ / "BeforeFile");
  WriteFileBytes(dir_ / "someone-elses.txt", "theirs");
  fs::create_symlink(dir_ / "someone-elses.txt",
                     place_ / "BeforeFile/UTF-8.txt");
  ASSERT_EQ(Move(), "");
  // Two ways to go wrong: replacing the link, or writing through it to the other file.
  EXPECT_TRUE(fs::is_symlink(place_ / "BeforeFile/UTF-8.txt"));
  EXPECT_EQ(ReadFileBytes(dir_ / "someone-elses.txt"), "theirs");
  EXPECT_EQ(ReadFileBytes(place_ / "BeforeFile/S-JIS.txt"),
            ReadFileBytes(samples_ / "S-JIS.txt"));
}

TEST_F(UserPlace, AFolderOfAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a folder away";
  for (const std::string folder : {"", "ChangedFile"}) {
    SCOPED_TRACE(folder.empty() ? "the place itself" : folder);
    fs::remove_all(data_home_);
    const fs::path taken = folder.empty() ? place_ : place_ / folder;
    // For ChangedFile this also makes the place, owned by the test's own user, so only the inner
    // folder is foreign.
    fs::create_directories(taken);
    ASSERT_EQ(::chown(taken.c_str(), 65534, 65534), 0);  // nobody
    const fs::path before = Cwd();
    EXPECT_EQ(Move(), taken.string() + " belongs to another user");
    EXPECT_EQ(Cwd(), before);
    EXPECT_TRUE(FolderEntries(taken).empty());
  }
}

TEST_F(UserPlace, ADataHomeThatIsNoFolderIsAnError) {
  fs::create_directories(home_ / ".local");
  WriteFileBytes(data_home_, "a file");
  const fs::path before = Cwd();
  // Asks for some error text without fixing its wording.
  EXPECT_NE(Move(), "");
  EXPECT_EQ(Cwd(), before);
}

TEST(SampleFolderBeside, OnlyAFolderNamedBeforeFileBesideTheWorkingFolder) {
  const KeepProcessState keep;
  const TempDir dir;
  fs::create_directory(dir / "work");
  // SampleFolderBeside takes no path and goes by the working directory, so the case must stand in
  // work first.
  fs::current_path(dir / "work");
  EXPECT_FALSE(converter::SampleFolderBeside());
  // A plain file of that name must not count.
  WriteFileBytes(dir / "BeforeFile", "a file");
  EXPECT_FALSE(converter::SampleFolderBeside());
  fs::remove(dir / "BeforeFile");
  fs::create_directory(dir / "BeforeFile");
  EXPECT_TRUE(converter::SampleFolderBeside());
}

TEST(DataHome, TheFirstAbsoluteOfXdgDataHomeHomeAndTheAccountsHome) {
  struct Case {
    converter::HomeSettings settings;
    std::optional<std::string> expected;
  };
  // Values are tried left to right, null and empty alike being passed over. The first is used as
  // it is; the others get /.local/share added, without doubling a slash: /home/u/ gives
  // /home/u/.local/share.
  const Case cases[] = {
      {{"/data", "/home/u", "/home/account"}, "/data"},
      {{nullptr, "/home/u", "/home/account"}, "/home/u/.local/share"},
      {{"", "/home/u/", nullptr}, "/home/u/.local/share"},
      // Relative: ignored, as the XDG rules say.
      {{"data", "/home/u", nullptr}, "/home/u/.local/share"},
      {{nullptr, nullptr, "/home/account"}, "/home/account/.local/share"},
      {{nullptr, "relative", "/home/account"}, "/home/account/.local/share"},
      {{nullptr, "", ""}, std::nullopt},
      {{"data", "home", nullptr}, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(converter::DataHome(c.settings), c.expected)
        << (c.settings.xdg_data_home ? c.settings.xdg_data_home : "(unset)")
        << ", " << (c.settings.home ? c.settings.home : "(unset)");
  }
}

TEST(InformationAsked, HelpOrVersionWhereverTheyStandAndNothingElse) {
  struct Case {
    std::vector<const char*> arguments;
    std::optional<std::string> expected;
  };
  // With both options present the help text is expected. Only whole spellings count, so -h and
  // --versions give nothing.
  const Case cases[] = {
      {{"--version"}, converter::VersionText()},
      {{"--help"}, converter::HelpText()},
      {{"-style", "fusion", "--help", "--version"}, converter::HelpText()},
      {{}, std::nullopt},
      {{"-style", "fusion"}, std::nullopt},
      {{"-h"}, std::nullopt},
      {{"--versions"}, std::nullopt},
  };
  for (const Case& c : cases) {
    // The rows leave out the program name, which goes first here. No null pointer ends this array,
    // so the function must stop at argc.
    std::vector<const char*> argv{"japanese-text-converter"};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    EXPECT_EQ(
        converter::InformationAsked(static_cast<int>(argv.size()), argv.data()),
        c.expected)
        << argv.size() - 1 << " arguments";
  }
}

}  // namespace
