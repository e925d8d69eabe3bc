/*
 * Converts between byte pairs and index pointers by arithmetic, and takes the characters from the
 * tables in JisIndexes. EUC-JP and ISO-2022-JP share one 94 by 94 grid that differs only in the
 * base added to row and cell, while Shift_JIS packs two rows under each lead byte. The
 * byte-to-character functions give nothing for a byte out of range or a pointer without an entry.
 */
#include "charset_model/jis_codes.h"

#include <stdexcept>

#include "charset_model/indexes.h"
#include "charset_model/unicode.h"

namespace charset_model {
namespace {

bool InRange(unsigned char b, unsigned first, unsigned last) {
  return b >= first && b <= last;
}

std::optional<char32_t> RowCellCode(const JisIndex& index, unsigned char row,
                                    unsigned char cell, unsigned base) {
  // Base 0xA1 allows bytes up to 0xFE, base 0x21 up to 0x7E.
  const unsigned last = base + kCellsPerRow - 1;
  if (!InRange(row, base, last) || !InRange(cell, base, last)) {
    return std::nullopt;
  }
  // For A4 A2 with base 0xA1 this is 3 * 94 + 1 = 283.
  return index.CodePoint((row - base) * kCellsPerRow + cell - base);
}

}  // namespace

std::optional<char32_t> ShiftJisCode(unsigned char lead, unsigned char trail) {
  const bool lead_ok = InRange(lead, 0x81, 0x9F) || InRange(lead, 0xE0, 0xFC);
  const bool trail_ok =
      InRange(trail, 0x40, 0x7E) || InRange(trail, 0x80, 0xFC);
  if (!lead_ok || !trail_ok) return std::nullopt;
  // Each lead covers 188 trails, 0x40 to 0xFC without 0x7F, hence the two trail offsets. Leads
  // jump from 0x9F to 0xE0, hence the two lead offsets. 82 A0 gives 1 * 188 + 160 - 65 = 283.
  const std::size_t pointer = (lead - (lead < 0xA0 ? 0x81 : 0xC1)) * 188u +
                              trail - (trail < 0x7F ? 0x40 : 0x41);
  // The range must be tested before the table lookup; it runs from 8836 to 10715, the bytes F0 40
  // to F9 FC.
  if (pointer >= kUserDefinedFirstPointer &&
      pointer <=
          kUserDefinedFirstPointer + (kPrivateUseLast - kPrivateUseFirst)) {
    return static_cast<char32_t>(kPrivateUseFirst + pointer -
                                 kUserDefinedFirstPointer);
  }
  return JisIndexes::Get().jis0208.CodePoint(pointer);
}

std::optional<char32_t> EucJpCode(unsigned char lead, unsigned char trail) {
  if (lead == 0x8E) {
    if (!InRange(trail, 0xA1, 0xDF)) return std::nullopt;
    return static_cast<char32_t>(kHalfwidthKatakanaFirst - 0xA1 + trail);
  }
  // RowCellCode also turns down a lead outside 0xA1 to 0xFE, such as 0x8F.
  return RowCellCode(JisIndexes::Get().jis0208, lead, trail, 0xA1);
}

std::optional<char32_t> EucJp0212Code(unsigned char row, unsigned char cell) {
  return RowCellCode(JisIndexes::Get().jis0212, row, cell, 0xA1);
}

std::optional<char32_t> Iso2022JpCode(unsigned char row, unsigned char cell) {
  return RowCellCode(JisIndexes::Get().jis0208, row, cell, 0x21);
}

std::string ShiftJisBytes(std::size_t pointer) {
  const std::size_t lead = pointer / 188;
  const std::size_t trail = pointer % 188;
  // The inverse of the formula in ShiftJisCode: pointer 283 is lead 1 and trail 95, which gives 82
  // A0. Lead 31 is the first past the gap and becomes 0xE0.
  return {static_cast<char>(lead + (lead < 0x1F ? 0x81 : 0xC1)),
          static_cast<char>(trail + (trail < 0x3F ? 0x40 : 0x41))};
}

std::string RowCellBytes(std::size_t pointer, unsigned base) {
  if (pointer >= kCellsPerRow * kCellsPerRow) {
    throw std::logic_error("first pointer beyond row 94");
  }
  // Pointer 283 with base 0x21 gives 24 22.
  return {static_cast<char>(pointer / kCellsPerRow + base),
          static_cast<char>(pointer % kCellsPerRow + base)};
}

}  // namespace charset_model
