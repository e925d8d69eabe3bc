// A reader that closes textconv's output ends textconv quietly by SIGPIPE,
// as it ends cat and iconv, whatever textconv was printing.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "run_textconv.h"

namespace {

using textconv_test::Closed;
using textconv_test::Feed;
using textconv_test::RunTextconv;
using textconv_test::TempDir;
using textconv_test::WriteFileBytes;

// The text 日本語 as three two-byte codes and a newline. It is fed both as the file sjis.txt and as
// standard input, so rows with and without a file operand convert the same bytes.
const std::string kShiftJis = "\x93\xFA\x96\x7B\x8C\xEA\n";

struct Case {
  const char* name;
  std::vector<std::string> arguments;
  // The stream whose reader is gone: the error stream for rows that provoke a message, standard
  // output for the others.
  Closed closed;
};

const Case kCases[] = {
    {"Help", {"--help"}, Closed::kOutput},
    {"List", {"-l"}, Closed::kOutput},
    {"Version", {"--version"}, Closed::kOutput},
    {"Detect", {"--detect", "sjis.txt"}, Closed::kOutput},
    {"ConvertedText",
     {"-f", "sjis", "-t", "utf-8", "sjis.txt"},
     Closed::kOutput},
    {"ConvertedStandardInput", {"-f", "sjis", "-t", "utf-8"}, Closed::kOutput},
    {"ManyFiles",
     {"-f", "sjis", "-t", "utf-8", "sjis.txt", "sjis.txt", "sjis.txt"},
     Closed::kOutput},
    {"Message", {"-f", "utf-8", "-t", "sjis", "sjis.txt"}, Closed::kError},
    {"UsageMessage", {"--frobnicate"}, Closed::kError},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class ClosedPipeTest : public testing::TestWithParam<Case> {};

TEST_P(ClosedPipeTest, EndsQuietlyBySigpipe) {
  const Case& c = GetParam();
  TempDir dir;
  WriteFileBytes(dir.path() / "sjis.txt", kShiftJis);
  const auto outcome =
      RunTextconv(c.arguments, dir.path(), kShiftJis, Feed::kPipe, c.closed);
  // 128 plus the signal number is how a shell reports death by a signal, 141 where SIGPIPE is 13.
  // A program that ignored the signal and exited by itself would give a small status such as 1 or
  // 2.
  EXPECT_EQ(outcome.status, 128 + SIGPIPE);
  if (c.closed == Closed::kOutput) {
    // Only when the output is the closed one can the error stream still be read, and a complaint
    // about the failed write would show there.
    EXPECT_EQ(outcome.err, "");
  }
}

INSTANTIATE_TEST_SUITE_P(Textconv, ClosedPipeTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) {
                           // gtest takes only letters, digits and underscores here, and each name
                           // must be unique in the table.
                           return std::string(info.param.name);
                         });

// Output to a file does not touch standard output, closed or not.
TEST(ClosedPipe, DoesNotEndAConversionThatWritesAFile) {
  TempDir dir;
  WriteFileBytes(dir.path() / "sjis.txt", kShiftJis);
  const auto outcome =
      RunTextconv({"-f", "sjis", "-t", "utf-8", "-o", "out.txt", "sjis.txt"},
                  dir.path(), {}, Feed::kPipe, Closed::kOutput);
  EXPECT_EQ(outcome.status, 0) << outcome.err;
}

}  // namespace
