// The names a user may give a charset: the Encoding Standard's labels of the
// six encodings the component knows, and the names other tools use for them.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace textconv {

struct Encoding {
  std::string_view title;                   // as people write it: "Shift_JIS"
  std::u16string_view charset;              // the component's name: "shift_jis"
  std::span<const std::string_view> names;  // lower case; the first is the
                                            // component's name
};

// A name of a variant that is not accepted, and the charset it resembles.
struct Refused {
  std::string_view name;  // lower case
  std::string_view resembles;
};

std::span<const Encoding> Encodings();

// Compared without regard to ASCII case and surrounding white space;
// nullptr for a name of none of them.
const Encoding* FindEncoding(std::string_view name);

// "-f auto": the charset is found from the bytes.
bool IsAuto(std::string_view name);

// "utf-16" named without a byte order: written with a byte-order mark,
// read in the order one says (little-endian without one).
bool IsUnmarkedUtf16(std::string_view name);

// Whether `name` is "utf-8-mac" (or "utf8-mac"): UTF-8 read, then
// composed.
bool IsMacUtf8(std::string_view name);

// nullptr unless `name` is one of the variants textconv refuses.
const Refused* FindRefused(std::string_view name);

// One line per encoding: its component name, then every other name; then
// the names refused.
std::string NameList();

// For an unknown name: the component's names, to say which exist.
std::string ShortNameList();

// The component's name as the user reads it.
std::string CharsetText(std::u16string_view charset);

}  // namespace textconv
