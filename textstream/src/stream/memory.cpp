// Conversions in memory (textstream/memory.h): the transcoder of the
// one-pass conversion, fed from the bytes held and writing into a string
// rather than into a file.
#include "textstream/memory.h"

#include <filesystem>

#include "codecs/codec.h"
#include "pipeline/block_source.h"
#include "pipeline/pipeline.h"
#include "pipeline/transcoder.h"
#include "stream/call_guard.h"
#include "stream/conversion_rules.h"
#include "textstream/charset_names.h"
#include "textstream/without_bom.h"

namespace textstream {
namespace {

using detail::Codec;

void Append(std::string& out, const unsigned char* bytes, std::size_t size) {
  out.append(reinterpret_cast<const char*>(bytes), size);
}

// Pulls the output in a plain loop: the prefix, the pieces of each block in order, then the
// finishing bytes. It appends, so `out` has to be empty on entry, which ConvertWith sees to.
Status Transcode(std::string_view bytes, const Codec& from, const Codec& to,
                 const detail::ConversionRules& rules,
                 const detail::TextChanges& changes,
                 const std::filesystem::path& name, std::string& out,
                 ConversionReport& report) {
  // No file stands behind this source: the bytes held are the whole input.
  detail::BlockSource source(bytes, nullptr);
  detail::BlockTranscoder transcoder(name, from, to, rules, changes);
  detail::TranscodedBlocks blocks(source, transcoder);
  // Prefix and Finish fill this buffer in turn; the first result is appended before the second
  // overwrites it.
  unsigned char
      edge[detail::Encoder::kMaxPrefixBytes + detail::Encoder::kMaxFinishBytes];
  Append(out, edge, blocks.Prefix(edge));
  detail::EncodedBlock block;
  Status done = Status::Ok();
  for (bool last = false; done.ok() && !last;) {
    // The block that sets `last` still carries pieces to append, so the loop tests the flag only
    // afterwards.
    done = blocks.Next(block, last);
    for (std::size_t k = 0; k < block.count; ++k)
      Append(out, block.pieces[k].bytes.data(), block.pieces[k].size);
  }
  // The finishing bytes belong only to a complete text. When a block fails, what was appended so
  // far is dropped, so the caller does not get half a conversion, while the losses below are still
  // reported.
  if (done.ok()) {
    Append(out, edge, blocks.Finish(edge));
  } else {
    out.clear();
  }
  const detail::Losses& losses = transcoder.losses();
  report.unmappable = losses.unmappable;
  report.unmappable_replaced = losses.unmappable_replaced;
  report.malformed = losses.malformed;
  report.first_loss = losses.first;
  return done;
}

// The common path of the three public calls. The codecs are null where a charset name was not
// found, and the two charset names serve only for that message. `name` opens no file here, yet one
// that ToPath refuses fails the call.
Status ConvertWith(std::string_view bytes, const Codec* from, const Codec* to,
                   std::u16string_view from_name, std::u16string_view to_name,
                   const ConversionOptions& options, std::string& out,
                   ConversionReport& report, std::u16string_view name) {
  // Cleared before the input is read, so `bytes` must not point into `out`.
  out.clear();
  report = ConversionReport{};
  if (from == nullptr) return detail::UnknownCharset(from_name);
  if (to == nullptr) return detail::UnknownCharset(to_name);
  return detail::GuardedWith(
      [&] { return detail::NoMemoryFor(true, name); },
      [&] {
        std::filesystem::path shown;
        if (Status named = detail::ToPath(name, shown, FailedSide::kReading);
            !named.ok())
          return named;
        detail::ConversionRules rules;
        if (Status made = detail::MakeRules(options, *to, rules); !made.ok())
          return made;
        return Transcode(bytes, *from, *to, rules,
                         detail::ChangesOf(options, *to), shown, out, report);
      });
}

}  // namespace

Status ConvertBytes(std::string_view bytes, std::u16string_view from,
                    std::u16string_view to, const ConversionOptions& options,
                    std::string& out, ConversionReport& report,
                    std::u16string_view name) {
  return ConvertWith(bytes, detail::FindCodec(from),
                     detail::TargetCodec(to, options.byte_order_mark), from, to,
                     options, out, report, name);
}

// Converts to UTF-16LE without a mark, then joins the bytes into units. The target comes from
// FindCodec rather than TargetCodec, so the byte_order_mark option does not choose it.
Status DecodeBytes(std::string_view bytes, std::u16string_view charset,
                   const ConversionOptions& options, std::u16string& text,
                   ConversionReport& report, std::u16string_view name) {
  std::string utf16;
  const Status done = ConvertWith(
      bytes, detail::FindCodec(charset), detail::FindCodec(kUtf16LeWithoutBom),
      charset, kUtf16LeWithoutBom, options, utf16, report, name);
  text.clear();
  text.reserve(utf16.size() / 2);
  // Low byte first, whatever the machine's own order: the hex bytes 42 30 make the unit 0x3042.
  // The casts to unsigned char keep a byte of 0x80 or more from being sign-extended into the other
  // half.
  for (std::size_t i = 0; i + 1 < utf16.size(); i += 2) {
    text.push_back(
        static_cast<char16_t>(static_cast<unsigned char>(utf16[i]) |
                              (static_cast<unsigned char>(utf16[i + 1]) << 8)));
  }
  return done;
}

// Lays the text out as marked UTF-16LE bytes and sends them down the same path as ConvertBytes.
// These bytes are a second copy of the text, held until the conversion ends.
Status EncodeText(std::u16string_view text, std::u16string_view charset,
                  const ConversionOptions& options, std::string& bytes,
                  ConversionReport& report, std::u16string_view name) {
  // A mark of its own first, so that a U+FEFF the text starts with is kept
  // as a character rather than read as the input's mark.
  std::string utf16 = "\xFF\xFE";
  utf16.reserve(2 + text.size() * 2);
  // The reverse of the loop in DecodeBytes: 0x3042 gives 42, then 30.
  for (const char16_t unit : text) {
    utf16.push_back(static_cast<char>(unit & 0xFF));
    utf16.push_back(static_cast<char>(unit >> 8));
  }
  return ConvertWith(utf16, detail::FindCodec(kUtf16Le),
                     detail::TargetCodec(charset, options.byte_order_mark),
                     kUtf16Le, charset, options, bytes, report, name);
}

}  // namespace textstream
