/*
 * Formats a code point the way messages write it and searches messages for a number or a name as a
 * whole. Both searches share HasWhole and differ only in which following character would make the
 * match part of something longer.
 */
#include "charset_model/message_terms.h"

#include <cctype>
#include <cstdio>

namespace charset_model {
namespace {

// Whether `wanted` occurs in `message` with no character after it that
// `continues` it.
template <typename Continues>
bool HasWhole(std::string_view message, std::string_view wanted,
              Continues continues) {
  // A rejected match does not end the search: in "offset 123, offset 12" the second one still
  // counts for 12.
  for (std::size_t at = message.find(wanted); at != std::string_view::npos;
       at = message.find(wanted, at + 1)) {
    const std::size_t end = at + wanted.size();
    // The cast matters because the ctype functions are undefined for negative values, which UTF-8
    // bytes can be as plain char.
    if (end == message.size() ||
        !continues(static_cast<unsigned char>(message[end]))) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::string CodePointName(char32_t code_point) {
  // Room for "U+", up to eight digits and the terminator.
  char name[16];
  std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(code_point));
  return name;
}

bool NamesNumber(std::string_view message, std::string_view label,
                 std::size_t n) {
  const std::string wanted = std::string(label) + std::to_string(n);
  return HasWhole(message, wanted,
                  [](unsigned char c) { return std::isdigit(c) != 0; });
}

bool NamesCodePoint(std::string_view message, std::string_view name) {
  return HasWhole(message, name,
                  [](unsigned char c) { return std::isxdigit(c) != 0; });
}

}  // namespace charset_model
