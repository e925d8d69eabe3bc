/*
 * Works out the bytes that one character gets by itself in a JIS charset, and from that whether a
 * charset holds it. BytesAlone goes to one function per charset; each settles the single-byte and
 * special cases first, then folds the character with WindowsForm and looks for its pointer in the
 * shared index tables. An empty result means the charset has no code for it. Holds needs no tables
 * for the Unicode charsets and otherwise only asks whether BytesAlone found something.
 */
#include "charset_model/encode.h"

#include <initializer_list>
#include <stdexcept>
#include <string_view>

#include "charset_model/indexes.h"
#include "charset_model/jis_codes.h"
#include "charset_model/unicode.h"

namespace charset_model {
namespace {

// The braces make a string of exactly one character, so U+0000 gives one zero byte and not an
// empty string.
std::string Byte(char32_t value) { return {static_cast<char>(value)}; }

// Appends rather than prepends: GCC 12 warns falsely on `"literal" + string`.
std::string Joined(std::initializer_list<std::string_view> parts) {
  // The parts may view temporaries of the calling expression, which live until it ends; the result
  // owns its bytes.
  std::string joined;
  for (const std::string_view part : parts) joined += part;
  return joined;
}

std::optional<std::string> ShiftJisAlone(char32_t c) {
  if (c <= 0x80) return Byte(c);
  if (c == 0xA5) return "\x5C";
  if (c == 0x203E) return "\x7E";
  if (IsHalfwidthKatakana(c)) return Byte(c - kHalfwidthKatakanaFirst + 0xA1);
  if (c >= kPrivateUseFirst && c <= kPrivateUseLast) {
    // Computed and not looked up: U+E000 gives pointer 8836, which ShiftJisBytes turns into F0 40.
    return ShiftJisBytes(kUserDefinedFirstPointer + (c - kPrivateUseFirst));
  }
  // Passing over the NEC-selected range makes a character that also has a pointer elsewhere take
  // that other one.
  const std::optional<std::size_t> pointer =
      JisIndexes::Get().jis0208.FirstPointer(WindowsForm(c), kNecSelectedFirst,
                                             kNecSelectedLast);
  if (!pointer) return std::nullopt;
  return ShiftJisBytes(*pointer);
}

std::optional<std::string> EucJpAlone(char32_t c) {
  const JisIndexes& index = JisIndexes::Get();
  if (c < 0x80) return Byte(c);
  if (c == 0xA5) return "\x5C";
  if (c == 0x203E) return "\x7E";
  if (IsHalfwidthKatakana(c)) {
    return Joined({"\x8E", Byte(c - kHalfwidthKatakanaFirst + 0xA1)});
  }
  // JIS X 0208 is tried first, so the three-byte form is left to characters that only JIS X 0212
  // has.
  if (const auto pointer = index.jis0208.FirstPointer(WindowsForm(c))) {
    return RowCellBytes(*pointer, 0xA1);
  }
  if (const auto pointer = index.jis0212.FirstPointer(WindowsForm(c))) {
    return Joined({"\x8F", RowCellBytes(*pointer, 0xA1)});
  }
  return std::nullopt;
}

std::optional<std::string> Iso2022JpAlone(char32_t c) {
  const JisIndexes& index = JisIndexes::Get();
  // Escape starts a mode switch, and DecodeIso2022Jp rejects 0x0E and 0x0F, so none of the three
  // could be read back.
  if (c == 0x0E || c == 0x0F || c == 0x1B) return std::nullopt;
  if (c < 0x80) return Byte(c);
  // Yen exists only in the Roman set, at 0x5C. The closing escape returns to ASCII, so the bytes
  // are complete by themselves.
  if (c == 0xA5) return "\x1B(J\x5C\x1B(B";
  if (c == 0x203E) return "\x1B(J\x7E\x1B(B";
  char32_t target = WindowsForm(c);
  if (IsHalfwidthKatakana(target)) {
    // The result is dereferenced unchecked, so the katakana table must have an entry for each
    // pointer from 0 (U+FF61) to 62 (U+FF9F).
    target = *index.katakana.CodePoint(target - kHalfwidthKatakanaFirst);
  }
  const std::optional<std::size_t> pointer = index.jis0208.FirstPointer(target);
  if (!pointer) return std::nullopt;
  return Joined({"\x1B$B", RowCellBytes(*pointer, 0x21), "\x1B(B"});
}

}  // namespace

char32_t WindowsForm(char32_t code_point) {
  for (const JisStandardForm& form : kJisStandardForms) {
    if (form.jis == code_point) return form.windows;
  }
  return code_point;
}

std::optional<std::string> BytesAlone(Charset charset, char32_t code_point) {
  switch (charset) {
    case Charset::kShiftJis:
      return ShiftJisAlone(code_point);
    case Charset::kEucJp:
      return EucJpAlone(code_point);
    case Charset::kIso2022Jp:
      return Iso2022JpAlone(code_point);
    default:
      // The Unicode charsets end here too, which is why Holds must test IsUnicode before it calls
      // this.
      throw std::invalid_argument("not a JIS charset");
  }
}

bool Holds(Charset charset, char32_t code_point) {
  if (IsUnicode(charset)) {
    return !IsSurrogate(code_point) && code_point <= 0x10FFFF;
  }
  return BytesAlone(charset, code_point).has_value();
}

}  // namespace charset_model
