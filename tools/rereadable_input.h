// An input that can be read more than once, as detection needs: a regular
// file as it is, anything else (standard input, a pipe, a device) copied
// into a temporary file that has no name, so that nothing is left behind
// however the process ends, and is read again through its descriptor.
#pragma once

#include <string>

#include "conversion.h"

namespace textconv {

class RereadableInput {
 public:
  // Throws FileFailure when the input cannot be read.
  explicit RereadableInput(const Input& input);
  RereadableInput(const RereadableInput&) = delete;
  RereadableInput& operator=(const RereadableInput&) = delete;

  const Input& input() const { return input_; }

 private:
  // Closes the copy's descriptor however the object goes.
  struct ClosedAtEnd {
    int fd = -1;
    ~ClosedAtEnd();
  };

  Input input_;
  ClosedAtEnd copy_;
};

}  // namespace textconv
