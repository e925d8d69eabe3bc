// Inputs that the fuzz targets (fuzz/) found to break the component, kept so
// the fault stays fixed. Where the input was a file it lies in fixtures/.
// Some of the faults were undefined behaviour with no visible effect in a
// normal build; scripts/test-sanitized.sh is the run that catches those.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "test_support.h"

namespace textstream_test {
namespace {

const std::filesystem::path kFixtures = TEXTSTREAM_FIXTURE_DIR;

class Regression : public testing::TestWithParam<Charset> {};

// fuzz_load, first input: an empty file. Closing up the decoded pieces
// passed the empty text's null data pointer to memmove.
TEST_P(Regression, EmptyFileLoadsAsNoText) {
  textstream::StreamPtr stream = OpenStream(Name(GetParam()));
  Require(stream->WriteText(u"earlier"), "WriteText");
  const textstream::Status loaded =
      stream->LoadFromFile(PathArg(kFixtures / "empty-file.txt"));
  ASSERT_TRUE(loaded.ok()) << loaded.message();
  EXPECT_EQ(PositionOf(*stream), 0);
  EXPECT_TRUE(WholeText(*stream).empty());
}

// What saving no text writes: the byte-order mark alone, or nothing.
std::string_view EmptySave(Charset charset) {
  switch (charset) {
    case Charset::kUtf16Be:
      return "\xFE\xFF";
    case Charset::kUtf16Le:
      return "\xFF\xFE";
    case Charset::kUtf8:
      return "\xEF\xBB\xBF";
    default:
      return "";
  }
}

// fuzz_save and fuzz_roundtrip, first inputs: no text at all. Writing it
// into a new stream, or copying an empty stream into one, passed a null
// pointer to memmove.
TEST_P(Regression, NoTextWritesCopiesAndSaves) {
  TempDir dir;
  textstream::StreamPtr empty = OpenStream(textstream::kUtf16Le);
  textstream::StreamPtr stream = OpenStream(Name(GetParam()));
  Require(stream->WriteText(u""), "WriteText");
  Require(empty->CopyTo(stream.get(), textstream::adCopyAll), "CopyTo");
  Require(stream->WriteText(u""), "WriteText after the copy");
  EXPECT_EQ(PositionOf(*stream), 0);

  const std::filesystem::path target = dir / "out.txt";
  ASSERT_TRUE(
      stream->SaveToFile(PathArg(target), textstream::adSaveCreateOverWrite)
          .ok());
  EXPECT_EQ(ReadFileBytes(target), EmptySave(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(InEveryCharset, Regression,
                         testing::ValuesIn(model::kAllCharsets),
                         CharsetParamName);

}  // namespace
}  // namespace textstream_test
