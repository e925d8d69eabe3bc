// Bytes a charset's decoder does not accept fail LoadFromFile with a message
// naming the file, the charset and the offset of the first byte of the bad
// sequence, and leave the stream's text, charset and position as they were.
#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace textstream_test {
namespace {

// One row of the tables below: the bytes of a file that must not load, and where the message must
// say they go wrong. The offset counts raw bytes from the start of the file, so byte-order marks,
// escape sequences and earlier good characters count too.
struct MalformedCase {
  std::u16string_view charset;
  std::string bytes;
  std::size_t offset;  // of the first byte of the malformed sequence
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// MalformedCase. The bytes are shown in hex because they are malformed and would garble the test
// log.
void PrintTo(const MalformedCase& c, std::ostream* out) {
  *out << Utf8(c.charset) << " [" << Hex(c.bytes) << "] at " << c.offset;
}

// "ShiftJis_61_62_FD_AtByte2": the charset, the bytes and the offset.
std::string CaseName(const testing::TestParamInfo<MalformedCase>& info) {
  // GoogleTest needs each name to be unique within an instantiation, so two rows with the same
  // charset, bytes and offset would clash.
  return NameInTests(info.param.charset) + "_" +
         BytesInTestName(info.param.bytes) + "_AtByte" +
         std::to_string(info.param.offset);
}

// `text` (ASCII) as a file in `charset`.
std::string AsciiFile(std::u16string_view charset, std::string_view text) {
  // The two UTF-16 charsets get a zero high byte for each character: 'e' becomes 00 65 in
  // big-endian order and 65 00 in little-endian order. For the other charsets used here ASCII
  // bytes stand for themselves. No byte-order mark is written.
  std::string bytes;
  for (const char c : text) {
    if (charset == kUtf16Be) bytes += '\0';
    bytes += c;
    if (charset == kUtf16Le) bytes += '\0';
  }
  return bytes;
}

class MalformedInput : public testing::TestWithParam<MalformedCase> {};

// The good file is written in the charset of the row, so both loads run on one stream with no
// charset change between them.
TEST_P(MalformedInput, FailsNamingTheOffsetAndKeepsTheEarlierText) {
  const MalformedCase& c = GetParam();
  TempDir dir;
  const std::string earlier = "earlier text\n";
  WriteFileBytes(dir / "good.txt", AsciiFile(c.charset, earlier));
  WriteFileBytes(dir / "bad.txt", c.bytes);

  textstream::StreamPtr stream = OpenStream(c.charset);
  Require(stream->LoadFromFile(PathArg(dir / "good.txt")), "loading good.txt");
  // Reading three characters moves the position off zero. Without this step, a failed load that
  // reset the position to 0 would go unnoticed.
  std::u16string skipped;
  Require(stream->ReadText(3, skipped), "ReadText");

  const textstream::Status status =
      stream->LoadFromFile(PathArg(dir / "bad.txt"));
  EXPECT_EQ(status.code(), textstream::StatusCode::kMalformedInput);
  EXPECT_TRUE(NamesNumber(status.message(), "byte offset ", c.offset))
      << status.message();
  EXPECT_NE(status.message().find((dir / "bad.txt").string()),
            std::string::npos)
      << status.message();
  EXPECT_NE(status.message().find(Utf8(c.charset)), std::string::npos)
      << status.message();

  // The position is checked before WholeText, so the value seen is the one the failed load left,
  // whatever reading the text does to it.
  EXPECT_EQ(PositionOf(*stream), 3);
  EXPECT_TRUE(CharsetOf(*stream) == c.charset);
  EXPECT_EQ(Utf8(WholeText(*stream)), earlier);
}

// The size is passed because a std::string built from a bare pointer stops at the first zero byte:
// "\x00\xDC" would come out empty. The size must not exceed the length of the literal.
std::string Bytes(const char* data, std::size_t size) {
  return std::string(data, size);
}

// The offset names the lead byte even when the trail byte is the wrong one. In 82 A0 81 FD the
// first pair is a whole character, so the bad sequence starts at 2, not at 3 where FD stands.
// Trail bytes 20 and 7F lie outside the range allowed after a lead.
INSTANTIATE_TEST_SUITE_P(
    ShiftJis, MalformedInput,
    testing::Values(
        MalformedCase{kShiftJis, "\xA0", 0},
        MalformedCase{kShiftJis, "ab\xFD", 2},
        MalformedCase{kShiftJis, "\xFE", 0},
        MalformedCase{kShiftJis, "\xFF", 0},
        MalformedCase{kShiftJis, "abc\x81", 3},  // ends after a lead
        MalformedCase{kShiftJis, "\x81\x20z", 0},
        MalformedCase{kShiftJis, "\x81\x7F", 0},
        MalformedCase{kShiftJis, "\x82\xA0\x81\xFD", 2},
        MalformedCase{kShiftJis, "\x85\x40", 0},  // empty row 9
        MalformedCase{kShiftJis, "\xFC\x4C", 0},  // past the IBM rows
        // UTF-8's byte-order mark means nothing here.
        MalformedCase{kShiftJis, "\xEF\xBB\xBF", 0}),
    CaseName);

// A row number is the lead byte minus A0, so A9 is row 9 and F5 is row 85. After 8E only A1 to DF
// are half-width katakana, which makes E0 the first value past the end. 8F opens a three-byte
// sequence, so 8F A2 is cut short.
INSTANTIATE_TEST_SUITE_P(
    EucJp, MalformedInput,
    testing::Values(
        MalformedCase{kEucJp, "\x80", 0}, MalformedCase{kEucJp, "a\xA0", 1},
        MalformedCase{kEucJp, "\xFF", 0},
        MalformedCase{kEucJp, "\xA4\xA2\xA4", 2},
        MalformedCase{kEucJp, "\xA4\x21", 0},
        MalformedCase{kEucJp, "\xA9\xA1", 0},  // empty row 9
        MalformedCase{kEucJp, "\xF5\xA1", 0},  // row 85
        MalformedCase{kEucJp, "\xFC\xEF", 0},  // past the IBM rows
        MalformedCase{kEucJp, "\x8E", 0}, MalformedCase{kEucJp, "\x8E\xE0", 0},
        MalformedCase{kEucJp, "\x8F\xA2", 0},
        MalformedCase{kEucJp, "x\x8F\xA1\xA1", 1},  // empty 0212 row
        MalformedCase{kEucJp, "\x8F\x41\xA1", 0}),
    CaseName);

// Escape sequences are three bytes here, so the first byte after one at the start has offset 3. Of
// two escapes with no character between them, the second is the malformed one: in the row with "a"
// the first takes bytes 1 to 3 and the error is at 4. In the half-width katakana set 5F is the
// last valid byte, so 60 fails.
INSTANTIATE_TEST_SUITE_P(
    Iso2022Jp, MalformedInput,
    testing::Values(
        MalformedCase{kIso2022Jp, "\x1B(B\x1B(B", 3},  // two in a row
        MalformedCase{kIso2022Jp, "a\x1B$B\x1B(Bb", 4},
        MalformedCase{kIso2022Jp, "\x1B(X", 0},  // unknown
        MalformedCase{kIso2022Jp, "\x1B$(D", 0},
        MalformedCase{kIso2022Jp, "ab\x1B", 2},
        MalformedCase{kIso2022Jp, "\x1B$", 0},
        MalformedCase{kIso2022Jp, "\x0E", 0},
        MalformedCase{kIso2022Jp, "a\x0F", 1},
        MalformedCase{kIso2022Jp, "\x80", 0},
        MalformedCase{kIso2022Jp, "\x1B$B\x30", 3},
        MalformedCase{kIso2022Jp, "\x1B$B0!\n", 5},  // a line end in JIS X 0208
        MalformedCase{kIso2022Jp, "\x1B$B)!", 3},    // empty row 9
        MalformedCase{kIso2022Jp, "\x1B$B0\x1B(B", 3},
        MalformedCase{kIso2022Jp, "\x1B(I\x60", 3},
        MalformedCase{kIso2022Jp, "\x1B(Ia", 3},
        MalformedCase{kIso2022Jp, "\x1B(J\x80", 3}),
    CaseName);

// Several rows sit just outside a limit. E0 9F BF would decode to U+07FF, which fits in two bytes,
// and F0 8F BF BF to U+FFFF, which fits in three, so both are overlong. F4 90 80 80 would be
// U+110000.
INSTANTIATE_TEST_SUITE_P(
    Utf8, MalformedInput,
    testing::Values(MalformedCase{kUtf8, "\xC0\x80", 0},  // overlong
                    MalformedCase{kUtf8, "a\xC1\xBF", 1},
                    MalformedCase{kUtf8, "\xE0\x80\x80", 0},
                    MalformedCase{kUtf8, "\xE0\x9F\xBF", 0},
                    MalformedCase{kUtf8, "\xED\xA0\x80", 0},  // a surrogate
                    MalformedCase{kUtf8, "\xF0\x8F\xBF\xBF", 0},
                    MalformedCase{kUtf8, "\xF4\x90\x80\x80",
                                  0},  // past U+10FFFF
                    MalformedCase{kUtf8, "\xF5\x80\x80\x80", 0},
                    MalformedCase{kUtf8, "\x80", 0},
                    MalformedCase{kUtf8, "ab\xE3\x81", 2},
                    MalformedCase{kUtf8, "\xC3\x28", 0},
                    MalformedCase{kUtf8, "\xE3\x81\x82\xE3\x28\x82", 3},
                    // The byte-order mark counts in the offset.
                    MalformedCase{kUtf8, "\xEF\xBB\xBF\xFF", 3}),
    CaseName);

// A lone high surrogate is reported at its own offset, not at the unit that fails to complete it:
// in 61 00 00 D8 41 00 that is 2, not 4. The first literal is split after \xFE because the
// following "a" would otherwise be read as another hex digit.
INSTANTIATE_TEST_SUITE_P(
    Utf16, MalformedInput,
    testing::Values(MalformedCase{kUtf16Le,
                                  Bytes("\xFF\xFE"
                                        "a\0b",
                                        5),
                                  4},
                    MalformedCase{kUtf16Le, "a", 0},
                    MalformedCase{kUtf16Le, Bytes("\x00\xDC", 2), 0},
                    MalformedCase{kUtf16Le, Bytes("a\0\x00\xD8\x41\x00", 6), 2},
                    MalformedCase{kUtf16Le, Bytes("a\0\x00\xD8", 4), 2},
                    MalformedCase{kUtf16Le, Bytes("\x00\xD8\x00", 3), 0},
                    MalformedCase{kUtf16Be, Bytes("\xFE\xFF\x00", 3), 2},
                    MalformedCase{kUtf16Be, Bytes("\xDC\x00", 2), 0},
                    MalformedCase{kUtf16Be, Bytes("\xD8\x00\x00\x41", 4), 0}),
    CaseName);

}  // namespace
}  // namespace textstream_test
