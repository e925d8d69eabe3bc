// The stream's operation rules: which argument values work, what a closed
// stream does, when the charset may change, what CopyTo copies, and that a
// failed load leaves the stream as it was.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "test_support.h"

namespace textstream_test {
namespace {

using textstream::StatusCode;
using textstream::StreamPtr;

// A stream holding `text` with its position at `position`.
StreamPtr StreamWith(std::u16string_view text, std::size_t position,
                     std::u16string_view charset = textstream::kUtf16Le) {
  // WriteText leaves the position after the text, so it is set back first. The stream accepts no
  // position but zero, so any other is reached by reading that many UTF-16 code units.
  StreamPtr stream = OpenStream(charset);
  Require(stream->WriteText(text), "WriteText");
  Require(stream->Position(0), "Position(0)");
  std::u16string skipped;
  Require(stream->ReadText(static_cast<std::int64_t>(position), skipped),
          "ReadText");
  return stream;
}

// Everything observable about a stream, to show a refused call changed
// nothing.
struct Snapshot {
  std::u16string text;
  std::int64_t position;
  std::u16string charset;
  // The defaulted comparison covers all three fields, and a field added later is compared too.
  bool operator==(const Snapshot&) const = default;
};

// The position is read before WholeText, then restored by rewinding and reading up to it again. A
// test can therefore take a snapshot in the middle of its work and go on with the same stream. The
// stream must be open, or the calls under Require fail.
Snapshot Take(textstream::Stream& stream) {
  const std::int64_t position = PositionOf(stream);
  const std::u16string charset = CharsetOf(stream);
  std::u16string text = WholeText(stream);
  std::u16string skipped;
  Require(stream.Position(0), "Position(0)");
  Require(stream.ReadText(position, skipped), "ReadText");
  return Snapshot{std::move(text), position, charset};
}

// A call kept as a value, so that the same list can be run against several streams. The name tells
// in a failure which call it was.
struct NamedCall {
  const char* name;
  std::function<textstream::Status(textstream::Stream&)> call;
};

// A stream is closed in two ways, never opened or opened and then closed, and both must refuse
// alike. None of the calls opens a stream, so their order does not matter.
TEST(ClosedStream, RefusesEveryCallButOpen) {
  TempDir dir;
  WriteFileBytes(dir / "in.txt", "abc");
  StreamPtr other = StreamWith(u"other text", 0);
  const std::vector<NamedCall> calls = {
      {"Close", [](auto& s) { return s.Close(); }},
      {"Position", [](auto& s) { return s.Position(0); }},
      {"GetPosition",
       [](auto& s) {
         std::int64_t p;
         return s.GetPosition(p);
       }},
      {"GetSize",
       [](auto& s) {
         std::int64_t n;
         return s.GetSize(n);
       }},
      {"Charset", [](auto& s) { return s.Charset(textstream::kUtf8); }},
      {"GetCharset",
       [](auto& s) {
         std::u16string name;
         return s.GetCharset(name);
       }},
      {"LoadFromFile",
       [&](auto& s) { return s.LoadFromFile(PathArg(dir / "in.txt")); }},
      {"SaveToFile",
       [&](auto& s) {
         return s.SaveToFile(PathArg(dir / "out.txt"),
                             textstream::adSaveCreateOverWrite);
       }},
      {"CopyTo", [&](auto& s) { return s.CopyTo(other.get(), -1); }},
      {"CopyTo into it", [&](auto& s) { return other->CopyTo(&s, -1); }},
      {"ReadText",
       [](auto& s) {
         std::u16string text;
         return s.ReadText(textstream::adReadAll, text);
       }},
      {"WriteText", [](auto& s) { return s.WriteText(u"x"); }},
  };

  StreamPtr never_opened;
  Require(textstream::CoStream::Create(never_opened), "Create");
  StreamPtr closed = StreamWith(u"text", 2);
  Require(closed->Close(), "Close");
  for (textstream::Stream* stream : {never_opened.get(), closed.get()}) {
    for (const NamedCall& c : calls) {
      const textstream::Status status = c.call(*stream);
      EXPECT_EQ(status.code(), StatusCode::kNotOpen) << c.name;
      EXPECT_FALSE(status.message().empty()) << c.name;
    }
  }
  // The folder listing shows that the refused SaveToFile calls did not create out.txt.
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"in.txt"});
  EXPECT_TRUE(WholeText(*other) == u"other text");
}

TEST(Open, GivesAnEmptyUnicodeStreamEachTime) {
  // The first session has text, a position other than zero and a charset other than the default,
  // so anything carried over into the second would show.
  StreamPtr stream = StreamWith(u"some text", 4, textstream::kUtf8);
  Require(stream->Close(), "Close");
  Require(stream->Open(textstream::kNoSource, 0, -1, u"", u""), "Open again");
  // The size starts at -1 so that a GetSize that stored nothing could not pass for an empty
  // stream.
  std::int64_t size = -1;
  Require(stream->GetSize(size), "GetSize");
  EXPECT_EQ(size, 0);
  EXPECT_EQ(PositionOf(*stream), 0);
  EXPECT_TRUE(CharsetOf(*stream) == textstream::kUtf16Le);

  const textstream::Status twice =
      stream->Open(textstream::kNoSource, 0, -1, u"", u"");
  EXPECT_EQ(twice.code(), StatusCode::kAlreadyOpen);
}

TEST(Open, RefusesArgumentsThatAreNotTheProgramsAndStaysClosed) {
  struct Arguments {
    std::optional<std::u16string_view> source;
    int mode;
    int options;
    std::u16string_view user;
    std::u16string_view password;
  };
  // Each row differs from the accepted call (kNoSource, 0, -1 and two empty strings) in one
  // argument, so a failure points to the argument that was let through.
  const Arguments refused[] = {
      {u"C:\\file.txt", 0, -1, u"", u""},
      {textstream::kNoSource, 1, -1, u"", u""},  // adModeRead
      {textstream::kNoSource, 3, -1, u"", u""},  // adModeReadWrite
      {textstream::kNoSource, 0, 0, u"", u""},
      {textstream::kNoSource, 0, 1, u"", u""},  // adOpenStreamAsync
      {textstream::kNoSource, 0, -1, u"user", u""},
      {textstream::kNoSource, 0, -1, u"", u"secret"},
  };
  for (const Arguments& a : refused) {
    // Each row gets a new stream. With a shared one, an Open that wrongly succeeded would make
    // later rows fail with kAlreadyOpen instead.
    StreamPtr stream;
    Require(textstream::CoStream::Create(stream), "Create");
    const textstream::Status status =
        stream->Open(a.source, a.mode, a.options, a.user, a.password);
    EXPECT_EQ(status.code(), StatusCode::kNotSupported)
        << "mode " << a.mode << ", options " << a.options;
    EXPECT_NE(status.message().find("not supported"), std::string::npos)
        << status.message();
    // Position(0) works on any open stream, so its kNotOpen shows that the refused Open did not
    // leave the stream open.
    EXPECT_EQ(stream->Position(0).code(), StatusCode::kNotOpen);
  }
}

TEST(Close, TwiceIsRefused) {
  StreamPtr stream = OpenStream(textstream::kUtf8);
  EXPECT_TRUE(stream->Close().ok());
  const textstream::Status again = stream->Close();
  EXPECT_EQ(again.code(), StatusCode::kNotOpen);
  EXPECT_FALSE(again.message().empty());
}

TEST(Position, OnlyZeroIsSupported) {
  StreamPtr stream = StreamWith(u"0123456789", 4);
  // With ten characters and the position at 4, these are a place inside the text, the current
  // position, the end, one past the end and a negative value. Even the position the stream already
  // has is refused.
  for (const std::int64_t position : {1, 4, 10, 11, -1}) {
    EXPECT_EQ(stream->Position(position).code(), StatusCode::kNotSupported)
        << position;
  }
  EXPECT_EQ(PositionOf(*stream), 4);
  EXPECT_TRUE(stream->Position(0).ok());
  EXPECT_EQ(PositionOf(*stream), 0);
}

TEST(Charset, ChangesOnlyAtPositionZero) {
  // The position is 2, so the first change must fail and keep Shift_JIS. The same call works once
  // the position is back at zero.
  StreamPtr stream = StreamWith(u"abc", 2, textstream::kShiftJis);
  const textstream::Status status = stream->Charset(textstream::kUtf8);
  EXPECT_EQ(status.code(), StatusCode::kPositionNotZero);
  EXPECT_NE(status.message().find("position"), std::string::npos)
      << status.message();
  EXPECT_TRUE(CharsetOf(*stream) == textstream::kShiftJis);

  Require(stream->Position(0), "Position(0)");
  EXPECT_TRUE(stream->Charset(textstream::kUtf8).ok());
  EXPECT_TRUE(CharsetOf(*stream) == textstream::kUtf8);
  EXPECT_TRUE(WholeText(*stream) == u"abc");  // the text is not reread
}

TEST(Charset, KnowsTheSixNamesAndRefusesOthers) {
  StreamPtr stream = OpenStream(textstream::kEucJp);
  // The last name has to stay utf-8, because the loop of refused names below checks that the
  // charset is still that one.
  for (const std::u16string_view name :
       {u"euc-jp", u"iso-2022-jp", u"shift_jis", u"unicodeFFFE", u"unicode",
        u"utf-8"}) {
    EXPECT_TRUE(stream->Charset(name).ok()) << Utf8(name);
    EXPECT_TRUE(CharsetOf(*stream) == name);
  }
  for (const std::u16string_view name :
       {u"sjis", u"utf8", u"utf-16", u"", u"euc-jp ", u"x-sjis"}) {
    const textstream::Status status = stream->Charset(name);
    EXPECT_EQ(status.code(), StatusCode::kUnknownCharset) << Utf8(name);
    // The name is looked for with its quotes, so the empty name must appear as a pair of quotes
    // and "euc-jp " must keep its trailing space.
    std::string quoted = "\"";
    quoted += Utf8(name);
    quoted += '"';
    EXPECT_NE(status.message().find(quoted), std::string::npos)
        << status.message();
    EXPECT_TRUE(CharsetOf(*stream) == textstream::kUtf8);
  }
}

TEST(SaveToFile, OnlyCreateOrReplaceIsSupported) {
  TempDir dir;
  WriteFileBytes(dir / "out.txt", "earlier");
  StreamPtr stream = StreamWith(u"text", 0, textstream::kUtf8);
  // Each option is tried on a file that exists and on one that does not, so the refusal cannot
  // depend on what is on the disk. The checks after the loop show that neither file was touched.
  for (const int option : {0, 1, 3}) {  // 1: adSaveCreateNotExist
    EXPECT_EQ(stream->SaveToFile(PathArg(dir / "out.txt"), option).code(),
              StatusCode::kNotSupported)
        << option;
    EXPECT_EQ(stream->SaveToFile(PathArg(dir / "new.txt"), option).code(),
              StatusCode::kNotSupported)
        << option;
  }
  EXPECT_EQ(ReadFileBytes(dir / "out.txt"), "earlier");
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"out.txt"});
}

TEST(SaveToFile, ReplacesALongerEarlierFileWhole) {
  TempDir dir;
  // The new content is only four bytes, 82 A0 0D 0A. Writing over the old file without cutting it
  // would leave thousands of x behind.
  WriteFileBytes(dir / "out.txt", std::string(10000, 'x'));
  StreamPtr stream = StreamWith(u"あ\r\n", 0, textstream::kShiftJis);
  Require(stream->SaveToFile(PathArg(dir / "out.txt"),
                             textstream::adSaveCreateOverWrite),
          "SaveToFile");
  EXPECT_EQ(ReadFileBytes(dir / "out.txt"), "\x82\xA0\r\n");
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"out.txt"});
}

// A copy and its expected outcome. Positions count UTF-16 code units, and result_position is that
// of the destination after the copy.
struct CopyCase {
  std::u16string source;
  std::size_t source_position;
  std::u16string destination;
  std::size_t destination_position;
  std::u16string result;
  std::int64_t result_position;
};

TEST(CopyTo, CopiesFromTheSourcePositionOverAndPastTheDestinationPosition) {
  // In the first row the source has CDEF left from position 2. Those four units replace 4567 in
  // the destination, 89 stays, and the position becomes 3 + 4 = 7. In the second row CDEF replaces
  // the 2 and runs past the end, giving length and position 5. The emoji is two code units, so the
  // last row ends at 6.
  const CopyCase cases[] = {
      {u"ABCDEF", 2, u"123456789", 3, u"123CDEF89", 7},  // overwrites
      {u"ABCDEF", 2, u"12", 1, u"1CDEF", 5},             // and extends
      {u"ABC", 0, u"", 0, u"ABC", 3},
      {u"ABC", 3, u"xyz", 1, u"xyz", 1},  // nothing left to copy
      {u"a😀\r\nb", 0, u"", 0, u"a😀\r\nb", 6},
  };
  for (const CopyCase& c : cases) {
    SCOPED_TRACE(Utf8(c.source) + " -> " + Utf8(c.destination));
    StreamPtr source =
        StreamWith(c.source, c.source_position, textstream::kUtf8);
    // Shift_JIS has no emoji, yet the last row must copy it whole: the copy passes text between
    // streams and does not encode it in the charset of either.
    StreamPtr destination = StreamWith(c.destination, c.destination_position,
                                       textstream::kShiftJis);
    ASSERT_TRUE(source->CopyTo(destination.get(), textstream::adCopyAll).ok());
    // Both positions are checked before WholeText is called, so they are the ones CopyTo left. The
    // source ends at its end even when there was nothing to copy.
    EXPECT_EQ(PositionOf(*source), static_cast<std::int64_t>(c.source.size()));
    EXPECT_EQ(PositionOf(*destination), c.result_position);
    EXPECT_TRUE(WholeText(*destination) == c.result);
    EXPECT_TRUE(WholeText(*source) == c.source);
    // Each stream keeps its own charset.
    EXPECT_TRUE(CharsetOf(*source) == textstream::kUtf8);
    EXPECT_TRUE(CharsetOf(*destination) == textstream::kShiftJis);
  }
}

// After a copy, writes are made on each side in turn and must not show on the other. This would
// catch streams that go on sharing one text buffer once either of them changes.
TEST(CopyTo, StreamsStayIndependentAfterACopy) {
  TempDir dir;
  WriteFileBytes(dir / "new.txt", "loaded");
  StreamPtr source = StreamWith(u"shared text", 0);
  StreamPtr destination = OpenStream(textstream::kUtf16Le);
  Require(source->CopyTo(destination.get(), -1), "CopyTo");

  Require(source->Position(0), "Position(0)");
  // Six letters replace "shared" and leave " text". The four letters of DEST below replace "shar"
  // and leave "ed text".
  Require(source->WriteText(u"SOURCE"), "WriteText");
  EXPECT_TRUE(WholeText(*destination) == u"shared text");

  Require(destination->Position(0), "Position(0)");
  Require(destination->WriteText(u"DEST"), "WriteText");
  EXPECT_TRUE(WholeText(*source) == u"SOURCE text");
  EXPECT_TRUE(WholeText(*destination) == u"DESTed text");

  StreamPtr third = OpenStream(textstream::kUtf16Le);
  // CopyTo starts at the current position of the source, so it has to go back to the start for the
  // whole text to be copied.
  Require(source->Position(0), "Position(0)");
  Require(source->CopyTo(third.get(), -1), "CopyTo");
  // The copy left the source at its end, and a charset change is accepted only at position zero.
  Require(source->Position(0), "Position(0)");
  Require(source->Charset(textstream::kUtf8), "Charset");
  Require(source->LoadFromFile(PathArg(dir / "new.txt")), "LoadFromFile");
  Require(source->Close(), "Close");
  // The source is now reloaded, closed and released, so the copy in the third stream must not
  // depend on its text or its lifetime.
  source.reset();
  EXPECT_TRUE(WholeText(*third) == u"SOURCE text");
}

TEST(CopyTo, RefusesOtherCountsAndMissingOrClosedDestinations) {
  StreamPtr source = StreamWith(u"ABCDEF", 2);
  StreamPtr destination = StreamWith(u"123", 1);
  const Snapshot source_before = Take(*source);
  const Snapshot destination_before = Take(*destination);
  // The source has six characters and stands at 2, so 4 is exactly what remains. It is refused all
  // the same: only -1 asks for the rest.
  for (const std::int64_t count : {0, 1, 4, -2}) {
    EXPECT_EQ(source->CopyTo(destination.get(), count).code(),
              StatusCode::kNotSupported)
        << count;
  }
  EXPECT_EQ(source->CopyTo(nullptr, -1).code(), StatusCode::kInvalidArgument);
  StreamPtr closed = OpenStream(textstream::kUtf8);
  Require(closed->Close(), "Close");
  EXPECT_EQ(source->CopyTo(closed.get(), -1).code(), StatusCode::kNotOpen);

  // Take restores the position it found, so the earlier snapshots did not disturb the streams and
  // can be compared with new ones.
  EXPECT_TRUE(Take(*source) == source_before);
  EXPECT_TRUE(Take(*destination) == destination_before);
}

TEST(LoadFromFile, ReplacesTheTextAndMovesToTheStart) {
  TempDir dir;
  WriteFileBytes(dir / "in.txt", "\x82\xA0new");
  // The earlier text is longer than the new one and the position is moved to 5, so a leftover tail
  // or an unchanged position would show.
  StreamPtr stream =
      StreamWith(u"a longer earlier text", 0, textstream::kShiftJis);
  std::u16string skipped;
  Require(stream->ReadText(5, skipped), "ReadText");
  ASSERT_TRUE(stream->LoadFromFile(PathArg(dir / "in.txt")).ok());
  EXPECT_EQ(PositionOf(*stream), 0);
  EXPECT_TRUE(WholeText(*stream) == u"あnew");
}

TEST(LoadFromFile, FileSystemFailuresNameThePathAndKeepTheText) {
  TempDir dir;
  std::filesystem::create_directory(dir / "a folder");
  struct Case {
    std::filesystem::path path;
    std::string reason;
  };
  const Case cases[] = {
      {dir / "missing.txt", "No such file or directory"},
      {dir / "no folder" / "in.txt", "No such file or directory"},
      {dir / "a folder", "Is a directory"},
  };
  StreamPtr stream = StreamWith(u"earlier", 3, textstream::kUtf8);
  // One stream serves all the cases, so each failed load must leave it intact for the next. Take
  // puts the position back to 3 after each check.
  for (const Case& c : cases) {
    const textstream::Status status = stream->LoadFromFile(PathArg(c.path));
    EXPECT_EQ(status.code(), StatusCode::kFileSystem);
    EXPECT_NE(status.message().find(c.path.string()), std::string::npos)
        << status.message();
    EXPECT_NE(status.message().find(c.reason), std::string::npos)
        << status.message();
    // The extra parentheses are needed because the preprocessor would otherwise split the macro's
    // argument at the commas inside the braces.
    EXPECT_TRUE(Take(*stream) == (Snapshot{u"earlier", 3, u"utf-8"}));
  }
}

// Suites named ...WithoutRoot run as a user without root's rights
// (tests/without_root.sh).
TEST(LoadFromFileWithoutRoot, UnreadableFileNamesTheReasonAndKeepsTheText) {
  // Root is not held back by permission bits, so the load would succeed and the test would fail
  // for the wrong reason.
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  TempDir dir;
  WriteFileBytes(dir / "locked.txt", "abc");
  std::filesystem::permissions(dir / "locked.txt",
                               std::filesystem::perms::none);
  StreamPtr stream = StreamWith(u"earlier", 3, textstream::kUtf8);
  const textstream::Status status =
      stream->LoadFromFile(PathArg(dir / "locked.txt"));
  EXPECT_EQ(status.code(), StatusCode::kFileSystem);
  EXPECT_NE(status.message().find("Permission denied"), std::string::npos)
      << status.message();
  EXPECT_TRUE(Take(*stream) == (Snapshot{u"earlier", 3, u"utf-8"}));
}

TEST(Paths, JapaneseFolderAndFileNamesWork) {
  TempDir dir;
  // The u8 literal makes the path from UTF-8 whatever encoding the locale uses.
  const std::filesystem::path folder =
      dir.path() / std::filesystem::path(u8"変換後");
  std::filesystem::create_directory(folder);
  const std::filesystem::path file =
      folder / std::filesystem::path(u8"出力.txt");
  StreamPtr stream = StreamWith(u"日本語", 0, textstream::kEucJp);
  ASSERT_TRUE(
      stream->SaveToFile(PathArg(file), textstream::adSaveCreateOverWrite)
          .ok());
  // Three characters at two bytes each in EUC-JP, with no byte-order mark or line end added.
  EXPECT_EQ(ReadFileBytes(file), "\xC6\xFC\xCB\xDC\xB8\xEC");

  StreamPtr reader = OpenStream(textstream::kEucJp);
  ASSERT_TRUE(reader->LoadFromFile(PathArg(file)).ok());
  EXPECT_TRUE(WholeText(*reader) == u"日本語");

  const textstream::Status missing = reader->LoadFromFile(
      PathArg(folder / std::filesystem::path(u8"無い.txt")));
  // The folder and file names must appear in the message as readable Japanese, not as escaped
  // bytes.
  EXPECT_NE(missing.message().find("変換後/無い.txt"), std::string::npos)
      << missing.message();
}

TEST(Check, RaisesAnErrorCarryingTheCodeAndMessage) {
  EXPECT_NO_THROW(textstream::Check(textstream::Status::Ok()));
  StreamPtr stream = OpenStream(textstream::kUtf8);
  try {
    textstream::Check(stream->Charset(u"nonsense"));
    // This line is reached only if Check returned in spite of the failed status. Without it a
    // missing exception would let the test pass.
    ADD_FAILURE() << "no error raised";
  } catch (const textstream::Error& e) {
    EXPECT_EQ(e.code(), StatusCode::kUnknownCharset);
    EXPECT_NE(std::string(e.what()).find("\"nonsense\""), std::string::npos)
        << e.what();
  }
}

}  // namespace
}  // namespace textstream_test
