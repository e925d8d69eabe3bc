// Which line ends a text uses, as nkf --guess reports them: LF, CRLF, CR, or
// mixed. Fed piece by piece, so a CRLF split between two pieces counts once.
#pragma once

#include <cstdint>
#include <string_view>

namespace textconv {

class LineEndTally {
 public:
  void Add(std::u16string_view text);
  // "LF", "CRLF", "CR", "mixed", or empty for a text without line ends.
  std::string_view Kind() const;

 private:
  void CountCr(bool followed_by_lf);

  std::uint64_t lf_ = 0;
  std::uint64_t crlf_ = 0;
  std::uint64_t cr_ = 0;
  bool pending_cr_ = false;  // the last piece ended in CR
};

}  // namespace textconv
