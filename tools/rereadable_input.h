// An input that can be read more than once, as detection needs: a regular
// file as it is, anything else (standard input, a pipe, a device) copied
// into a temporary file that goes when the object does.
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
  // Removes the copy also when making it fails half-way.
  struct RemovedAtEnd {
    std::string path;
    ~RemovedAtEnd();
  };

  Input input_;
  RemovedAtEnd temporary_;
};

}  // namespace textconv
