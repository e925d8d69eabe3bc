// nkf's kana and width changes: halfwidth katakana to fullwidth with their
// voiced sound marks composed (-X), fullwidth ASCII to ASCII (-Z1), and
// katakana to hiragana or back (--hiragana, --katakana).
#pragma once

#include "text/code_points.h"
#include "textstream/conversion.h"

namespace textstream::detail {

struct KanaWidthChanges {
  bool fullwidth_kana = false;
  bool halfwidth_ascii = false;
  KanaCase kana = KanaCase::kKeep;

  bool any() const {
    return fullwidth_kana || halfwidth_ascii || kana != KanaCase::kKeep;
  }
};

// What `c` alone becomes; a voiced sound mark is not joined.
char32_t KanaWidthOf(const KanaWidthChanges& changes, char32_t c);

// Whether `c` joins the character before it (a halfwidth voiced sound mark
// when halfwidth katakana become fullwidth).
bool JoinsKanaBefore(const KanaWidthChanges& changes, char32_t c);

// Changes `text` where it stands: it only ever gets shorter.
void ChangeKanaWidth(const KanaWidthChanges& changes, CodePoints& text);

}  // namespace textstream::detail
