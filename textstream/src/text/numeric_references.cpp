#include "text/numeric_references.h"

#include <cstddef>
#include <optional>

namespace textstream::detail {
namespace {

// More digits than U+10FFFF takes, leading zeros allowed.
constexpr std::size_t kMaxDigits = 8;

int DigitValue(char32_t c, bool hex) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (!hex) return -1;
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  return -1;
}

// How a reference that starts at `in[0]` goes on: its length once whole
// with its character, or where it stands before `in` ends.
struct Reference {
  std::size_t length = 0;  // of what has been read as part of it
  bool whole = false;      // ended by ';'
  bool hex = false;
  std::size_t digits = 0;
  char32_t value = 0;
};

// Reads as much of a reference at in[0] ('&') as there is.
Reference ReadReference(std::span<const char32_t> in) {
  Reference reference;
  reference.length = 1;
  if (in.size() < 2 || in[1] != '#') return reference;
  reference.length = 2;
  std::size_t at = 2;
  if (at < in.size() && (in[at] == 'x' || in[at] == 'X')) {
    reference.hex = true;
    reference.length = ++at;
  }
  for (; at < in.size(); ++at) {
    const int digit = DigitValue(in[at], reference.hex);
    if (digit < 0) break;
    if (reference.digits == kMaxDigits) return reference;
    ++reference.digits;
    reference.value = reference.value * (reference.hex ? 16 : 10) +
                      static_cast<char32_t>(digit);
    reference.length = at + 1;
  }
  if (reference.digits > 0 && at < in.size() && in[at] == ';') {
    reference.whole = true;
    reference.length = at + 1;
  }
  return reference;
}

bool NamesCharacter(char32_t c) {
  return c != 0 && c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
}

}  // namespace

bool ContinuesReference(std::span<const char32_t> before, char32_t c) {
  const std::size_t longest = kMaxDigits + 3;  // "&#x" and the digits
  const std::size_t from =
      before.size() > longest ? before.size() - longest : 0;
  for (std::size_t at = before.size(); at > from; --at) {
    if (before[at - 1] != '&') continue;
    const std::span<const char32_t> tail = before.subspan(at - 1);
    const Reference reference = ReadReference(tail);
    if (reference.whole || reference.length != tail.size()) return false;
    if (tail.size() == 1) return c == '#';
    if (tail.size() == 2)
      return c == 'x' || c == 'X' || DigitValue(c, false) >= 0;
    if (c == ';') return reference.digits > 0;
    return reference.digits < kMaxDigits && DigitValue(c, reference.hex) >= 0;
  }
  return false;
}

bool ReadReferences(std::span<const char32_t> in, CodePoints& out) {
  for (std::size_t at = 0; at < in.size();) {
    if (in[at] == '&') {
      const Reference reference = ReadReference(in.subspan(at));
      if (reference.whole && NamesCharacter(reference.value)) {
        if (!out.push_back(reference.value)) return false;
        at += reference.length;
        continue;
      }
    }
    if (!out.push_back(in[at++])) return false;
  }
  return true;
}

}  // namespace textstream::detail
