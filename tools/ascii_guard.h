// The rest of an input whose first bytes, all that detection saw, were ASCII
// alone and so taken for utf-8: it must stay ASCII. A byte beyond ASCII, or
// an ISO-2022-JP escape, belongs to a charset the decision could not see,
// and the conversion must fail there rather than turn it into text.
//
// The rest is copied to the conversion through a pipe on a thread of its
// own, checked on the way; at the first such byte the copy ends with a byte
// UTF-8 refuses, so that the conversion fails at that very offset, and
// whatever its output is (a regular file) is left as it was.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <thread>

#include "owned_fd.h"

namespace textconv {

struct NotAscii {
  std::uint64_t offset = 0;  // in the input
  std::string bytes;         // from there on, as far as they were read
  bool escape = false;       // ISO-2022-JP's, else a byte beyond ASCII
};

class AsciiGuard {
 public:
  // Copies `source` from where it stands; its bytes follow the `already`
  // first bytes of the input. Throws FileFailure (naming `shown`) when the
  // pipe or the thread cannot be made.
  AsciiGuard(int source, std::uint64_t already, const std::string& shown);
  ~AsciiGuard();
  AsciiGuard(const AsciiGuard&) = delete;
  AsciiGuard& operator=(const AsciiGuard&) = delete;

  // What the conversion reads instead of `source`.
  int descriptor() const { return read_end_.get(); }
  // Ends the copy once the conversion is over, whether or not it read all.
  // Throws FileFailure when the source could not be read.
  std::optional<NotAscii> Finish();

 private:
  void Copy(int source, std::uint64_t already);

  OwnedFd read_end_;
  OwnedFd write_end_;
  std::thread copier_;
  std::optional<NotAscii> found_;
  int read_error_ = 0;
  std::string shown_;
};

}  // namespace textconv
