// A command line textconv cannot act on: reported with a hint to --help,
// exit status 2.
#pragma once

#include <stdexcept>
#include <string>

namespace textconv {

class UsageError : public std::runtime_error {
 public:
  explicit UsageError(const std::string& what) : std::runtime_error(what) {}
};

}  // namespace textconv
