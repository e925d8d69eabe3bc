/*
 * Compares the path's text alone, without asking the file system, so a symbolic link to one of
 * these names is not recognised.
 */
#include "files/own_descriptor.h"

#include <string>
#include <string_view>

#include "common/digits.h"

namespace textstream::detail {

std::optional<int> OwnDescriptor(const std::filesystem::path& path) {
  const std::string& name = path.native();
  if (name == "/dev/stdin") return 0;
  if (name == "/dev/stdout") return 1;
  if (name == "/dev/stderr") return 2;
  for (const std::string_view prefix : {"/dev/fd/", "/proc/self/fd/"}) {
    if (!name.starts_with(prefix)) continue;
    const std::string_view digits =
        std::string_view(name).substr(prefix.size());
    // Nine digits reach at most 999999999, which fits an int, so the cast below cannot overflow.
    if (digits.size() > 9) return std::nullopt;
    const auto fd = DecimalNumber<unsigned>(digits);
    if (!fd) return std::nullopt;
    return static_cast<int>(*fd);
  }
  return std::nullopt;
}

}  // namespace textstream::detail
