// The first bytes of an input, read into memory for detection: at most a
// bound, whatever the input is (a file of any size, a pipe that never ends).
// The rest is left unread on the same descriptor for the conversion, which
// takes the prefix as the input's first bytes.
#pragma once

#include <cstddef>
#include <string>

#include "conversion.h"

namespace textconv {

class InputPrefix {
 public:
  // Detection decides from this much; the help text says so.
  static constexpr std::size_t kBytes = std::size_t{4} << 20;

  // Throws FileFailure when the input cannot be opened or read.
  explicit InputPrefix(const Input& input);
  InputPrefix(const InputPrefix&) = delete;
  InputPrefix& operator=(const InputPrefix&) = delete;

  const std::string& bytes() const { return bytes_; }
  // Whether the input ended within the bound.
  bool whole() const { return whole_; }
  // What the conversion reads after the prefix.
  Opened opened() const { return Opened{descriptor_.fd, bytes_}; }

 private:
  // Closes the descriptor however the object goes, a failed read included.
  struct ClosedAtEnd {
    int fd = -1;
    ~ClosedAtEnd();
  };

  ClosedAtEnd descriptor_;
  std::string bytes_;
  bool whole_ = false;
};

}  // namespace textconv
