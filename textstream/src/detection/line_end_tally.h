// Which line ends a text uses, as nkf --guess reports them: LF, CRLF, CR, or
// mixed. Fed piece by piece, so a CRLF split between two pieces counts once.
#pragma once

#include <cstdint>
#include <string_view>

#include "textstream/detect.h"

namespace textstream::detail {

class LineEndTally {
 public:
  void Add(std::u16string_view text);
  // The bytes of a charset that writes CR and LF as those bytes alone, never
  // inside another character's sequence (every one here but UTF-16).
  void AddBytes(std::string_view bytes);
  // With `more_follows`, a CR the text ended in is not counted: it may be
  // the first half of a CR LF cut at the end.
  TextLineEnds Kind(bool more_follows = false) const;

 private:
  void CountCr(bool followed_by_lf);

  std::uint64_t lf_ = 0;  // LF not after a CR
  std::uint64_t crlf_ = 0;
  std::uint64_t cr_ = 0;
  bool pending_cr_ = false;  // the last piece ended in CR
};

}  // namespace textstream::detail
