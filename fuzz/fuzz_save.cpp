// Saves arbitrary UTF-16 text in each of the six charsets, over an earlier
// file, with the calls a conversion command makes: the text sits in a read
// stream and is copied into a write stream of the target charset, which
// saves it.
//
// Input: the three lowest bits of the first byte pick the layout (see
// text_source.h); the rest are code units, little-endian. The big layouts
// save in one charset only, picked by the first byte's other bits, and take
// the second byte as the shift.
//
// Every save must end one of two ways. Either it succeeds, the earlier file
// is replaced, and the file decodes (by the reference decoder) to the text as
// the charset keeps it. Or the text holds a character the charset cannot
// hold, and the save fails naming the first such character, its line and
// column, with the earlier file untouched. Never a temporary file left over.
#include <cstddef>
#include <cstdint>

#include "charset_model/decode.h"
#include "charset_model/message_terms.h"
#include "charset_model/round_trip.h"
#include "fuzz_support.h"
#include "text_source.h"

namespace {

using model::Charset;

const char kEarlier[] = "output of an earlier conversion\n";

void CheckOnlyTheTarget(const char* after) {
  const std::vector<std::string> entries =
      fuzz::FolderEntries(fuzz::ScratchFolder());
  std::string listing;
  for (const std::string& name : entries) listing += " " + name;
  FUZZ_EXPECT(entries == std::vector<std::string>{"out.txt"},
              std::string("after ") + after + " the folder holds:" + listing);
}

void CheckRefused(const textstream::Status& saved, std::u16string_view charset,
                  const fuzz::Unholdable& first,
                  const std::filesystem::path& target) {
  const std::string& message = saved.message();
  const std::string name = model::CodePointName(first.code_point);
  FUZZ_EXPECT(!saved.ok(), "saved " + name + " in " + fuzz::Printable(charset) +
                               ", which cannot hold it");
  FUZZ_EXPECT(saved.code() == textstream::StatusCode::kUnrepresentable,
              "wrong failure: " + message);
  FUZZ_EXPECT(model::NamesCodePoint(message, name),
              "expected " + name + " in: " + message);
  FUZZ_EXPECT(model::NamesNumber(message, "line ", first.line) &&
                  model::NamesNumber(message, "column ", first.column),
              "expected line " + std::to_string(first.line) + ", column " +
                  std::to_string(first.column) + " in: " + message);
  FUZZ_EXPECT(message.find(fuzz::Printable(charset)) != std::string::npos,
              "charset missing from: " + message);
  FUZZ_EXPECT(fuzz::ReadFileBytes(target) == kEarlier,
              "a failed save changed the earlier file");
  CheckOnlyTheTarget("a failed save");
}

// The byte-order mark each Unicode target writes first.
std::string_view ByteOrderMark(Charset charset) {
  switch (charset) {
    case Charset::kUtf8:
      return "\xEF\xBB\xBF";
    case Charset::kUtf16Le:
      return "\xFF\xFE";
    case Charset::kUtf16Be:
      return "\xFE\xFF";
    default:
      return "";
  }
}

void CheckSaved(const textstream::Status& saved, Charset charset,
                std::u16string_view text, const std::filesystem::path& target) {
  FUZZ_EXPECT(saved.ok(), "refused holdable text: " + saved.message());
  CheckOnlyTheTarget("a save");
  const std::string bytes = fuzz::ReadFileBytes(target);
  FUZZ_EXPECT(bytes.starts_with(ByteOrderMark(charset)), "no byte-order mark");
  if (charset == Charset::kIso2022Jp) {
    const std::size_t last_escape = bytes.rfind('\x1B');
    FUZZ_EXPECT(last_escape == std::string::npos ||
                    bytes.compare(last_escape, 3, "\x1B(B") == 0,
                "ISO-2022-JP output does not end in ASCII");
  }
  const model::Decoded decoded = model::Decode(charset, bytes);
  FUZZ_EXPECT(!decoded.error_offset,
              "the saved file is malformed at byte " +
                  std::to_string(decoded.error_offset.value_or(0)));
  FUZZ_EXPECT(fuzz::Same(decoded.text, model::AfterRoundTrip(charset, text)),
              "the saved file holds \"" + fuzz::Printable(decoded.text) + "\"");
}

void SaveIn(Charset charset, const textstream::StreamPtr& read_stream,
            std::u16string_view text) {
  const std::u16string_view name = model::Name(charset);
  const std::filesystem::path target = fuzz::ScratchFolder() / "out.txt";
  fuzz::WriteFileBytes(target, kEarlier);

  const textstream::StreamPtr write_stream = fuzz::OpenStream(name);
  FUZZ_EXPECT(read_stream->Position(0).ok(), "position");
  FUZZ_EXPECT(
      read_stream->CopyTo(write_stream.get(), textstream::adCopyAll).ok(),
      "copy");
  const textstream::Status saved = write_stream->SaveToFile(
      target.u16string(), textstream::adSaveCreateOverWrite);
  FUZZ_EXPECT(write_stream->Close().ok(), "close");

  if (const auto first = fuzz::FirstUnholdable(charset, text)) {
    CheckRefused(saved, name, *first, target);
  } else {
    CheckSaved(saved, charset, text, target);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size < 2) return 0;
  const fuzz::Layout layout = fuzz::LayoutFrom(data[0]);
  const bool big = layout != fuzz::Layout::kPlain;
  const std::size_t header = big ? 2 : 1;
  const std::string_view units(reinterpret_cast<const char*>(data) + header,
                               size - header);
  const std::u16string text =
      fuzz::PlaceText(fuzz::UnitsFromBytes(units), layout, data[1]);

  const textstream::StreamPtr read_stream = fuzz::OpenStream(u"unicode");
  FUZZ_EXPECT(read_stream->WriteText(text).ok(), "write text");
  if (big) {
    SaveIn(model::kAllCharsets[(data[0] >> 3) % 6], read_stream, text);
  } else {
    for (Charset charset : model::kAllCharsets)
      SaveIn(charset, read_stream, text);
  }
  FUZZ_EXPECT(read_stream->Close().ok(), "close");
  return 0;
}
