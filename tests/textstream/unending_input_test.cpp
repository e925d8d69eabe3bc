// Inputs that never come or never end, outputs nothing takes, and texts too
// big for the memory a process may use. A caller that set a wait limit gets
// an error once it is up instead of hanging (the window sets one); without
// one, a load waits for a FIFO's writer as command-line tools do. Memory
// that runs out is an error naming the file and whether it was loaded or
// saved.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"

namespace textstream_test {
namespace {

using textstream::StatusCode;

constexpr int kWaitMs = 300;

textstream::StreamPtr WaitingStream(std::int64_t wait_ms) {
  textstream::StreamPtr stream = OpenStream(textstream::kShiftJis);
  Require(stream->SetWaitLimit(wait_ms), "SetWaitLimit");
  return stream;
}

std::string Code(const textstream::Status& status) {
  return std::to_string(static_cast<int>(status.code()));
}

std::string CodeOf(StatusCode code) {
  return std::to_string(static_cast<int>(code));
}

// Opens `fifo` to write after a pause, writes `bytes` and closes it.
std::future<void> WriteLater(const std::filesystem::path& fifo,
                             std::string bytes) {
  return std::async(std::launch::async, [fifo, bytes] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return;
    if (::write(fd, bytes.data(), bytes.size()) < 0) {
      // The load then fails and the test shows it.
    }
    ::close(fd);
  });
}

class FifoInput : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(::mkfifo(fifo_.c_str(), 0600), 0); }
  TempDir dir_;
  const std::filesystem::path fifo_ = dir_ / "S-JIS.txt";
};

TEST_F(FifoInput, WithNoWriterFailsOnceTheWaitIsUp) {
  // In a child: were the wait not bounded, its alarm ends it.
  const Report report = RunInChild([&]() -> Report {
    textstream::StreamPtr stream = WaitingStream(kWaitMs);
    Require(stream->WriteText(u"earlier"), "WriteText");
    Require(stream->Position(0), "Position");
    const textstream::Status loaded = stream->LoadFromFile(PathArg(fifo_));
    return {Code(loaded), loaded.message(), Utf8(WholeText(*stream))};
  });
  ASSERT_EQ(report.size(), 3u) << report[0];
  EXPECT_EQ(report[0], CodeOf(StatusCode::kFileSystem));
  EXPECT_EQ(report[1], "Cannot read \"" + fifo_.string() +
                           "\": nothing came from it for 0.3 seconds (no "
                           "program is writing to it).");
  EXPECT_EQ(report[2], "earlier");
}

TEST_F(FifoInput, AWriterWithinTheWaitIsRead) {
  std::future<void> writer = WriteLater(fifo_, "\x93\xFA\x96\x7B");
  textstream::StreamPtr stream = WaitingStream(20000);
  const textstream::Status loaded = stream->LoadFromFile(PathArg(fifo_));
  writer.get();
  ASSERT_TRUE(loaded.ok()) << loaded.message();
  EXPECT_EQ(WholeText(*stream), u"日本");
}

TEST_F(FifoInput, WithoutALimitTheLoadWaitsForAWriter) {
  std::future<void> writer = WriteLater(fifo_, "\x93\xFA");
  textstream::StreamPtr stream = OpenStream(textstream::kShiftJis);
  const textstream::Status loaded = stream->LoadFromFile(PathArg(fifo_));
  writer.get();
  ASSERT_TRUE(loaded.ok()) << loaded.message();
  EXPECT_EQ(WholeText(*stream), u"日");
}

// A writer that sends a byte at a time, each well within the wait limit:
// the limit is on the whole load, so the trickle cannot hold it past it.
TEST_F(FifoInput, ATrickleIsCutOffWhenTheLimitIsUpInAll) {
  const Report report = RunInChild([&]() -> Report {
    // Open to read as well, the writer may send its first byte before the
    // load begins, so the load finds a writer at work however late this
    // thread runs.
    const int fd = ::open(fifo_.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0 || ::write(fd, "a", 1) != 1) return {"cannot write the FIFO"};
    std::atomic<bool> loaded_or_failed = false;
    std::thread writer([&] {
      for (int byte = 1; byte < 20 && !loaded_or_failed; ++byte) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kWaitMs / 2));
        if (::write(fd, "a", 1) != 1) break;
      }
    });
    textstream::StreamPtr stream = WaitingStream(kWaitMs);
    Require(stream->WriteText(u"earlier"), "WriteText");
    Require(stream->Position(0), "Position");
    const textstream::Status loaded = stream->LoadFromFile(PathArg(fifo_));
    loaded_or_failed = true;
    writer.join();
    ::close(fd);
    return {Code(loaded), loaded.message(), Utf8(WholeText(*stream))};
  });
  ASSERT_EQ(report.size(), 3u) << report[0];
  EXPECT_EQ(report[0], CodeOf(StatusCode::kFileSystem));
  EXPECT_EQ(report[1], "Cannot read \"" + fifo_.string() +
                           "\": it did not end within 0.3 seconds (the "
                           "program writing to it is sending too slowly or "
                           "has stopped).");
  EXPECT_EQ(report[2], "earlier");
}

textstream::Status SaveWaiting(const std::filesystem::path& path,
                               std::u16string_view text,
                               std::int64_t wait_ms = -1) {
  textstream::StreamPtr stream = WaitingStream(wait_ms);
  Require(stream->WriteText(text), "WriteText");
  return stream->SaveToFile(PathArg(path), textstream::adSaveCreateOverWrite);
}

TEST(ThroughOutput, AFifoWithNoReaderFailsOnceTheWaitIsUp) {
  TempDir dir;
  const std::filesystem::path fifo = dir / "out.txt";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const Report report = RunInChild([&]() -> Report {
    const textstream::Status saved = SaveWaiting(fifo, u"テキスト", kWaitMs);
    return {Code(saved), saved.message()};
  });
  ASSERT_EQ(report.size(), 2u) << report[0];
  EXPECT_EQ(report[0], CodeOf(StatusCode::kFileSystem));
  EXPECT_EQ(report[1], "Cannot write \"" + fifo.string() +
                           "\": nothing took the text for 0.3 seconds (no "
                           "program is reading from it).");
  EXPECT_TRUE(std::filesystem::is_fifo(fifo));
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"out.txt"});
}

struct ReaderCase {
  const char* label;
  int bytes_per_read;  // none: it opened the FIFO and stopped
};

void PrintTo(const ReaderCase& c, std::ostream* out) { *out << c.label; }

class FifoReader : public testing::TestWithParam<ReaderCase> {};

// A reader is there but takes the text too slowly, or not at all: the save
// ends once the limit is up in all, and says what is at the other end.
TEST_P(FifoReader, ThatDoesNotTakeTheTextInTimeIsNamedAsSuch) {
  TempDir dir;
  const std::filesystem::path fifo = dir / "out.txt";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int bytes_per_read = GetParam().bytes_per_read;
  const Report report = RunInChild([&]() -> Report {
    // Opened before the save begins, so the save finds it there however
    // late the reading thread runs.
    const int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return {"cannot open the FIFO"};
    std::atomic<bool> saved = false;
    std::thread reader([&] {
      std::vector<char> buffer(std::max(bytes_per_read, 1));
      while (!saved) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kWaitMs / 3));
        if (bytes_per_read > 0 && ::read(fd, buffer.data(), buffer.size()) == 0)
          break;
      }
    });
    // Many times what a pipe holds, widened as the save widens it (1 MiB).
    const textstream::Status status =
        SaveWaiting(fifo, std::u16string(8 << 20, u'a'), kWaitMs);
    saved = true;
    reader.join();
    ::close(fd);
    return {Code(status), status.message()};
  });
  ASSERT_EQ(report.size(), 2u) << report[0];
  EXPECT_EQ(report[0], CodeOf(StatusCode::kFileSystem));
  EXPECT_EQ(report[1], "Cannot write \"" + fifo.string() +
                           "\": the text was not all taken within 0.3 "
                           "seconds (the program reading from it is taking "
                           "it too slowly or has stopped).");
}

INSTANTIATE_TEST_SUITE_P(Readers, FifoReader,
                         testing::Values(ReaderCase{"Stalled", 0},
                                         ReaderCase{"Slow", 16 << 10}),
                         LabelParamName());

// The reader went away: the save fails with the system's reason, and the
// process is not ended by SIGPIPE, which stays neither raised nor blocked.
TEST(ThroughOutput, AReaderThatWentAwayIsAFailureNotASignal) {
  const Report report = RunInChild([&]() -> Report {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return {"pipe failed"};
    ::close(ends[0]);
    const textstream::Status saved =
        SaveWaiting("/dev/fd/" + std::to_string(ends[1]), u"abc");
    sigset_t pending;
    sigset_t blocked;
    sigpending(&pending);
    pthread_sigmask(SIG_BLOCK, nullptr, &blocked);
    return {saved.message(),
            sigismember(&pending, SIGPIPE) ? "pending" : "not pending",
            sigismember(&blocked, SIGPIPE) ? "blocked" : "not blocked"};
  });
  ASSERT_EQ(report.size(), 3u) << report[0];
  EXPECT_NE(report[0].find("Broken pipe"), std::string::npos) << report[0];
  EXPECT_EQ(report[1], "not pending");
  EXPECT_EQ(report[2], "not blocked");
}

// What goes through cannot be taken back, so it goes only once the whole
// text has encoded (up to tens of megabytes).
TEST(ThroughOutput, ATextThatFailsToEncodeWritesNothing) {
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  // U+00E9 has no code in Shift_JIS; the save's first bytes come before it.
  const textstream::Status saved =
      SaveWaiting("/dev/fd/" + std::to_string(ends[1]), u"テキスト caf\u00e9");
  ::close(ends[1]);
  char byte;
  EXPECT_EQ(::read(ends[0], &byte, 1), 0) << "bytes went out";
  ::close(ends[0]);
  EXPECT_EQ(saved.code(), StatusCode::kUnrepresentable) << saved.message();
}

TEST(ThroughOutput, ADeviceThatRefusesTheBytesIsAnError) {
  if (::geteuid() != 0) GTEST_SKIP() << "making a device node needs root";
  TempDir dir;
  const std::filesystem::path full = dir / "full";
  ASSERT_EQ(::mknod(full.c_str(), S_IFCHR | 0666, ::makedev(1, 7)), 0);
  const textstream::Status saved = SaveWaiting(full, u"テキスト");
  EXPECT_EQ(saved.message(),
            "Cannot write \"" + full.string() + "\": No space left on device.");
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"full"});
}

// The process's address space now, from /proc/self/statm.
std::uint64_t AddressSpaceBytes() {
  std::ifstream statm("/proc/self/statm");
  std::uint64_t pages = 0;
  statm >> pages;
  return pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

// Lowers the child's address space limit (ulimit -v) to what it uses now
// plus `headroom`.
bool LimitAddressSpace(std::uint64_t headroom) {
  const rlimit limit{AddressSpaceBytes() + headroom,
                     AddressSpaceBytes() + headroom};
  return ::setrlimit(RLIMIT_AS, &limit) == 0;
}

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

class MemoryLimit : public testing::Test {
 protected:
  void SetUp() override {
    if (kAddressSanitizer) {
      GTEST_SKIP() << "AddressSanitizer reserves more address space than any "
                      "limit these tests set";
    }
  }
  TempDir dir_;
};

TEST_F(MemoryLimit, EndlessInputFailsNamingTheFileAndTheLoad) {
  if (::geteuid() != 0) GTEST_SKIP() << "making a device node needs root";
  const std::filesystem::path zero = dir_ / "UTF-8.txt";
  ASSERT_EQ(::mknod(zero.c_str(), S_IFCHR | 0666, ::makedev(1, 5)), 0);
  const Report report = RunInChild([&]() -> Report {
    if (!LimitAddressSpace(768 * kMiB)) return {"setrlimit failed"};
    textstream::StreamPtr stream = OpenStream(textstream::kUtf8);
    const textstream::Status loaded = stream->LoadFromFile(PathArg(zero));
    return {Code(loaded), loaded.message()};
  });
  ASSERT_EQ(report.size(), 2u) << report[0];
  EXPECT_EQ(report[0], CodeOf(StatusCode::kOutOfMemory));
  EXPECT_NE(report[1].find("load \"" + zero.string() + "\""), std::string::npos)
      << report[1];
}

TEST_F(MemoryLimit, AFileTooBigToLoadSaysSoAndKeepsTheText) {
  const std::filesystem::path big = dir_ / "UTF-8.txt";
  {
    std::ofstream out(big, std::ios::binary);
    out.seekp(300 * kMiB - 1);
    out.put('\n');  // NUL characters before it, which are ASCII
  }
  const Report report = RunInChild([&]() -> Report {
    textstream::StreamPtr stream = OpenStream(textstream::kUtf8);
    Require(stream->WriteText(u"earlier"), "WriteText");
    if (!LimitAddressSpace(256 * kMiB)) return {"setrlimit failed"};
    const textstream::Status loaded = stream->LoadFromFile(PathArg(big));
    return {Code(loaded), loaded.message(), Utf8(WholeText(*stream))};
  });
  ASSERT_EQ(report.size(), 3u) << report[0];
  EXPECT_EQ(report[0], CodeOf(StatusCode::kOutOfMemory));
  EXPECT_EQ(report[1], "Not enough memory to load \"" + big.string() +
                           "\": its text does not fit.");
  EXPECT_EQ(report[2], "earlier");
}

TEST_F(MemoryLimit, ASaveOutOfMemorySaysSoAndKeepsTheOldFile) {
  const std::filesystem::path target = dir_ / "out.txt";
  WriteFileBytes(target, "earlier");
  const Report report = RunInChild([&]() -> Report {
    textstream::StreamPtr stream = OpenStream(textstream::kUtf8);
    Require(stream->WriteText(std::u16string(40 << 20, u'字')), "WriteText");
    if (!LimitAddressSpace(16 * kMiB)) return {"setrlimit failed"};
    const textstream::Status saved =
        stream->SaveToFile(PathArg(target), textstream::adSaveCreateOverWrite);
    return {Code(saved), saved.message()};
  });
  ASSERT_EQ(report.size(), 2u) << report[0];
  EXPECT_EQ(report[0], CodeOf(StatusCode::kOutOfMemory));
  EXPECT_EQ(report[1], "Not enough memory to save \"" + target.string() +
                           "\": the encoded text does not fit.");
  EXPECT_EQ(ReadFileBytes(target), "earlier");
  EXPECT_EQ(dir_.Entries(), std::vector<std::string>{"out.txt"});
}

}  // namespace
}  // namespace textstream_test
