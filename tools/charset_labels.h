// The names a user may give a charset: the Encoding Standard's labels of the
// six encodings it defines and the component knows, eucJP-ms, and the names
// other tools use for them.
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
  // The name printed for it ("cp932"): one that glibc iconv, ICU uconv and
  // Python accept too and, where such a name exists, read the same way.
  std::string_view printed;
};

// A name of a variant that is not accepted, why, and the charset it
// resembles.
struct Refused {
  std::string_view name;  // lower case
  std::string_view why;   // "textconv does not hold ..."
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

// The name textconv prints for the component's charset `charset`
// (Encoding::printed).
std::string CharsetText(std::u16string_view charset);

// The name printed for a file in `charset` that begins with `head`: as
// CharsetText, but "utf-16" after a UTF-16 byte-order mark, which the other
// tools read as one under that name alone.
std::string CharsetText(std::u16string_view charset, std::string_view head);

}  // namespace textconv
