// A conversion in one pass (textstream/conversion.h) is held to loading,
// copying and saving: the same bytes, and the same first failure in the same
// words, wherever a block, a piece or the caller's prefix ends, whether the
// input is a file, a FIFO or a descriptor, and the output a file or a pipe.
#include "textstream/conversion.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <vector>

#include "pipeline/block_source.h"
#include "test_support.h"

namespace textstream_test {
namespace {

using textstream::StatusCode;

constexpr std::size_t kMiB = std::size_t{1} << 20;

// Lines every charset holds, each ending in ASCII.
std::u16string MixedText(std::size_t min_units) {
  static const std::u16string kLines[] = {
      u"日本語のテキストを変換します。\r\n",
      u"ASCII text with digits 0123456789 and (punctuation).\n",
      u"カタカナ、ひらがな、漢字：東京都千代田区１－２－３\r\n",
      u"全角ＡＢＣ　記号※〒→★①㈱\n",
  };
  std::u16string text;
  for (std::size_t i = 0; text.size() < min_units; ++i)
    text += kLines[i % std::size(kLines)];
  return text;
}

// How the input reaches the conversion.
enum class Feed {
  kPath,        // a regular file by name
  kFifo,        // a FIFO by name, written by another thread
  kDescriptor,  // a file's descriptor, after the caller read a prefix of it
};

struct Converted {
  textstream::Status status = textstream::Status::Ok();
  textstream::ConversionReport report;
  std::string bytes;  // the target, when the conversion succeeded
};

// Converts `bytes` in `from` into dir/target.txt in `to`; with kDescriptor
// the first `prefix` bytes are read by the caller and handed over.
Converted ConvertBytes(const TempDir& dir, std::u16string_view from,
                       std::u16string_view to, const std::string& bytes,
                       Feed feed, std::size_t prefix = 0,
                       const textstream::ConversionOptions& options = {}) {
  const std::filesystem::path source = dir / "source.txt";
  const std::filesystem::path target = dir / "target.txt";
  std::filesystem::remove(source);
  std::thread writer;
  if (feed == Feed::kFifo) {
    EXPECT_EQ(::mkfifo(source.c_str(), 0600), 0);
    std::signal(SIGPIPE, SIG_IGN);
    writer =
        std::thread([&] { std::ofstream(source, std::ios::binary) << bytes; });
  } else {
    WriteFileBytes(source, bytes);
  }
  textstream::ConversionSource in;
  in.path = PathArg(source);
  in.charset = from;
  std::string already_read;
  int fd = -1;
  if (feed == Feed::kDescriptor) {
    fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    already_read.resize(prefix);
    EXPECT_EQ(::read(fd, already_read.data(), prefix),
              static_cast<ssize_t>(prefix));
    in.descriptor = fd;
    in.already_read = already_read;
  }
  Converted result;
  result.status = textstream::Convert(
      in, {.path = PathArg(target), .charset = std::u16string(to)}, options,
      result.report);
  if (fd >= 0) ::close(fd);
  if (writer.joinable()) writer.join();
  if (result.status.ok()) result.bytes = ReadFileBytes(target);
  return result;
}

// What loading `bytes` in `charset` from dir/source.txt says.
textstream::Status LoadStatus(const TempDir& dir, std::u16string_view charset,
                              const std::string& bytes) {
  const std::filesystem::path source = dir / "source.txt";
  std::filesystem::remove(source);
  WriteFileBytes(source, bytes);
  return OpenStream(charset)->LoadFromFile(PathArg(source));
}

using CharsetPair = std::tuple<Charset, Charset>;

std::string PairName(const testing::TestParamInfo<CharsetPair>& info) {
  return NameInTests(std::get<0>(info.param)) + "To" +
         NameInTests(std::get<1>(info.param));
}

class Conversion : public testing::TestWithParam<CharsetPair> {};

// Several blocks, each cut into pieces; the prefix ends inside a character,
// at a block's end and past it.
TEST_P(Conversion, GivesTheBytesOfSavingTheText) {
  const auto [from, to] = GetParam();
  TempDir dir;
  const std::size_t block = textstream::detail::BlockBytes();
  for (std::size_t padding = 0; padding < 2; ++padding) {
    const std::u16string text =
        std::u16string(padding, u'x') + MixedText(3 * kMiB);
    const Encoded source = EncodeWithStream(dir, Name(from), text);
    Require(source.status, "writing the source");
    const Encoded expected = EncodeWithStream(dir, Name(to), text);
    Require(expected.status, "saving the text");
    struct Way {
      Feed feed;
      std::size_t prefix;
      bool lossy = false;  // asked to go past what is not there
    };
    std::vector<Way> ways = {{Feed::kPath, 0}};
    if (padding == 1) {
      ways.insert(ways.end(), {{Feed::kFifo, 0},
                               {Feed::kDescriptor, 0},
                               {Feed::kDescriptor, 7},
                               {Feed::kDescriptor, block - 1},
                               {Feed::kDescriptor, block + 5}});
    }
    // A valid text converts alike when malformed input would be replaced:
    // a character that a block's end cuts short is no error.
    ways.push_back({Feed::kPath, 0, true});
    for (const Way& way : ways) {
      textstream::ConversionOptions options;
      if (way.lossy) {
        options.malformed = textstream::Malformed::kReplace;
        options.unmappable = textstream::Unmappable::kReplace;
      }
      const Converted converted =
          ConvertBytes(dir, Name(from), Name(to), source.bytes, way.feed,
                       way.prefix, options);
      ASSERT_TRUE(converted.status.ok()) << converted.status.message();
      EXPECT_TRUE(converted.bytes == expected.bytes)
          << "padding " << padding << ", feed " << static_cast<int>(way.feed)
          << ", prefix " << way.prefix << (way.lossy ? ", lossy" : "");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Charsets, Conversion,
    testing::Combine(testing::ValuesIn(model::kAllCharsets),
                     testing::ValuesIn(model::kAllCharsets)),
    PairName);

// `bytes` with a malformed sequence at `at`: 0xFF, which no ASCII-based
// charset here starts a character with, or a lone low surrogate in UTF-16.
std::string MalformedAt(std::string bytes, Charset charset, std::size_t at) {
  if (charset == Charset::kUtf16Le || charset == Charset::kUtf16Be) {
    at &= ~std::size_t{1};
    bytes[at] = charset == Charset::kUtf16Le ? '\x00' : '\xDC';
    bytes[at + 1] = charset == Charset::kUtf16Le ? '\xDC' : '\x00';
  } else {
    bytes[at] = '\xFF';
  }
  return bytes;
}

// `bytes` cut short after `from`, inside a character: after a lead byte
// (the first non-ASCII byte after an ASCII one), in an escape, or between the
// two bytes of a UTF-16 unit.
std::string CutShort(const std::string& bytes, Charset charset,
                     std::size_t from) {
  if (charset == Charset::kUtf16Le || charset == Charset::kUtf16Be)
    return bytes.substr(0, from | 1);
  if (charset == Charset::kIso2022Jp)
    return bytes.substr(0, bytes.find('\x1B', from) + 1);
  std::size_t at = from;
  while (bytes[at] & 0x80) ++at;
  while (!(bytes[at] & 0x80)) ++at;
  return bytes.substr(0, at + 1);
}

class MalformedConversion : public testing::TestWithParam<Charset> {};

// At a block's end, just after it, inside the prefix's last bytes, and a
// file that ends inside a character: the load's very message.
TEST_P(MalformedConversion, FailsAsTheLoadDoes) {
  const Charset charset = GetParam();
  TempDir dir;
  const std::size_t block = textstream::detail::BlockBytes();
  const Encoded source =
      EncodeWithStream(dir, Name(charset), MixedText(2 * block + kMiB));
  Require(source.status, "writing the source");
  ASSERT_GT(source.bytes.size(), 2 * block + 4);
  std::vector<std::string> inputs;
  for (const std::size_t at :
       {std::size_t{40}, block - 3, block - 1, block, block + 2, 2 * block - 2})
    inputs.push_back(MalformedAt(source.bytes, charset, at));
  inputs.push_back(CutShort(source.bytes, charset, 2 * block));
  for (const std::string& input : inputs) {
    const textstream::Status loaded = LoadStatus(dir, Name(charset), input);
    ASSERT_EQ(loaded.code(), StatusCode::kMalformedInput) << loaded.message();
    for (const auto& [feed, prefix] : {std::pair{Feed::kPath, std::size_t{0}},
                                       {Feed::kFifo, 0},
                                       {Feed::kDescriptor, block - 2}}) {
      const Converted converted =
          ConvertBytes(dir, Name(charset), kUtf8, input, feed, prefix);
      EXPECT_EQ(converted.status.code(), StatusCode::kMalformedInput);
      EXPECT_EQ(converted.status.message(), loaded.message())
          << "feed " << static_cast<int>(feed);
      EXPECT_FALSE(std::filesystem::exists(dir / "target.txt"));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Charsets, MalformedConversion,
                         testing::ValuesIn(model::kAllCharsets),
                         CharsetParamName);

class UnrepresentableConversion : public testing::TestWithParam<Charset> {};

// Placed by line and column as saving the text places it, wherever it falls
// among blocks and pieces; the earlier target stays as it was.
TEST_P(UnrepresentableConversion, FailsAsTheSaveDoes) {
  TempDir dir;
  const std::u16string text = MixedText(5 * kMiB);
  const std::filesystem::path target = dir / "target.txt";
  for (const std::size_t eighths : {0, 1, 3, 4, 7}) {
    const std::size_t at =
        eighths == 0 ? 2 : text.find(u'\n', text.size() / 8 * eighths) + 4;
    std::u16string bad = text;
    bad[at] = u'\u0E01';       // THAI CHARACTER KO KAI: no JIS charset holds it
    bad.insert(at + 1, u"😀");  // a pair after it counts as one column
    const Encoded source = EncodeWithStream(dir, kUtf8, bad);
    Require(source.status, "writing the source");
    bad[at + 1 + text.size() / 16] = u'\u0E02';  // the first stays first
    const Encoded whole = EncodeWithStream(dir, Name(GetParam()), bad);
    ASSERT_EQ(whole.status.code(), StatusCode::kUnrepresentable);
    WriteFileBytes(target, "earlier");

    const Converted converted =
        ConvertBytes(dir, kUtf8, Name(GetParam()), source.bytes, Feed::kPath);
    EXPECT_EQ(converted.status.code(), StatusCode::kUnrepresentable);
    EXPECT_EQ(converted.status.message(), whole.status.message());
    EXPECT_EQ(ReadFileBytes(target), "earlier");
    EXPECT_EQ(dir.Entries().size(), 2u);  // the source and the earlier target
  }
}

INSTANTIATE_TEST_SUITE_P(Charsets, UnrepresentableConversion,
                         testing::ValuesIn(model::kJisCharsets),
                         CharsetParamName);

// A pipe gets the bytes; past what is held back, a late failure leaves
// what went out, and the report says how much that was.
TEST(ConversionToAPipe, ReportsTheBytesSentBeforeAFailure) {
  TempDir dir;
  std::signal(SIGPIPE, SIG_IGN);
  const std::string ok = "short text\n";
  // U+0E01 at the end, which Shift_JIS lacks.
  const std::string late = std::string(80 * kMiB, 'a') + "\xE0\xB8\x81";
  for (const std::string* input : std::vector{&ok, &late}) {
    WriteFileBytes(dir / "source.txt", *input);
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    std::string out;
    std::thread reader([&] {
      char buffer[1 << 16];
      for (ssize_t got; (got = ::read(fds[0], buffer, sizeof buffer)) > 0;)
        out.append(buffer, static_cast<std::size_t>(got));
    });
    textstream::ConversionSource in;
    in.path = PathArg(dir / "source.txt");
    in.charset = kUtf8;
    textstream::ConversionTarget target;
    target.path = u"(pipe)";
    target.descriptor = fds[1];
    target.charset = kShiftJis;
    textstream::ConversionReport report;
    const textstream::Status status =
        textstream::Convert(in, target, {}, report);
    ::close(fds[1]);
    reader.join();
    ::close(fds[0]);
    if (input == &ok) {
      EXPECT_TRUE(status.ok()) << status.message();
      EXPECT_EQ(out, ok);
    } else {
      EXPECT_EQ(status.code(), StatusCode::kUnrepresentable);
      EXPECT_NE(status.message().find("line 1, column 83886081 "),
                std::string::npos)
          << status.message();
      EXPECT_GT(out.size(), 64 * kMiB);
      EXPECT_EQ(out, std::string(out.size(), 'a'));
    }
    EXPECT_EQ(report.bytes_sent, out.size());
  }
}

// Conversions side by side on several threads keep to their own files.
TEST(ConversionsSideBySide, EachGivesItsOwnBytes) {
  TempDir dir;
  constexpr int kThreads = 8;
  std::vector<std::thread> threads;
  std::vector<int> wrong(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const std::string name = std::to_string(t);
      const std::string text = "行 " + name + "\n" + std::string(t * 1000, 'x');
      WriteFileBytes(dir / (name + ".in"), text);
      for (int round = 0; round < 20; ++round) {
        textstream::ConversionSource in;
        in.path = PathArg(dir / (name + ".in"));
        in.charset = kUtf8;
        textstream::ConversionTarget out;
        out.path = PathArg(dir / (name + ".out"));
        out.charset = kUtf8;
        textstream::ConversionReport report;
        textstream::ConversionOptions options;
        options.byte_order_mark = textstream::ByteOrderMark::kWithout;
        const bool same = textstream::Convert(in, out, options, report).ok() &&
                          ReadFileBytes(dir / (name + ".out")) == text;
        wrong[t] += !same;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong, std::vector<int>(kThreads));
}

// A loaded text is saved block by block: a character the target lacks is
// still named by line and column when memory could not hold the text
// decoded whole.
TEST(HeldTextUnderAMemoryLimit, NamesTheCharacterItCannotWrite) {
  TempDir dir;
  std::string bytes(150 * kMiB, 'a');
  bytes += "\n\xE0\xB8\x81";
  WriteFileBytes(dir / "source.txt", bytes);
  const Report report = RunInChild([&] {
    textstream::StreamPtr read = OpenStream(kUtf8);
    Require(read->LoadFromFile(PathArg(dir / "source.txt")), "loading");
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0;
    statm >> pages;
    // Room for the blocks of a save, not for the text (300 MB as UTF-16).
    const rlim_t limit = pages * ::sysconf(_SC_PAGESIZE) + 120 * kMiB;
    const rlimit memory{limit, limit};
    ::setrlimit(RLIMIT_AS, &memory);
    textstream::StreamPtr write = OpenStream(kShiftJis);
    Require(read->CopyTo(write.get(), textstream::adCopyAll), "copying");
    const textstream::Status saved = write->SaveToFile(
        PathArg(dir / "target.txt"), textstream::adSaveCreateOverWrite);
    return Report{saved.message()};
  });
  ASSERT_EQ(report.size(), 1u);
  EXPECT_EQ(report[0],
            "Cannot write U+0E01 \"\xE0\xB8\x81\" in shift_jis: the character "
            "at line 2, column 1 has no code in this charset.");
}

// Which side failed, on which file and why, as data: a caller tells a source it
// cannot read from a target it cannot write without reading the words.
TEST(ConversionFailure, NamesItsSideAndFile) {
  TempDir dir;
  const std::filesystem::path present = dir / "present.txt";
  WriteFileBytes(present, "text");
  struct Case {
    std::filesystem::path source;
    std::filesystem::path target;
    textstream::FailedSide side;
    std::filesystem::path file;
    int system_error;
  };
  const Case cases[] = {
      {dir / "missing.txt", dir / "out.txt", textstream::FailedSide::kReading,
       dir / "missing.txt", ENOENT},
      {dir.path(), dir / "out.txt", textstream::FailedSide::kReading,
       dir.path(), EISDIR},
      {present, dir / "no" / "out.txt", textstream::FailedSide::kWriting,
       dir / "no" / "out.txt", ENOENT},
      {present, dir.path(), textstream::FailedSide::kWriting, dir.path(),
       EISDIR},
  };
  for (const Case& c : cases) {
    textstream::ConversionSource source;
    source.path = PathArg(c.source);
    source.charset = kUtf8;
    textstream::ConversionReport report;
    const textstream::Status status = textstream::Convert(
        source,
        {.path = PathArg(c.target), .charset = std::u16string(kShiftJis)}, {},
        report);
    EXPECT_EQ(status.code(), StatusCode::kFileSystem) << status.message();
    EXPECT_EQ(status.place().side, c.side) << status.message();
    EXPECT_TRUE(status.place().file == PathArg(c.file)) << status.message();
    EXPECT_EQ(status.place().system_error, c.system_error) << status.message();
    EXPECT_EQ(status.reason().find(c.file.native()), std::string::npos)
        << status.reason();
  }
}

}  // namespace
}  // namespace textstream_test
