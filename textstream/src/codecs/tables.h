// Tables generated at build time from the Encoding Standard's indexes (see
// data/README.md). A zero entry means "no mapping".
#pragma once

#include <cstddef>
#include <cstdint>

namespace textstream::tables {

inline constexpr std::size_t kJis0208Pointers = 11104;  // through the IBM rows
inline constexpr std::size_t kJis0212Pointers = 94 * 94;

// pointer -> code point
extern const char16_t kJis0208Decode[kJis0208Pointers];
extern const char16_t kJis0212Decode[kJis0212Pointers];
// eucJP-ms's JIS X 0212 plane (0x8F): the IBM extensions in 0x7373-0x747E
extern const char16_t kEucJpMs0212Decode[kJis0212Pointers];
// U+FF61 + i -> the fullwidth katakana ISO-2022-JP writes instead
extern const char16_t kIso2022JpKatakana[63];

// BMP code point -> the two bytes written, lead byte high
extern const std::uint16_t kShiftJisEncode[0x10000];
extern const std::uint16_t kJis0208Encode[0x10000];  // as EUC-JP bytes
extern const std::uint16_t kJis0212Encode[0x10000];  // as EUC-JP, after 0x8F
extern const std::uint16_t kEucJpMs0212Encode[0x10000];  // the same

}  // namespace textstream::tables
