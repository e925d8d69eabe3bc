// Generates the charset tables from the Encoding Standard's index files.
//
//   tablegen JIS0208 JIS0212 KATAKANA OUTPUT.cpp
//
// Decoding tables map a pointer to its code point; encoding tables map a BMP
// code point straight to the bytes the encoder writes, so the hot loops do a
// single load per character.
#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../src/codecs/tables.h"

namespace {

using Index = std::map<std::uint32_t, std::uint32_t>;  // pointer -> code point

Index ReadIndex(const char* path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error(std::string("cannot open ") + path);
  Index index;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::uint32_t pointer = 0;
    std::string code_point;
    if (!(fields >> pointer >> code_point)) continue;
    index[pointer] =
        static_cast<std::uint32_t>(std::stoul(code_point, nullptr, 16));
  }
  if (index.empty())
    throw std::runtime_error(std::string("empty index ") + path);
  return index;
}

void Require(bool condition, const std::string& what) {
  if (!condition) throw std::runtime_error(what);
}

std::vector<std::uint16_t> DecodeTable(const Index& index, std::size_t size) {
  std::vector<std::uint16_t> table(size, 0);
  for (auto [pointer, code_point] : index) {
    Require(pointer < size, "pointer out of range");
    Require(code_point > 0 && code_point <= 0xFFFF,
            "code point outside the BMP");
    table[pointer] = static_cast<std::uint16_t>(code_point);
  }
  return table;
}

// The first pointer for each code point wins, as the standard's "index
// pointer" look-up says. `skip` excludes a pointer range (Shift_JIS skips the
// NEC-selected IBM extensions, which it writes in their IBM rows instead).
template <typename ToBytes>
std::vector<std::uint16_t> EncodeTable(const Index& index, ToBytes to_bytes,
                                       std::uint32_t skip_first = 1,
                                       std::uint32_t skip_last = 0) {
  std::vector<std::uint16_t> table(0x10000, 0);
  for (auto [pointer, code_point] : index) {
    if (pointer >= skip_first && pointer <= skip_last) continue;
    if (table[code_point] == 0) table[code_point] = to_bytes(pointer);
  }
  return table;
}

std::uint16_t ShiftJisBytes(std::uint32_t pointer) {
  const std::uint32_t lead = pointer / 188;
  const std::uint32_t trail = pointer % 188;
  const std::uint32_t lead_byte = lead + (lead < 0x1F ? 0x81 : 0xC1);
  const std::uint32_t trail_byte = trail + (trail < 0x3F ? 0x40 : 0x41);
  return static_cast<std::uint16_t>(lead_byte << 8 | trail_byte);
}

// eucJP-ms's JIS X 0212 plane: the standard's, with the broken bar read as
// the IBM extensions' FULLWIDTH BROKEN BAR, and in row 83 from cell 83 and
// row 84 the IBM extensions (CP932's FA40-FC4B, in its order) that neither
// JIS X 0208's rows of its own nor JIS X 0212 hold. That leaves out, of
// the non-kanji, what rows 1 to 8 hold (NOT SIGN, BECAUSE) and the broken
// bar, and of the kanji those of JIS X 0212; NEC row 13's copies stay in.
// Its user-defined rows 85 to 94 are arithmetic, in the codec.
constexpr std::uint32_t kBrokenBarPointer = 1 * 94 + 34;  // 0x2243
constexpr std::uint32_t kIbmExtensionsFirst = 10716;      // FA40
constexpr std::uint32_t kIbmKanjiFirst = 10744;           // FA5C
constexpr std::uint32_t kJis0208OwnRowsEnd = 8 * 94;      // rows 1 to 8
constexpr std::uint32_t kIbmPlaneFirst = 82 * 94 + 82;    // 0x7373
constexpr std::uint32_t kUserDefinedRowsFirst = 84 * 94;  // row 85

bool Holds(const Index& index, std::uint32_t code_point, std::uint32_t end) {
  for (auto [pointer, mapped] : index) {
    if (pointer < end && mapped == code_point) return true;
  }
  return false;
}

Index EucJpMs0212(const Index& jis0208, const Index& jis0212) {
  Index plane = jis0212;
  Require(plane.at(kBrokenBarPointer) == 0xA6, "broken bar not at 0x2243");
  plane[kBrokenBarPointer] = 0xFFE4;
  std::uint32_t next = kIbmPlaneFirst;
  for (auto it = jis0208.lower_bound(kIbmExtensionsFirst); it != jis0208.end();
       ++it) {
    const auto [pointer, code_point] = *it;
    const bool kanji = pointer >= kIbmKanjiFirst;
    if (code_point == 0xFFE4 ||
        (!kanji && Holds(jis0208, code_point, kJis0208OwnRowsEnd)) ||
        (kanji && Holds(jis0212, code_point, 94 * 94)))
      continue;
    Require(!plane.contains(next), "IBM extension over a JIS X 0212 code");
    plane[next++] = code_point;
  }
  Require(next == kUserDefinedRowsFirst,
          "IBM extensions do not fill 0x7373-0x747E");
  return plane;
}

// Row and cell as EUC-JP bytes; ISO-2022-JP subtracts 0x80 from each.
std::uint16_t EucBytes(std::uint32_t pointer) {
  Require(pointer < 94 * 94, "EUC pointer beyond row 94");
  return static_cast<std::uint16_t>((pointer / 94 + 0xA1) << 8 |
                                    (pointer % 94 + 0xA1));
}

void Emit(std::ostream& out, const char* type, const char* name,
          const std::vector<std::uint16_t>& table) {
  out << "extern const " << type << " " << name << "[" << table.size()
      << "];\nconst " << type << " " << name << "[" << table.size() << "] = {";
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (i % 12 == 0) out << "\n ";
    char cell[16];
    std::snprintf(cell, sizeof cell, " 0x%04X,", table[i]);
    out << cell;
  }
  out << "\n};\n\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::cerr << "usage: tablegen JIS0208 JIS0212 KATAKANA OUTPUT.cpp\n";
    return 2;
  }
  try {
    const Index jis0208 = ReadIndex(argv[1]);
    const Index jis0212 = ReadIndex(argv[2]);
    const Index katakana = ReadIndex(argv[3]);
    Require(katakana.size() == 0xFF9F - 0xFF61 + 1, "katakana index size");

    std::ostringstream out;
    out << "// Generated by tablegen from the Encoding Standard's indexes. "
           "Do not edit.\n#include \"codecs/tables.h\"\n\nnamespace "
           "textstream::tables {\n\n";
    Emit(out, "char16_t", "kJis0208Decode",
         DecodeTable(jis0208, textstream::tables::kJis0208Pointers));
    Emit(out, "char16_t", "kJis0212Decode",
         DecodeTable(jis0212, textstream::tables::kJis0212Pointers));
    Emit(out, "char16_t", "kIso2022JpKatakana",
         DecodeTable(katakana, katakana.size()));
    Emit(out, "std::uint16_t", "kShiftJisEncode",
         EncodeTable(jis0208, ShiftJisBytes, 8272, 8835));
    Emit(out, "std::uint16_t", "kJis0208Encode",
         EncodeTable(jis0208, EucBytes));
    Emit(out, "std::uint16_t", "kJis0212Encode",
         EncodeTable(jis0212, EucBytes));
    const Index eucjp_ms_0212 = EucJpMs0212(jis0208, jis0212);
    Emit(out, "char16_t", "kEucJpMs0212Decode",
         DecodeTable(eucjp_ms_0212, textstream::tables::kJis0212Pointers));
    std::vector<std::uint16_t> eucjp_ms_0212_encode =
        EncodeTable(eucjp_ms_0212, EucBytes);
    // BROKEN BAR is written where FULLWIDTH BROKEN BAR is read, as glibc does.
    eucjp_ms_0212_encode[0xA6] = EucBytes(kBrokenBarPointer);
    Emit(out, "std::uint16_t", "kEucJpMs0212Encode", eucjp_ms_0212_encode);
    out << "}  // namespace textstream::tables\n";

    std::ofstream file(argv[4], std::ios::binary);
    file << out.str();
    if (!file.flush())
      throw std::runtime_error(std::string("cannot write ") + argv[4]);
  } catch (const std::exception& e) {
    std::cerr << "tablegen: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
