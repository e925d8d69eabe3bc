/*
 * Builds texts from raw fuzz bytes and, for the big layouts, buries them in filler so that they
 * straddle a chosen cut. The Layout from LayoutFrom tells PlaceText and PlaceBytes how much filler
 * goes on each side; a plain one adds none. Holdable and FirstUnholdable walk a text with the same
 * two model calls, so FirstUnholdable finds nothing exactly when Holdable drops nothing. The only
 * state kept between calls is two function-local statics, the big-layout switch and the character
 * pool, each set on first use.
 */
#include "text_source.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <vector>

#include "charset_model/encode.h"
#include "charset_model/indexes.h"
#include "charset_model/unicode.h"

namespace fuzz {
namespace {

constexpr std::size_t kReadBlockBytes = std::size_t{16} << 20;
constexpr std::size_t kSaveBlockUnits = std::size_t{8} << 20;
// Texts of two pieces, a little over twice the smallest piece.
constexpr std::size_t kHalfOfTwoBytePieces = 1100 << 10;
// Two halves make 1,228,800 units, enough for two pieces of 524,288 but not for three.
constexpr std::size_t kHalfOfTwoTextPieces = 600 << 10;
constexpr std::size_t kTailPadding = 4096;

// Duplicates stay in, so a character listed twice is picked more often. Picks are taken modulo the
// pool's size, so adding an entry changes the text that a saved input produces.
std::vector<char32_t> MakePool() {
  const std::u32string& indexes = model::IndexCodePoints();
  std::vector<char32_t> pool(indexes.begin(), indexes.end());
  // Characters with a rule of their own somewhere: the JIS-standard forms,
  // yen and overline, U+0080, halfwidth katakana, the user-defined area,
  // a byte-order mark, a character outside the BMP and the shift controls.
  for (const model::JisStandardForm& form : model::kJisStandardForms) {
    pool.push_back(form.jis);
  }
  for (char32_t c : {0x00A5, 0x203E, 0x0080, 0xE000, 0xE3AB, 0xE757, 0xE758,
                     0xFEFF, 0xFFFE, 0x1F600, 0x20B9F, 0x0E, 0x0F, 0x1B}) {
    pool.push_back(c);
  }
  for (char32_t c = model::kHalfwidthKatakanaFirst;
       c <= model::kHalfwidthKatakanaLast; ++c) {
    pool.push_back(c);
  }
  return pool;
}

}  // namespace

Layout LayoutFrom(unsigned bits) {
  // The environment is read once, on the first call; changing the variable later has no effect.
  static const bool big = [] {
    const char* setting = std::getenv("FUZZ_BIG_LAYOUTS");
    return setting != nullptr && std::string_view(setting) == "1";
  }();
  if (!big) return Layout::kPlain;
  switch (bits % 8) {
    case 1:
      return Layout::kAcrossPieces;
    case 2:
      return Layout::kAcrossBlocks;
    default:
      return Layout::kPlain;
  }
}

std::u16string PlaceText(std::u16string_view content, Layout layout,
                         unsigned shift) {
  if (layout == Layout::kPlain) return std::u16string(content);
  const std::size_t cut =
      layout == Layout::kAcrossPieces ? kHalfOfTwoTextPieces : kSaveBlockUnits;
  // `shift` must not exceed `cut`, or this unsigned subtraction wraps to a huge length.
  const std::size_t before = cut - shift;
  // Tops the total up to twice `cut`, which puts the cut in the exact middle: with a cut of
  // 614,400, a shift of 3 and 10 units of content, 614,397 go before and 614,393 after. The min
  // stops the subtraction from wrapping when the content is longer than that room.
  const std::size_t after =
      layout == Layout::kAcrossPieces
          ? cut + shift - std::min(content.size(), cut + shift)
          : kTailPadding;
  std::u16string out(before, u'a');
  out += content;
  out.append(after, u'z');
  return out;
}

std::string PlaceBytes(std::string_view content, Layout layout, unsigned shift,
                       model::Charset charset) {
  if (layout == Layout::kPlain) return std::string(content);
  const std::size_t cut =
      layout == Layout::kAcrossPieces ? kHalfOfTwoBytePieces : kReadBlockBytes;
  const std::size_t before = cut - shift;
  const std::size_t after =
      layout == Layout::kAcrossPieces
          ? cut + shift - std::min(content.size(), cut + shift)
          : kTailPadding;
  auto padding = [&](std::size_t size, char letter) {
    std::string pad(size, letter);
    // Every other byte zero makes ASCII characters in UTF-16.
    const std::size_t zero = charset == model::Charset::kUtf16Le   ? 1
                             : charset == model::Charset::kUtf16Be ? 0
                                                                   : 2;
    // The value 2 marks a charset that needs no zero bytes, so its letters stay as they are.
    if (zero < 2) {
      for (std::size_t i = zero; i < size; i += 2) pad[i] = '\0';
    }
    return pad;
  };
  std::string out = padding(before, 'a');
  out += content;
  out += padding(after, 'z');
  return out;
}

std::u16string TextFromIndexes(std::string_view bytes) {
  static const std::vector<char32_t> pool = MakePool();
  std::u16string text;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const unsigned char b = static_cast<unsigned char>(bytes[i]);
    if (b < 0x80) {
      text += static_cast<char16_t>(b);
      continue;
    }
    // Seven bits here and up to sixteen below: 0x81 0x02 0x03 gives 66,051 before the modulo. At
    // the end of the input fewer bytes are used, so a lone 0x85 picks entry 5.
    std::size_t pick = b & 0x7F;
    for (int k = 0; k < 2 && i + 1 < bytes.size(); ++k) {
      pick = pick << 8 | static_cast<unsigned char>(bytes[++i]);
    }
    model::AppendCodePoint(pool[pick % pool.size()], text);
  }
  return text;
}

std::u16string Holdable(model::Charset charset, std::u16string_view text) {
  std::u16string out;
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = 0;
    const std::size_t units = model::CodePointAt(text, i, c);
    // Copies the units as they stand in `text`, so a character of two units is kept or dropped
    // whole.
    if (model::Holds(charset, c)) out += text.substr(i, units);
    i += units;
  }
  return out;
}

std::optional<Unholdable> FirstUnholdable(model::Charset charset,
                                          std::u16string_view text) {
  // A CR, an LF and a CR LF each end one line, as the component counts them.
  std::size_t line = 1, column = 1;
  bool after_cr = false;
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = 0;
    i += model::CodePointAt(text, i, c);
    if (!model::Holds(charset, c)) return Unholdable{c, line, column};
    if (c == u'\n' && after_cr) {
      // the second half of a CR LF: the line was counted at its CR
    } else if (c == u'\n' || c == u'\r') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
    // Updated for every character, so in CR LF LF the second LF counts as a line of its own.
    after_cr = c == u'\r';
  }
  return std::nullopt;
}

}  // namespace fuzz
