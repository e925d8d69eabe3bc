#include "text/kana_width.h"

#include <cstddef>

#include "codecs/voiced_katakana.h"

namespace textstream::detail {
namespace {

// nkf -Z1: fullwidth ASCII and the ideographic space, and JIS X 0208's other
// look-alikes of ASCII. The fullwidth quotation mark, apostrophe and tilde
// stay, as nkf leaves them: CP932 text reads its wave dash as the tilde.
char32_t Ascii(char32_t c) {
  if (c >= 0xFF01 && c <= 0xFF5E && c != 0xFF02 && c != 0xFF07 && c != 0xFF5E)
    return c - 0xFEE0;
  switch (c) {
    case 0x3000:
      return u' ';
    case 0x00B4:
      return u'\'';  // ´
    case 0x2014:     // —, which nkf reads as JIS X 0208's ―
    case 0x2015:     // ―
    case 0x2212:     // −, which nkf reads as its －
      return u'-';
    case 0x2018:
      return u'`';  // ‘
    case 0x2019:
      return u'\'';  // ’
    case 0x201C:
      return u'"';  // “
    case 0x201D:
      return u'"';  // ”
    case 0x3008:
      return u'<';  // 〈
    case 0x3009:
      return u'>';  // 〉
    default:
      return c;
  }
}

// nkf's pairs: ァ to ン and the iteration marks, ヴ and ゔ; ヵ, ヶ and
// ヷ to ヺ have no hiragana of their own there.
char32_t Hiragana(char32_t c) {
  if ((c >= 0x30A1 && c <= 0x30F4) || c == 0x30FD || c == 0x30FE)
    return c - 0x60;
  return c;
}

char32_t Katakana(char32_t c) {
  if ((c >= 0x3041 && c <= 0x3094) || c == 0x309D || c == 0x309E)
    return c + 0x60;
  return c;
}

char32_t KanaCaseOf(KanaCase kana, char32_t c) {
  switch (kana) {
    case KanaCase::kHiragana:
      return Hiragana(c);
    case KanaCase::kKatakana:
      return Katakana(c);
    case KanaCase::kKeep:
      break;
  }
  return c;
}

}  // namespace

char32_t KanaWidthOf(const KanaWidthChanges& changes, char32_t c) {
  if (changes.fullwidth_kana && IsHalfwidthKana(c)) c = FullwidthKana(c);
  if (changes.halfwidth_ascii) c = Ascii(c);
  return KanaCaseOf(changes.kana, c);
}

bool JoinsKanaBefore(const KanaWidthChanges& changes, char32_t c) {
  return changes.fullwidth_kana &&
         (c == kHalfwidthVoicedMark || c == kHalfwidthSemiVoicedMark);
}

void ChangeKanaWidth(const KanaWidthChanges& changes, CodePoints& text) {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (changes.fullwidth_kana && IsHalfwidthKana(c) && i + 1 < text.size()) {
      if (const char32_t voiced = VoicedKana(c, text[i + 1])) {
        c = voiced;
        ++i;
      }
    }
    text[kept++] = KanaWidthOf(changes, c);
  }
  text.resize_down(kept);
}

}  // namespace textstream::detail
