// Decimal numbers in names and in the system's files: the process number in
// a temporary file's name, the descriptor in "/dev/fd/7", a cgroup's quota.
#pragma once

#include <charconv>
#include <optional>
#include <string_view>
#include <system_error>
#include <type_traits>

namespace textstream::detail {

// The number `digits` spell when they are decimal digits and nothing else
// (no sign, no space, not empty) and it fits in `Number`.
template <typename Number>
std::optional<Number> DecimalNumber(std::string_view digits) {
  static_assert(std::is_unsigned_v<Number>, "a sign is not a digit");
  Number value = 0;
  const char* const end = digits.data() + digits.size();
  const auto [stop, error] = std::from_chars(digits.data(), end, value);
  if (error != std::errc() || stop != end) return std::nullopt;
  return value;
}

}  // namespace textstream::detail
