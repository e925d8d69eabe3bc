// File names of any bytes: the system's name and the component's UTF-16 path
// map into each other without loss, and such names load, save and show.
#include "textstream/native_path.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "test_support.h"

namespace textstream_test {
namespace {

using textstream::NativeFromPath;
using textstream::PathFromNative;
using textstream::ReadableNative;

// One file name in three forms: the system's bytes, the UTF-16 path and the text for messages. A
// byte that is not part of well-formed UTF-8 becomes the code unit DC00 plus its value in the
// path, so E9 gives U+DCE9, and a \xE9 escape in the readable form.
struct NameCase {
  const char* label;
  std::string native;
  std::u16string path;
  std::string readable;
};

void PrintTo(const NameCase& c, std::ostream* out) {
  *out << "[" << Hex(c.native) << "] -> \"" << c.readable << "\"";
}

class NativeNames : public testing::TestWithParam<NameCase> {};

// The way back starts from the expected path, not from the result of the first call, so two errors
// that cancel out cannot pass.
TEST_P(NativeNames, MapToTheExpectedPathAndBackToTheSameBytes) {
  const NameCase& c = GetParam();
  EXPECT_EQ(PathFromNative(c.native), c.path);
  EXPECT_EQ(NativeFromPath(c.path), c.native);
  EXPECT_EQ(ReadableNative(c.native), c.readable);
}

// Malformed sequences are escaped byte by byte: ED A0 80 becomes three units, not the surrogate
// U+D800, and C0 AF does not turn into a slash. In the Shift_JIS path the letter e is spelled \x65
// because a plain e would be read as one more digit of \xDC83. A line feed stays as it is in the
// path and is escaped only for reading.
INSTANTIATE_TEST_SUITE_P(
    Names, NativeNames,
    testing::Values(
        NameCase{"Ascii", "EUC.txt", u"EUC.txt", "EUC.txt"},
        NameCase{"Utf8Japanese", "\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88.txt",
                 u"テスト.txt", "テスト.txt"},
        NameCase{"Utf8BeyondBmp", "\xF0\x9F\x98\x80", u"\U0001F600",
                 "\xF0\x9F\x98\x80"},
        NameCase{"ShiftJisBytes", "\x83\x65\x83\x58\x83\x67.txt",
                 u"\xDC83\x65\xDC83X\xDC83g.txt", "\\x83e\\x83X\\x83g.txt"},
        NameCase{"Latin1Byte", "caf\xE9.txt", u"caf\xDCE9.txt", "caf\\xE9.txt"},
        NameCase{"Utf8OfASurrogate", "\xED\xA0\x80", u"\xDCED\xDCA0\xDC80",
                 "\\xED\\xA0\\x80"},
        NameCase{"OverlongSlash", "\xC0\xAF", u"\xDCC0\xDCAF", "\\xC0\\xAF"},
        NameCase{"TruncatedSequence", "a\xE3\x83", u"a\xDCE3\xDC83",
                 "a\\xE3\\x83"},
        NameCase{"ControlCharacter", "a\nb", u"a\nb", "a\\x0Ab"}),
    LabelParamName());

// U+DC00 would stand for a zero byte, which no system name can hold. The literals are split so
// that the b is not taken as a further hex digit of the escape before it.
TEST(NativePathRefusals, PathsThatNoSystemNameSpellAreRefused) {
  EXPECT_FALSE(
      NativeFromPath(std::u16string(u"a\xD800"
                                    u"b")));
  EXPECT_FALSE(
      NativeFromPath(std::u16string(u"a\xDC00"
                                    u"b")));
  // The explicit length keeps the zero character and the b, since the constructor would otherwise
  // stop after the a.
  EXPECT_FALSE(NativeFromPath(std::u16string(u"a\0b", 3)));
}

TEST(NativePathRefusals, EveryByteStringSurvivesTheRoundTrip) {
  // Every one- and two-byte name, and each three-byte name from a UTF-8 lead.
  for (int a = 1; a < 256; ++a) {
    // Here b == 0 means that there is no second byte, which covers the one-byte names. Zero never
    // goes into a name because it ends one.
    for (int b = 0; b < 256; ++b) {
      std::string name{static_cast<char>(a)};
      if (b != 0) name += static_cast<char>(b);
      ASSERT_EQ(NativeFromPath(PathFromNative(name)), name) << Hex(name);
      if (a >= 0xE0 && b != 0) {
        // Third bytes are sampled in steps of 7, from 1 to 253, to keep the run short. The steps
        // still land inside the continuation range 80 to BF, for example on 86 and BE.
        for (int c = 1; c < 256; c += 7) {
          const std::string longer = name + static_cast<char>(c);
          ASSERT_EQ(NativeFromPath(PathFromNative(longer)), longer)
              << Hex(longer);
        }
      }
    }
  }
}

TEST(NativePathFiles, ANameOfAnyBytesLoadsSavesAndShowsInMessages) {
  TempDir dir;
  const std::filesystem::path input = dir / "\x83\x65\x83\x58\x83\x67.txt";
  const std::filesystem::path output = dir / "caf\xE9.txt";
  WriteFileBytes(input, "abc");

  textstream::StreamPtr stream = OpenStream(textstream::kUtf8);
  Require(stream->LoadFromFile(PathArg(input)), "LoadFromFile");
  Require(stream->Position(0), "Position(0)");
  Require(stream->Charset(textstream::kShiftJis), "Charset");
  // The text is plain ASCII, so saving it as Shift_JIS must give the same three bytes that were
  // loaded as UTF-8.
  Require(
      stream->SaveToFile(PathArg(output), textstream::adSaveCreateOverWrite),
      "SaveToFile");
  EXPECT_EQ(ReadFileBytes(output), "abc");
  EXPECT_EQ(dir.Entries(), (std::vector<std::string>{
                               "caf\xE9.txt", "\x83\x65\x83\x58\x83\x67.txt"}));

  const textstream::Status missing =
      stream->LoadFromFile(PathArg(dir / "\x83\x65.txt"));
  ASSERT_FALSE(missing.ok());
  // The byte 65 is a printable e, so only 83 is escaped. The closing quote in the pattern shows
  // that the name ends there.
  EXPECT_NE(missing.message().find("\\x83e.txt\""), std::string::npos)
      << missing.message();
}

TEST(NativePathFiles, AnUnusablePathFailsNamingTheCharacter) {
  textstream::StreamPtr stream = OpenStream(textstream::kUtf8);
  // The high surrogate is followed by a full stop, not a low surrogate, so the path has no system
  // name and the load fails before any file could be found.
  const textstream::Status status =
      stream->LoadFromFile(std::u16string(u"/tmp/a\xD800.txt"));
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.code(), textstream::StatusCode::kFileSystem);
  EXPECT_NE(status.message().find("U+D800"), std::string::npos)
      << status.message();
}

}  // namespace
}  // namespace textstream_test
