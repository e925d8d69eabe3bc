// An input file rewritten in place while it is loaded, its size kept (an
// editor saving over it, a program writing into it): the load fails and
// says so, rather than give a text that is part old and part new and that
// the file never held. The stream keeps the text it had.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <ostream>
#include <string>
#include <thread>

#include "test_support.h"
#include "textstream/conversion.h"

namespace textstream_test {
namespace {

struct RewriteCase {
  const char* label;
  std::u16string_view charset;
  std::string old_unit;  // the file is this, repeated
  std::string new_unit;  // what the rewrite puts in its place
};

void PrintTo(const RewriteCase& c, std::ostream* out) { *out << c.label; }

class RewrittenInput : public testing::TestWithParam<RewriteCase> {};

// Rewrites `file` in place, a block at a time from start to end and over
// again, until told to stop.
class Rewriter {
 public:
  Rewriter(const std::filesystem::path& file, std::string unit, off_t size)
      : fd_(::open(file.c_str(), O_WRONLY | O_CLOEXEC)) {
    std::string block;
    while (block.size() < kBlockBytes) block += unit;
    thread_ = std::thread([this, block, size] {
      for (off_t at = 0; !stop_; at = (at + kBlockBytes) % size) {
        if (::pwrite(fd_, block.data(), kBlockBytes, at) < 0) return;
      }
    });
  }
  ~Rewriter() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  Rewriter(const Rewriter&) = delete;
  Rewriter& operator=(const Rewriter&) = delete;

 private:
  static constexpr std::size_t kBlockBytes = 64 << 10;
  int fd_;
  std::atomic<bool> stop_ = false;
  std::thread thread_;
};

TEST_P(RewrittenInput, FailsInsteadOfGivingAMixedText) {
  TempDir dir;
  const std::filesystem::path file = dir / "input.txt";
  // Big enough that the load takes far longer than the rewrite of a block.
  constexpr std::size_t kFileBytes = std::size_t{128} << 20;
  std::string bytes;
  bytes.reserve(kFileBytes);
  while (bytes.size() < kFileBytes) bytes += GetParam().old_unit;
  WriteFileBytes(file, bytes);

  textstream::StreamPtr stream = OpenStream(GetParam().charset);
  Require(stream->WriteText(u"earlier"), "WriteText");
  Require(stream->Position(0), "Position");
  textstream::Status loaded = textstream::Status::Ok();
  {
    const Rewriter rewriter(file, GetParam().new_unit,
                            static_cast<off_t>(kFileBytes));
    loaded = stream->LoadFromFile(PathArg(file));
  }
  EXPECT_EQ(loaded.code(), textstream::StatusCode::kFileSystem);
  EXPECT_EQ(loaded.message(), "Cannot read \"" + file.string() +
                                  "\": it was changed while being read, so "
                                  "what was read may be part old and part "
                                  "new.");
  const std::u16string text = WholeText(*stream);
  EXPECT_TRUE(text == u"earlier")
      << "the stream holds " << text.size() << " units, not its earlier text";
}

// The one-pass conversion reads as it writes: the rewrite is noticed before
// the target is replaced, and the earlier target stays.
TEST_P(RewrittenInput, FailsAConversionAndKeepsTheTarget) {
  TempDir dir;
  const std::filesystem::path file = dir / "input.txt";
  const std::filesystem::path target = dir / "output.txt";
  constexpr std::size_t kFileBytes = std::size_t{128} << 20;
  std::string bytes;
  bytes.reserve(kFileBytes);
  while (bytes.size() < kFileBytes) bytes += GetParam().old_unit;
  WriteFileBytes(file, bytes);
  WriteFileBytes(target, "earlier");

  textstream::ConversionSource source;
  source.path = PathArg(file);
  source.charset = GetParam().charset;
  textstream::ConversionTarget destination;
  destination.path = PathArg(target);
  destination.charset = textstream::kShiftJis;
  textstream::ConversionReport report;
  textstream::Status converted = textstream::Status::Ok();
  {
    const Rewriter rewriter(file, GetParam().new_unit,
                            static_cast<off_t>(kFileBytes));
    converted = textstream::Convert(source, destination, {}, report);
  }
  EXPECT_EQ(converted.code(), textstream::StatusCode::kFileSystem);
  EXPECT_EQ(converted.message(), "Cannot read \"" + file.string() +
                                     "\": it was changed while being read, so "
                                     "what was read may be part old and part "
                                     "new.");
  EXPECT_EQ(ReadFileBytes(target), "earlier");
}

INSTANTIATE_TEST_SUITE_P(
    Loads, RewrittenInput,
    testing::Values(
        // Read whole and checked as it stands.
        RewriteCase{"Held", textstream::kUtf8, "abc\n", "xyz\n"},
        // Read into the text in place.
        RewriteCase{"InPlace", textstream::kUtf16Le, std::string("a\0\n\0", 4),
                    std::string("z\0\n\0", 4)}),
    LabelParamName());

}  // namespace
}  // namespace textstream_test
