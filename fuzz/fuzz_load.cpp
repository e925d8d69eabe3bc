// Loads arbitrary bytes through LoadFromFile. The first byte picks one of
// the six charsets (its value modulo 6) and the layout (the rest of it, see
// text_source.h); the rest is the file, or for the big layouts the next byte
// is the shift and the rest the content placed in a big file.
//
// The outcome must match the plain reference decoder: the same text when the
// bytes are well-formed, a malformed-input failure naming the same byte
// offset when they are not. A failed load leaves the stream's text, charset
// and position as they were.
#include <cstddef>
#include <cstdint>

#include "charset_model/decode.h"
#include "charset_model/message_terms.h"
#include "fuzz_support.h"
#include "text_source.h"

namespace {

void CheckRefused(textstream::Stream& stream, const textstream::Status& loaded,
                  std::u16string_view charset, const std::u16string& earlier,
                  std::size_t offset) {
  FUZZ_EXPECT(!loaded.ok(), "accepted bytes the reference rejects at offset " +
                                std::to_string(offset));
  FUZZ_EXPECT(loaded.code() == textstream::StatusCode::kMalformedInput,
              "wrong failure: " + loaded.message());
  FUZZ_EXPECT(model::NamesNumber(loaded.message(), "byte offset ", offset),
              "expected byte offset " + std::to_string(offset) +
                  " in: " + loaded.message());
  FUZZ_EXPECT(
      loaded.message().find(fuzz::Printable(charset)) != std::string::npos,
      "charset missing from: " + loaded.message());

  std::int64_t position = -1;
  FUZZ_EXPECT(stream.GetPosition(position).ok() &&
                  position == static_cast<std::int64_t>(earlier.size()),
              "a failed load moved the position");
  std::u16string kept_charset;
  FUZZ_EXPECT(stream.GetCharset(kept_charset).ok() && kept_charset == charset,
              "a failed load changed the charset");
  FUZZ_EXPECT(fuzz::WholeText(stream) == earlier,
              "a failed load changed the text");
}

void CheckLoaded(textstream::Stream& stream, const textstream::Status& loaded,
                 const std::u16string& expected) {
  FUZZ_EXPECT(loaded.ok(), "refused well-formed bytes: " + loaded.message());
  std::int64_t position = -1;
  FUZZ_EXPECT(stream.GetPosition(position).ok() && position == 0,
              "a load did not move to position 0");
  const std::u16string text = fuzz::WholeText(stream);
  FUZZ_EXPECT(fuzz::Same(text, expected), "decoded \"" + fuzz::Printable(text) +
                                              "\", the reference \"" +
                                              fuzz::Printable(expected) + "\"");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size == 0) return 0;
  const model::Charset charset = model::kAllCharsets[data[0] % 6];
  const std::u16string_view name = model::Name(charset);
  const fuzz::Layout layout = fuzz::LayoutFrom(data[0] / 6);
  std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (layout != fuzz::Layout::kPlain && !bytes.empty()) {
    const unsigned shift = static_cast<unsigned char>(bytes[0]);
    bytes = fuzz::PlaceBytes(std::string_view(bytes).substr(1), layout, shift,
                             charset);
  }
  const std::filesystem::path file = fuzz::ScratchFolder() / "input.txt";
  fuzz::WriteFileBytes(file, bytes);

  const textstream::StreamPtr stream = fuzz::OpenStream(name);
  const std::u16string earlier = u"text from an earlier load";
  FUZZ_EXPECT(stream->WriteText(earlier).ok(), "write text");
  const textstream::Status loaded = stream->LoadFromFile(file.u16string());

  const model::Decoded expected = model::Decode(charset, bytes);
  if (expected.error_offset) {
    CheckRefused(*stream, loaded, name, earlier, *expected.error_offset);
  } else {
    CheckLoaded(*stream, loaded, expected.text);
  }
  FUZZ_EXPECT(stream->Close().ok(), "close");
  return 0;
}
