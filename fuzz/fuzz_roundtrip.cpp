// Property: text that a charset can hold comes back from a save and a load
// in that charset as the same text, apart from the one-way mappings the
// component documents (the JIS-standard forms become the Windows forms; yen
// and overline become \ and ~ in Shift_JIS and EUC-JP; halfwidth katakana
// become fullwidth in ISO-2022-JP). Saving the loaded text again writes the
// same bytes.
//
// Input: byte 0 picks the charset (its value modulo 6) and, with the rest of
// it, how far the content is shifted in a big layout. Byte 1 says how the
// rest becomes text: its two lowest bits 0 or 3 take raw code units, 1 code
// points mostly from the index tables, 2 the bytes decoded in the charset by
// the reference decoder (text that came from a file); its bits 2..4 pick the
// layout (see text_source.h). Characters the charset cannot hold are dropped
// (fuzz_save covers refusing them).
#include <cstddef>
#include <cstdint>

#include "charset_model/decode.h"
#include "charset_model/round_trip.h"
#include "fuzz_support.h"
#include "text_source.h"

namespace {

using model::Charset;

std::u16string MakeText(Charset charset, unsigned how, std::string_view bytes) {
  switch (how & 3) {
    case 1:
      return fuzz::TextFromIndexes(bytes);
    case 2:
      return model::Decode(charset, bytes).text;
    default:
      return fuzz::UnitsFromBytes(bytes);
  }
}

std::string Save(Charset charset, std::u16string_view text) {
  const std::filesystem::path target = fuzz::ScratchFolder() / "saved.txt";
  const textstream::StreamPtr stream = fuzz::OpenStream(model::Name(charset));
  FUZZ_EXPECT(stream->WriteText(text).ok(), "write text");
  const textstream::Status saved =
      stream->SaveToFile(target.u16string(), textstream::adSaveCreateOverWrite);
  FUZZ_EXPECT(saved.ok(), "refused holdable text \"" + fuzz::Printable(text) +
                              "\": " + saved.message());
  FUZZ_EXPECT(stream->Close().ok(), "close");
  return fuzz::ReadFileBytes(target);
}

std::u16string Load(Charset charset) {
  const std::filesystem::path source = fuzz::ScratchFolder() / "saved.txt";
  const textstream::StreamPtr stream = fuzz::OpenStream(model::Name(charset));
  const textstream::Status loaded = stream->LoadFromFile(source.u16string());
  FUZZ_EXPECT(loaded.ok(), "cannot load what was saved: " + loaded.message());
  std::u16string text = fuzz::WholeText(*stream);
  FUZZ_EXPECT(stream->Close().ok(), "close");
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size < 2) return 0;
  const Charset charset = model::kAllCharsets[data[0] % 6];
  const std::string_view rest(reinterpret_cast<const char*>(data) + 2,
                              size - 2);
  std::u16string text =
      fuzz::Holdable(charset, MakeText(charset, data[1], rest));
  text = fuzz::PlaceText(text, fuzz::LayoutFrom(data[1] >> 2), data[0] / 6);

  const std::string bytes = Save(charset, text);
  const std::u16string back = Load(charset);
  const std::u16string expected = model::AfterRoundTrip(charset, text);
  FUZZ_EXPECT(fuzz::Same(back, expected), "saved \"" + fuzz::Printable(text) +
                                              "\", loaded \"" +
                                              fuzz::Printable(back) + "\"");
  FUZZ_EXPECT(fuzz::Same(Save(charset, back), bytes),
              "saving the loaded text wrote other bytes");
  return 0;
}
