// The Encoding Standard's pointer formulas for the JIS charsets: one
// multi-byte code to its character and a pointer to its bytes.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace charset_model {

// Shift_JIS's user-defined area: pointers 8836 (F040) onwards are
// U+E000..U+E757.
inline constexpr std::size_t kUserDefinedFirstPointer = 8836;
inline constexpr char32_t kPrivateUseFirst = 0xE000;
inline constexpr char32_t kPrivateUseLast = 0xE757;
inline constexpr std::size_t kCellsPerRow = 94;

// The character one code stands for; nothing when it stands for none.
std::optional<char32_t> ShiftJisCode(unsigned char lead, unsigned char trail);
// JIS X 0208 or, after 0x8E, halfwidth katakana.
std::optional<char32_t> EucJpCode(unsigned char lead, unsigned char trail);
// The two bytes after 0x8F.
std::optional<char32_t> EucJp0212Code(unsigned char row, unsigned char cell);
// Two bytes in JIS X 0208 mode.
std::optional<char32_t> Iso2022JpCode(unsigned char row, unsigned char cell);

std::string ShiftJisBytes(std::size_t pointer);
// Row and cell, each offset by `base` (0xA1 for EUC-JP, 0x21 for
// ISO-2022-JP). Throws for a pointer past row 94: EUC-JP and ISO-2022-JP
// reach no further, so the index would not be what these rules assume.
std::string RowCellBytes(std::size_t pointer, unsigned base);

}  // namespace charset_model
