/*
 * Turns a caller's options into what a conversion works with: the target's codec, the rules for
 * losses and the changes to the text. The codec is looked up first, as the rules and changes both
 * depend on it. Whether the target can write a replacement is found by encoding it, so a bad one
 * is refused before any text is converted.
 */
#include "stream/conversion_rules.h"

#include <string>

#include "common/messages.h"
#include "textstream/charset_names.h"
#include "textstream/without_bom.h"

namespace textstream::detail {
namespace {

std::u16string Utf16(char32_t code_point) {
  if (code_point <= 0xFFFF)
    return std::u16string(1, static_cast<char16_t>(code_point));
  // U+1F600 gives D83D DE00: F600 >> 10 is 3D, and its low ten bits are 200. The low half needs no
  // subtraction, as 0x10000 leaves those bits alone.
  return {static_cast<char16_t>(0xD800 + ((code_point - 0x10000) >> 10)),
          static_cast<char16_t>(0xDC00 + (code_point & 0x3FF))};
}

// Whether `codec` holds `code_point`, asked of a new encoder.
bool Holds(const Codec& codec, char32_t code_point) {
  unsigned char out[Encoder::kMaxBytesPerUnit * 2];
  unsigned char* end = out;
  // Encode returns a failure or nothing, hence the negation.
  return !codec.make_encoder()->Encode(Utf16(code_point), end);
}

}  // namespace

const Codec* TargetCodec(std::u16string_view charset, ByteOrderMark mark) {
  struct Forms {
    std::u16string_view with;
    std::u16string_view without;
  };
  static constexpr Forms kForms[] = {{kUtf8, kUtf8WithoutBom},
                                     {kUtf16Le, kUtf16LeWithoutBom},
                                     {kUtf16Be, kUtf16BeWithoutBom}};
  if (mark != ByteOrderMark::kAsCharsetSaves) {
    for (const Forms& forms : kForms) {
      // Either name of a pair matches, so asking for no mark turns kUtf8 into kUtf8WithoutBom; a
      // charset outside the table keeps its name whatever the mark.
      if (charset == forms.with || charset == forms.without)
        charset = mark == ByteOrderMark::kWith ? forms.with : forms.without;
    }
  }
  return FindCodec(charset);
}

Status UnknownCharset(std::u16string_view name) {
  return Status::Failure(StatusCode::kUnknownCharset,
                         UnknownCharsetMessage(name));
}

Status MakeRules(const ConversionOptions& options, const Codec& to,
                 ConversionRules& rules) {
  rules.line_ends = options.line_ends;
  rules.unmappable = options.unmappable;
  rules.malformed = options.malformed;
  rules.joins_sound_marks = true;
  const char32_t replacement = options.replacement != 0
                                   ? options.replacement
                                   : (Holds(to, 0xFFFD) ? 0xFFFD : '?');
  const bool scalar =
      replacement <= 0x10FFFF && (replacement < 0xD800 || replacement > 0xDFFF);
  // The range is tested first because Utf16 does not check it: 0x110000 would give DC00 DC00, no
  // valid pair.
  if (!scalar || !Holds(to, replacement)) {
    return Status::Failure(StatusCode::kInvalidArgument,
                           UnusableReplacementMessage(replacement, to.name));
  }
  rules.replacement = Utf16(replacement);
  return Status::Ok();
}

// The result keeps a pointer to `to` when encoded words are written, so the codec must outlive it.
// The test of any() has to follow the other settings, since it depends on them.
TextChanges ChangesOf(const ConversionOptions& options, const Codec& to) {
  TextChanges changes;
  changes.encoded_words = options.encoded_words;
  if (options.write_encoded_words) changes.words_for = &to;
  changes.numeric_references = options.numeric_references;
  if (options.normalization == Normalization::kNfc)
    changes.normalization = NormalForm::kNfc;
  if (options.normalization == Normalization::kNfkc)
    changes.normalization = NormalForm::kNfkc;
  changes.kana_width.fullwidth_kana = options.fullwidth_kana;
  changes.kana_width.halfwidth_ascii = options.halfwidth_ascii;
  changes.kana_width.kana = options.kana;
  // ISO-2022-JP's encoder joins the halfwidth katakana it lacks with their
  // sound marks (MakeRules); where the stage runs anyway it makes them
  // fullwidth first, so that the kana changes see them as they always have.
  if (to.name == kIso2022Jp && changes.any())
    changes.kana_width.fullwidth_kana = true;
  return changes;
}

}  // namespace textstream::detail
