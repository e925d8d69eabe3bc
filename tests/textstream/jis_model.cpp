/*
 * Predicts which bytes a JIS charset gives for one character and which character a code stands
 * for, using index tables read from text files. Encoding goes from a code point through its
 * Windows form to the lowest pointer in an index, and then by arithmetic to bytes. Decoding runs
 * the same arithmetic backwards and looks the pointer up. Both directions share one set of tables,
 * loaded on first use and not changed afterwards. Functions taking a charset name pick the
 * per-charset rule, and an empty optional means there is no mapping.
 */
#include "jis_model.h"

#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

#include "textstream/stream.h"

namespace textstream_test {
namespace {

constexpr char32_t kHalfwidthFirst = 0xFF61;
constexpr char32_t kHalfwidthLast = 0xFF9F;
// Equals 47 * 188, so ShiftJisBytes gives lead 47 + 0xC1 = 0xF0 and trail 0x40. The private-use
// range holds 1880 characters, ten full leads, and so ends at pointer 10715, bytes F9 FC.
constexpr std::size_t kUserDefinedFirstPointer = 8836;  // F040
constexpr char32_t kPrivateUseFirst = 0xE000;
constexpr char32_t kPrivateUseLast = 0xE757;
constexpr std::size_t kCellsPerRow = 94;

bool IsHalfwidthKatakana(char32_t c) {
  return c >= kHalfwidthFirst && c <= kHalfwidthLast;
}
bool IsSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// Appends value by value, so a zero stays in the string: U+0000 gives a string of length one, not
// an empty one.
std::string Bytes(std::initializer_list<unsigned> values) {
  std::string bytes;
  for (const unsigned v : values) bytes += static_cast<char>(v);
  return bytes;
}

// Appends rather than prepends: GCC 12 warns falsely on `"literal" + string`.
std::string Joined(std::initializer_list<std::string_view> parts) {
  std::string joined;
  for (const std::string_view part : parts) joined += part;
  return joined;
}

// Each lead covers 188 trails. The two offsets jump over gaps in the byte ranges: lead 0x1E gives
// 0x9F but 0x1F gives 0xE0, and trail 0x3E gives 0x7E but 0x3F gives 0x80, so 0x7F is never a
// trail.
std::string ShiftJisBytes(std::size_t pointer) {
  const std::size_t lead = pointer / 188;
  const std::size_t trail = pointer % 188;
  return Bytes({static_cast<unsigned>(lead + (lead < 0x1F ? 0x81 : 0xC1)),
                static_cast<unsigned>(trail + (trail < 0x3F ? 0x40 : 0x41))});
}

// Row and cell, each offset by `base` (0xA1 for EUC-JP, 0x21 for ISO-2022-JP).
std::string RowCellBytes(std::size_t pointer, unsigned base) {
  // With pointer 283, row 3 and cell 1 give A4 A2 for base 0xA1 and 24 22 for base 0x21.
  return Bytes({static_cast<unsigned>(pointer / kCellsPerRow + base),
                static_cast<unsigned>(pointer % kCellsPerRow + base)});
}

// EUC-JP and ISO-2022-JP reach only 94 rows; a first pointer past them
// would mean the index is not what these rules assume.
std::size_t RowCellPointer(std::size_t pointer) {
  // Pointer 8836 would be row 94, whose byte is 0xFF in EUC-JP and 0x7F in ISO-2022-JP, one past
  // the last valid value in each.
  if (pointer >= kCellsPerRow * kCellsPerRow) {
    throw std::logic_error("first pointer beyond row 94");
  }
  return pointer;
}

std::optional<std::string> ShiftJisAlone(char32_t c) {
  const JisIndexes& index = JisIndexes::Get();
  // 0x80 is included here, while the other two charsets stop at 0x7F.
  if (c <= 0x80) return Bytes({static_cast<unsigned>(c)});
  if (c == 0xA5) return "\x5C";
  if (c == 0x203E) return "\x7E";
  if (IsHalfwidthKatakana(c)) {
    return Bytes({static_cast<unsigned>(c - kHalfwidthFirst + 0xA1)});
  }
  // These characters are placed by arithmetic, without an index lookup: U+E000 becomes F0 40.
  if (c >= kPrivateUseFirst && c <= kPrivateUseLast) {
    return ShiftJisBytes(kUserDefinedFirstPointer + (c - kPrivateUseFirst));
  }
  // The skipped range makes a character that also has a pointer elsewhere use that one. A
  // character found only inside the range counts as not held.
  const std::optional<std::size_t> pointer = index.jis0208.FirstPointer(
      WindowsForm(c), kNecSelectedFirst, kNecSelectedLast);
  if (!pointer) return std::nullopt;
  return ShiftJisBytes(*pointer);
}

std::optional<std::string> EucJpAlone(char32_t c) {
  const JisIndexes& index = JisIndexes::Get();
  if (c < 0x80) return Bytes({static_cast<unsigned>(c)});
  if (c == 0xA5) return "\x5C";
  if (c == 0x203E) return "\x7E";
  if (IsHalfwidthKatakana(c)) {
    return Bytes({0x8E, static_cast<unsigned>(c - kHalfwidthFirst + 0xA1)});
  }
  if (const auto pointer = index.jis0208.FirstPointer(WindowsForm(c))) {
    return RowCellBytes(RowCellPointer(*pointer), 0xA1);
  }
  // Tried only after jis0208 has no pointer, so a character in both indexes gets the two-byte
  // form. The 0x8F prefix marks the three-byte form.
  if (const auto pointer = index.jis0212.FirstPointer(WindowsForm(c))) {
    return Joined({"\x8F", RowCellBytes(*pointer, 0xA1)});
  }
  return std::nullopt;
}

std::optional<std::string> Iso2022JpAlone(char32_t c) {
  const JisIndexes& index = JisIndexes::Get();
  // Shift-out, shift-in and escape would be taken for control of the encoding's state, so they are
  // refused before the ASCII case can accept them.
  if (c == 0x0E || c == 0x0F || c == 0x1B) return std::nullopt;
  if (c < 0x80) return Bytes({static_cast<unsigned>(c)});
  // The text starts and must end in ASCII, so the result carries both the escape into the Roman
  // set and the one back.
  if (c == 0xA5) return "\x1B(J\x5C\x1B(B";
  if (c == 0x203E) return "\x1B(J\x7E\x1B(B";
  char32_t target = WindowsForm(c);
  if (IsHalfwidthKatakana(target)) {
    // ISO-2022-JP has no halfwidth form here, so the fullwidth character is looked up instead. The
    // dereference needs the katakana index to have all pointers 0 to 62.
    target = *index.katakana.CodePoint(target - kHalfwidthFirst);
  }
  const std::optional<std::size_t> pointer = index.jis0208.FirstPointer(target);
  if (!pointer) return std::nullopt;
  return Joined(
      {"\x1B$B", RowCellBytes(RowCellPointer(*pointer), 0x21), "\x1B(B"});
}

}  // namespace

JisIndex JisIndex::Read(const std::filesystem::path& file) {
  std::ifstream in(file);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  JisIndex index;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::size_t pointer = 0;
    std::string code_point;
    // The pointer is decimal and the code point hexadecimal; further columns are ignored. A line
    // without both fields is skipped, but a second field that is not a number makes stoul throw.
    if (!(fields >> pointer >> code_point)) continue;
    const auto value =
        static_cast<char32_t>(std::stoul(code_point, nullptr, 16));
    index.entries_[pointer] = value;
    index.pointers_.emplace(value, pointer);
  }
  // A file with no usable line fails here, instead of making every later lookup report an unmapped
  // character.
  if (index.entries_.empty())
    throw std::runtime_error("empty " + file.string());
  return index;
}

std::optional<char32_t> JisIndex::CodePoint(std::size_t pointer) const {
  const auto found = entries_.find(pointer);
  if (found == entries_.end()) return std::nullopt;
  return found->second;
}

std::optional<std::size_t> JisIndex::FirstPointer(char32_t code_point,
                                                  std::size_t skip_first,
                                                  std::size_t skip_last) const {
  std::optional<std::size_t> first;
  const auto [begin, end] = pointers_.equal_range(code_point);
  // Entries with equal keys are not sorted by pointer, so the minimum is tracked by hand. The
  // bounds are inclusive, and the default range 1 to 0 skips nothing.
  for (auto it = begin; it != end; ++it) {
    if (it->second >= skip_first && it->second <= skip_last) continue;
    if (!first || it->second < *first) first = it->second;
  }
  return first;
}

const JisIndexes& JisIndexes::Get() {
  // Initialised once even when threads race to it. If a file cannot be read the exception reaches
  // the caller, and the next call tries again.
  static const JisIndexes indexes = [] {
    const std::filesystem::path data(TEXTSTREAM_DATA_DIR);
    return JisIndexes{JisIndex::Read(data / "index-jis0208.txt"),
                      JisIndex::Read(data / "index-jis0212.txt"),
                      JisIndex::Read(data / "index-iso-2022-jp-katakana.txt")};
  }();
  return indexes;
}

std::optional<char32_t> ShiftJisCode(unsigned char lead, unsigned char trail) {
  const bool lead_ok =
      (lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xFC);
  const bool trail_ok =
      (trail >= 0x40 && trail <= 0x7E) || (trail >= 0x80 && trail <= 0xFC);
  if (!lead_ok || !trail_ok) return std::nullopt;
  // Undoes ShiftJisBytes: F0 40 gives (0xF0 - 0xC1) * 188 + 0 = 8836, which the next test turns
  // into U+E000. Pointers in the NEC-selected range are looked up like others.
  const std::size_t pointer = (lead - (lead < 0xA0 ? 0x81 : 0xC1)) * 188u +
                              trail - (trail < 0x7F ? 0x40 : 0x41);
  if (pointer >= kUserDefinedFirstPointer &&
      pointer <=
          kUserDefinedFirstPointer + (kPrivateUseLast - kPrivateUseFirst)) {
    return static_cast<char32_t>(kPrivateUseFirst + pointer -
                                 kUserDefinedFirstPointer);
  }
  return JisIndexes::Get().jis0208.CodePoint(pointer);
}

std::optional<char32_t> EucJpCode(unsigned char lead, unsigned char trail) {
  // Must come before the range check, which would reject 0x8E as a lead. Trails A1 to DF map
  // straight to U+FF61 to U+FF9F.
  if (lead == 0x8E) {
    if (trail < 0xA1 || trail > 0xDF) return std::nullopt;
    return static_cast<char32_t>(kHalfwidthFirst - 0xA1 + trail);
  }
  if (lead < 0xA1 || lead > 0xFE || trail < 0xA1 || trail > 0xFE) {
    return std::nullopt;
  }
  return JisIndexes::Get().jis0208.CodePoint((lead - 0xA1) * kCellsPerRow +
                                             trail - 0xA1);
}

// Takes the two bytes after the 0x8F prefix, which the caller has already removed.
std::optional<char32_t> EucJp0212Code(unsigned char row, unsigned char cell) {
  if (row < 0xA1 || row > 0xFE || cell < 0xA1 || cell > 0xFE) {
    return std::nullopt;
  }
  return JisIndexes::Get().jis0212.CodePoint((row - 0xA1) * kCellsPerRow +
                                             cell - 0xA1);
}

// Knows nothing of escapes: the caller must have established that the two-byte set is active.
std::optional<char32_t> Iso2022JpCode(unsigned char row, unsigned char cell) {
  if (row < 0x21 || row > 0x7E || cell < 0x21 || cell > 0x7E) {
    return std::nullopt;
  }
  return JisIndexes::Get().jis0208.CodePoint((row - 0x21) * kCellsPerRow +
                                             cell - 0x21);
}

// No result is itself a case label, so applying this twice gives the same as once.
char32_t WindowsForm(char32_t code_point) {
  switch (code_point) {
    case 0x301C:
      return 0xFF5E;
    case 0x2016:
      return 0x2225;
    case 0x2212:
      return 0xFF0D;
    case 0x00A2:
      return 0xFFE0;
    case 0x00A3:
      return 0xFFE1;
    case 0x00AC:
      return 0xFFE2;
    case 0x2014:
      return 0x2015;
    default:
      return code_point;
  }
}

std::optional<std::string> ExpectedBytesAlone(std::u16string_view charset,
                                              char32_t code_point) {
  if (charset == textstream::kShiftJis) return ShiftJisAlone(code_point);
  if (charset == textstream::kEucJp) return EucJpAlone(code_point);
  if (charset == textstream::kIso2022Jp) return Iso2022JpAlone(code_point);
  throw std::invalid_argument("not a JIS charset");
}

bool Holds(std::u16string_view charset, char32_t code_point) {
  // The Unicode charsets are answered first, because ExpectedBytesAlone throws for a charset that
  // is not JIS.
  if (charset == textstream::kUtf8 || charset == textstream::kUtf16Le ||
      charset == textstream::kUtf16Be) {
    return !IsSurrogate(code_point) && code_point <= 0x10FFFF;
  }
  return ExpectedBytesAlone(charset, code_point).has_value();
}

char32_t ReadBack(std::u16string_view charset, char32_t code_point) {
  const bool single_byte_yen =
      charset == textstream::kShiftJis || charset == textstream::kEucJp;
  // Both characters were written as the single bytes 5C and 7E, which read back as ASCII.
  // ISO-2022-JP is left out because its Roman escape keeps them distinct.
  if (single_byte_yen && code_point == 0xA5) return 0x5C;
  if (single_byte_yen && code_point == 0x203E) return 0x7E;
  if (charset == textstream::kIso2022Jp && IsHalfwidthKatakana(code_point)) {
    return *JisIndexes::Get().katakana.CodePoint(code_point - kHalfwidthFirst);
  }
  if (single_byte_yen || charset == textstream::kIso2022Jp) {
    return WindowsForm(code_point);
  }
  return code_point;
}

std::vector<char32_t> EveryIndexCharacter() {
  const JisIndexes& index = JisIndexes::Get();
  std::set<char32_t> all;
  for (const JisIndex* table :
       {&index.jis0208, &index.jis0212, &index.katakana}) {
    for (const auto& [pointer, code_point] : table->entries()) {
      all.insert(code_point);
    }
  }
  // Added by range because the katakana index has the halfwidth forms as pointers, not as values.
  for (char32_t c = kHalfwidthFirst; c <= kHalfwidthLast; ++c) all.insert(c);
  return std::vector<char32_t>(all.begin(), all.end());
}

}  // namespace textstream_test
